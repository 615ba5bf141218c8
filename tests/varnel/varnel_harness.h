// Loads the built sound library by file name and binds its 21 entry points, the way a host
// does, and prepares a private world for it: settings folder and bench file in a temporary
// folder, bench devices only.
#pragma once

#include "soundservice/varnel_api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace varneltest {

using namespace tonalyx::sdapi;

// A temporary folder for the settings and the bench file, made before the library is loaded.
inline const std::filesystem::path& world() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "varnel_test_XXXXXX").string();
        const char* made = mkdtemp(tmpl.data());
        if (!made) std::abort();
        std::filesystem::path d(made);
        std::filesystem::create_directories(d / "config");
        setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
        setenv("TONALYX_BENCH", (d / "bench.ini").c_str(), 1);
        setenv("TONALYX_AUDIO", "bench", 1);
        return d;
    }();
    return dir;
}

// The host path handed to SDInitSound and the settings file the library derives from it.
inline const std::u16string kHostPath = u"/opt/tonalyx/bin/quarvel";
inline std::filesystem::path settingsFile() {
    return world() / "config" / "quarvel10" / "Varnel.ini";
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The bench file is read at every device open.
inline void writeBench(const std::string& text) {
    writeFile(world() / "bench.ini", text);
}

// Threads of this process.
inline int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

struct Varnel {
    void* handle = nullptr;
#define VARNEL_ENTRY_MEMBER(name, member) name##_t name = nullptr;
    TONALYX_SOUND_ENTRY_POINTS(VARNEL_ENTRY_MEMBER)
#undef VARNEL_ENTRY_MEMBER

    int bound = 0;
    int threadsBeforeLoad = 0;
    int threadsAfterLoad = 0;

    template <class F> void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (f) ++bound;
    }

    // The one loaded library of this test process.
    static Varnel& get() {
        static Varnel v = [] {
            world();
            Varnel x;
            x.threadsBeforeLoad = threadCount();
            x.handle = dlopen(VARNEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            x.threadsAfterLoad = threadCount();
            if (!x.handle) return x;
#define VARNEL_BIND(name, member) x.bind(x.name, #name);
            TONALYX_SOUND_ENTRY_POINTS(VARNEL_BIND)
#undef VARNEL_BIND
            return x;
        }();
        return v;
    }

    int32_t init(uint32_t ring = 0x400000) {
        return SDInitSound(ring, kHostPath.c_str());
    }
};

inline std::u16string text(const char16_t* buf) {
    return std::u16string(buf);
}

inline std::string narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Polls `done` until it is true or the time is up.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace varneltest
