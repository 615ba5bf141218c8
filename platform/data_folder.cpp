/*
 * Finds and creates the per-user settings folder. programFolderName turns the program path and
 * version text into a folder name. dataFolder tries the configured home first, then falls back to
 * a folder of this user's own under the temporary directory. makeFolder and privateTempFolder
 * write their failure reasons into one text, and dataFolder sends that text as a warning at most
 * once per process, guarded by warnedOnce.
 */
#include "platform/data_folder.h"

#include "platform/notifier.h"
#include "platform/text.h"
#include "platform/version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

namespace tonalyx {

std::string buildVersionText() {
    return std::to_string(TONALYX_VERSION_MAJOR) + "." + std::to_string(TONALYX_VERSION_MINOR);
}

// Example: "/opt/prog.bin" with "1.0" gives the name "prog" and the version "10"; "PROG" does not
// contain "10", so the result is "prog10".
std::string programFolderName(std::string_view programPath, std::string_view versionText) {
    std::string name = std::filesystem::path(std::string(programPath)).filename().string();
    // The dot > 0 test keeps a name like ".hidden" whole instead of leaving it empty; any dots
    // left in the name are removed next.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    std::erase(name, '.');
    std::string version(versionText.empty() ? "?" : versionText);
    // A version without a dot, such as "2", becomes "2.?" and then "2?". An empty version stays
    // "?".
    if (version.find('.') == std::string::npos && !versionText.empty()) version += ".?";
    std::erase(version, '.');
    // A name that already holds the digits, such as "prog10" with "1.0", is returned unchanged.
    if (toUpperAscii(name).find(toUpperAscii(version)) == std::string::npos) name += version;
    return name;
}

namespace {
// exchange reads and sets the flag in one step, so two callers that fall back at the same time
// still produce one warning.
std::atomic<bool> warnedOnce{false};

bool makeFolder(const std::filesystem::path& p, std::string& failure) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) {
        failure = "Cannot create " + p.string() + ": " + ec.message();
        return false;
    }
    // create_directories may report no error for an existing entry, so this test rejects a path
    // that exists but is not a folder.
    if (!std::filesystem::is_directory(p, ec)) {
        failure = p.string() + " is not a folder";
        return false;
    }
    return true;
}

// The shared temporary directory is writable by everyone: the fallback lives in a folder of
// this user's own (mode 0700, owned by the effective user, not a link), so nobody else can
// place or read settings there. A planted name gives a fresh private folder instead.
std::filesystem::path privateTempFolder(std::string& failure) {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    const std::string own = "tonalyx-" + std::to_string(::geteuid());
    const std::filesystem::path folder = tmp / own;
    (void)::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        // A folder that grants bits to group or others is narrowed to 0700; if chmod fails, a
        // fresh folder is made instead.
        if ((st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0) return folder;
    }
    // mkdtemp fills in the XXXXXX with a unique suffix and creates the folder with mode 0700.
    std::string pattern = (tmp / (own + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) {
        failure +=
            "| " + folder.string() + " is not a private folder of this user, using " + pattern;
        return pattern;
    }
    failure += "| no private temporary folder could be made";
    return {};
}

} // namespace

std::filesystem::path dataFolder(std::string_view programFolder, Notifier* warn) {
    std::string failure;
    std::filesystem::path base;
    // XDG_CONFIG_HOME counts only when it is an absolute path; an empty or relative value falls
    // through to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        failure = "Neither XDG_CONFIG_HOME nor HOME is set";
    }
    if (!base.empty()) {
        std::filesystem::path folder = base / std::string(programFolder);
        // Appending "" gives the path a trailing separator, as the header promises.
        if (makeFolder(folder, failure)) return folder / "";
    }
    std::filesystem::path folder = privateTempFolder(failure);
    if (!folder.empty()) {
        folder /= std::string(programFolder);
        (void)::mkdir(folder.c_str(), 0700);
    }
    // Reached only when the configured folder could not be used, so failure always holds at least
    // one reason here.
    if (warn && !warnedOnce.exchange(true)) {
        warn->warning(failure + "| program uses \"all users\" now");
    }
    return folder / "";
}

} // namespace tonalyx
