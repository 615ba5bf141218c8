// Where the programs keep their settings: $XDG_CONFIG_HOME (default ~/.config) plus a folder
// named after the program and its version.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tonalyx {

class Notifier;

// Version of this build as "major.minor" and as the digits used in folder names ("1.0", "10").
std::string buildVersionText();

// Folder name derived from the program path: file name without extension and without ".",
// with the version digits appended unless the name already contains them (case-insensitive).
// An empty version gives "?" as minor number, like a program without version information.
std::string programFolderName(std::string_view programPath, std::string_view versionText);

// The per-user data folder with a trailing separator, created when missing. If it cannot be
// used, a folder under the system's temporary directory is used instead and `warn` (when given)
// receives one warning per process: the failure text followed by
// "| program uses \"all users\" now".
std::filesystem::path dataFolder(std::string_view programFolder, Notifier* warn);

} // namespace tonalyx
