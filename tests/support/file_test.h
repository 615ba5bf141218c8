// Test helpers for file readers and writers: a fresh folder per test, removed afterwards, and a
// notifier that collects what the code under test reports.
#pragma once

#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace tonalyx::test {

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private folder, unique within the process and across processes; removed with the object.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix = "tonalyx") {
        static std::atomic<int> serial{0};
        path_ = std::filesystem::path(::testing::TempDir()) /
                (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// While it lives, notices go to `notes` instead of the module-wide notifier.
class CapturedNotices {
  public:
    CapturedNotices() : previous_(setNotifier(&notes)) {}
    ~CapturedNotices() { setNotifier(previous_); }
    CapturedNotices(const CapturedNotices&) = delete;
    CapturedNotices& operator=(const CapturedNotices&) = delete;

    CapturingNotifier notes;

  private:
    Notifier* previous_;
};

// While it lives, no file of the process may grow beyond `bytes`: a write past it fails with
// EFBIG, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

class FileTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
        return path(name);
    }
    static std::string readAll(const std::filesystem::path& p) { return test::readAll(p); }

    TempFolder folder;
    const std::filesystem::path& dir = folder.path();
};

} // namespace tonalyx::test
