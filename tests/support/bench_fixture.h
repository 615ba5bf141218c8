// Test helpers: the bench alone (real devices hidden), with a bench file written per test.
#pragma once

#include "soundservice/device/wave_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace tonalyx::test {

// Before any device list is built: only the bench, and no bench file from the environment.
inline const bool kBenchOnly = [] {
    setenv("TONALYX_AUDIO", "bench", 1);
    unsetenv("TONALYX_BENCH");
    return true;
}();

// Writes VirtualBench.ini into a private folder and points the bench at it; removes both at
// the end of the test.
class BenchFile {
  public:
    explicit BenchFile(const std::string& text) {
        dir_ = std::filesystem::temp_directory_path() /
               ("tonalyx-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "VirtualBench.ini") << text;
        setBenchDataFolder(dir_);
    }
    ~BenchFile() {
        setBenchDataFolder({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

  private:
    static int& counter() {
        static int c = 0;
        return c;
    }
    std::filesystem::path dir_;
};

// Polls `done` until it holds or `limit` passes (a guard against hangs, not a timing check).
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace tonalyx::test
