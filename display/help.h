// The program's own help: one short HTML page per measuring mode and per dialog, shipped in the
// help folder beside the program, with the German pages of the same names in its "de" folder.
// A help topic (a mode row's, a dialog's Help button) names its page through one table; an
// unknown topic opens the contents page.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tonalyx {

inline constexpr int kHelpContents = 1;

// The page file of `topic` ("fft2d.html"); the contents page for an unknown topic.
const char* helpPage(int topic);
// The folder of the shipped pages: TONALYX_HELP_DIR when set, else "help" beside or above the
// program's folder, else the source tree's copy. Empty when none is found.
std::filesystem::path helpFolder();
// The language of the pages every Help button and F1 open from now on; the program's language
// follows the window's. English unless set.
void setHelpGerman(bool german);
bool helpGerman();
// The file `topic` opens in the chosen language: the German page when German is chosen and it
// is shipped, else the English one, else the contents page. Empty when no help folder is found.
std::filesystem::path helpFile(int topic);
// Opens the page of `topic` with the desktop's browser. False (nothing opened) when the page
// is missing.
bool showHelp(int topic);
// Replaces the opening (tests record the pages asked for); null restores the browser.
void setHelpOpener(std::function<bool(const std::filesystem::path& page)> opener);

} // namespace tonalyx
