// A fresh folder per test for the file readers and writers, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tonalyx::testing {

// Gives each test a folder of its own under the test framework's temporary directory; SetUp
// creates it before the test body, and TearDown deletes it with everything in it.
class FileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counter is shared by every test of the process. Joined with the process id, it keeps
        // the folders of parallel test processes and of successive tests apart.
        static std::atomic<int> serial{0};
        dir = std::filesystem::path(::testing::TempDir()) /
              ("tonalyx_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Opens the file in binary mode and replaces any earlier content, then returns the file's full
    // path.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
        return path(name);
    }
    static std::string readAll(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir;
};

} // namespace tonalyx::testing
