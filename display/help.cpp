/*
 * Maps help topics to page files through one fixed table, finds the folder of shipped pages, picks
 * the page in the chosen language and opens it, either with a replaceable opener or the desktop
 * browser. The language flag and the opener are module state set by setHelpGerman and
 * setHelpOpener and read again at each showHelp.
 */
#include "display/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstdlib>
#include <system_error>

namespace tonalyx {

namespace {

struct HelpEntry {
    int topic;
    const char* page;
};
// Mode topics come from the mode rows, dialog topics from the dialogs' Help buttons.
constexpr HelpEntry kHelpPages[] = {
    {kHelpContents, "index.html"}, {2000, "fft2d.html"},      {2010, "fft3d.html"},
    {2020, "sweep.html"},          {2030, "impulse2d.html"},  {2040, "impulse3d.html"},
    {2050, "impedance.html"},      {2060, "distortion.html"}, {2070, "tsp.html"},
    {2080, "scope.html"},          {2090, "powdist.html"},    {2100, "rt60.html"},
    {41, "fft-dialog.html"},       {43, "fft-dialog.html"},   {400, "analysis-dialog.html"},
    {23, "misc-dialog.html"},      {24, "presets.html"},      {25, "correction.html"},
    {26, "exports.html"},          {113, "correction.html"},  {120, "sound-library.html"},
    {501, "wave-synthesis.html"},
};

// Dialogs call for help from the GUI thread only.
bool germanPages = false;

// Built on first call; while it holds no function, showHelp falls back to the desktop browser.
std::function<bool(const std::filesystem::path&)>& opener() {
    static std::function<bool(const std::filesystem::path&)> f;
    return f;
}

// A folder counts only if it holds index.html, the page every lookup ends at; the error_code
// overload gives false for unreadable paths instead of throwing.
bool usable(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "index.html", ec);
}

} // namespace

// First match wins, and several topics may share one page (41 and 43 both open fft-dialog.html); a
// topic missing from the table gives the contents page.
const char* helpPage(int topic) {
    for (const HelpEntry& e : kHelpPages)
        if (e.topic == topic) return e.page;
    return "index.html";
}

std::filesystem::path helpFolder() {
    if (const char* env = std::getenv("TONALYX_HELP_DIR"); env && *env && usable(env)) return env;
    const std::filesystem::path program =
        QCoreApplication::instance()
            ? std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
            : std::filesystem::path();
    // Tried in order: beside the program, one level up, an installed share tree, then the
    // build-time source copy. Without a QCoreApplication the program path is empty, so the first
    // three become relative to the working directory.
    for (const auto& folder : {program / "help", program.parent_path() / "help",
                               program.parent_path() / "share" / "tonalyx" / "help",
                               std::filesystem::path(TONALYX_HELP_SOURCE_DIR)})
        if (!folder.empty() && usable(folder)) return folder;
    return {};
}

void setHelpGerman(bool german) {
    germanPages = german;
}

bool helpGerman() {
    return germanPages;
}

std::filesystem::path helpFile(int topic) {
    const std::filesystem::path folder = helpFolder();
    if (folder.empty()) return {};
    std::error_code ec;
    const auto shipped = [&ec](const std::filesystem::path& p) {
        return std::filesystem::is_regular_file(p, ec);
    };
    const char* name = helpPage(topic);
    // A page not translated yet is still better than none: the English one stands in.
    for (const std::filesystem::path& page :
         {germanPages ? folder / "de" / name : std::filesystem::path(), folder / name,
          germanPages ? folder / "de" / "index.html" : std::filesystem::path()})
        if (!page.empty() && shipped(page)) return page;
    // The English contents page, whose presence usable() already checked when the folder was
    // chosen.
    return folder / "index.html";
}

bool showHelp(int topic) {
    const std::filesystem::path page = helpFile(topic);
    if (page.empty()) return false;
    if (opener()) return opener()(page);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

void setHelpOpener(std::function<bool(const std::filesystem::path& page)> f) {
    opener() = std::move(f);
}

} // namespace tonalyx
