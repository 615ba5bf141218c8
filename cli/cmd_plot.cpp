// tonalyx plot: draws curve files with the diagram's own layout and paint into a PNG, offscreen,
// so a measured curve can be looked at and attached to a report without the main program.
#include "cli/command_line.h"
#include "display/diagram/curve_plot.h"
#include "display/diagram/qimage_canvas.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage =
    "usage: tonalyx plot FILE.cur|FILE.txt [FILE ...] [--log-x] [--out FILE.png] [--size WxH]\n"
    "                    [--x-unit TEXT]\n"
    "\n"
    "Draws up to 12 curve files into one diagram picture. \"*.cur\" files are curve files as the\n"
    "program saves them; any other file is text with one \"x y\" pair per line (blank, tab, \";\"\n"
    "or \",\" between them; one column is y over the line number) and shares the y axis of the\n"
    "first curve file. Curves of another kind (levels against volts, ohms, ...) get a second "
    "axis.\n"
    "  --log-x        logarithmic x axis (default: as the first curve file says, else linear)\n"
    "  --out FILE     the picture (default: the first file's name with \".png\")\n"
    "  --size WxH     picture size in pixels, 200x150 .. 8000x8000 (1200x800)\n"
    "  --x-unit TEXT  unit of the x axis (\"Hz\")\n";

struct PlotRequest {
    std::vector<std::string> files;
    std::optional<bool> logX;
    std::string out;
    int32_t width = 1200;
    int32_t height = 800;
    std::string xUnit = "Hz";
};

bool isCurveFile(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cur";
}

const CommandDef kCommand{"plot", kUsage, {"--out", "--x-unit", "--size"}, {"--log-x"}, true};

bool validate(CommandLine& line, PlotRequest& r) {
    r.files = line.plain();
    if (line.has("--log-x")) r.logX = true;
    r.out = line.get("--out").value_or("");
    r.xUnit = line.get("--x-unit").value_or(r.xUnit);
    if (const auto v = line.get("--size")) {
        const size_t x = v->find_first_of("xX");
        const auto w = x == std::string::npos ? std::nullopt : parseInteger(v->substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : parseInteger(v->substr(x + 1));
        if (!w || !h || *w < 200 || *w > 8000 || *h < 150 || *h > 8000)
            return line.reject("--size '" + *v + "' must be WxH from 200x150 to 8000x8000");
        r.width = static_cast<int32_t>(*w);
        r.height = static_cast<int32_t>(*h);
    }
    if (r.files.empty()) return line.reject("no curve file given");
    if (r.files.size() > static_cast<size_t>(TDiagramm::kCurves))
        return line.reject("at most 12 curve files fit into one diagram");
    if (r.out.empty())
        r.out = std::filesystem::path(r.files.front()).replace_extension(".png").string();
    return true;
}

int plot(const PlotRequest& r) {
    // Fonts need a GUI application; a plot never needs a screen.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "tonalyx";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    auto canvas = std::make_unique<QImageCanvas>(r.width, r.height);
    QImageCanvas* image = canvas.get();
    TDiagramm dia(std::move(canvas));
    dia.FColDia = 0xFFFFFF;
    dia.FColGrid = 0xC0C0C0;
    dia.FColmargin = 0xF0F0F0;
    dia.setlogo("Tonalyx plot");
    int failures = 0;
    int32_t points = 0;
    bool fileLogX = false;
    std::string names;
    for (size_t k = 0; k < r.files.size(); ++k) {
        Tcurve& c = *dia.aline[k];
        const uint32_t colour = c.FColLine;
        std::string message;
        const int32_t n = loadCurveForPlot(r.files[k], c, message);
        if (n <= 0) {
            failure(kCommand, message);
            ++failures;
            continue;
        }
        if (!message.empty()) std::fprintf(stderr, "tonalyx plot: warning: %s\n", message.c_str());
        if (c.FColLine == 0 || c.FColLine == 0xFFFFFF) c.FColLine = colour;
        if (k == 0) fileLogX = c.Flogx;
        c.Fcvis = c.Fsel = c.ValidData = true;
        c.Cygroup = 0;
        points += n;
        names +=
            (names.empty() ? "" : ", ") + std::filesystem::path(r.files[k]).filename().string();
    }
    if (points == 0) return 1;
    // A text file says nothing about its unit: it shares the axis of the first curve file.
    const Tcurve* firstCur = nullptr;
    for (size_t k = 0; k < r.files.size() && !firstCur; ++k)
        if (dia.aline[k]->ValidData && isCurveFile(r.files[k])) firstCur = dia.aline[k].get();
    if (firstCur)
        for (size_t k = 0; k < r.files.size(); ++k)
            if (dia.aline[k]->ValidData && !isCurveFile(r.files[k]))
                dia.aline[k]->FValuelogY = firstCur->FValuelogY;
    dia.Frem1 = names;
    dia.setxEinheit(r.xUnit);
    dia.newsize(dia.getBitmap(), r.width, r.height, -1);
    fitDiagramToCurves(dia, r.logX.value_or(fileLogX));
    // Encoded in memory and written through a temporary file: the name may point at a FIFO or
    // a device, which QImage would open and wait on.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QByteArray format = QFileInfo(QString::fromStdString(r.out)).suffix().toLatin1();
    if (!image->image().save(&buffer, format.isEmpty() ? "PNG" : format.constData()))
        return failure(kCommand, "cannot encode " + r.out);
    std::string message;
    if (!writeFileReplacing(
            r.out, std::string_view(png.constData(), static_cast<size_t>(png.size())), message))
        return failure(kCommand, message);
    std::printf("wrote %s (%dx%d, %zu curve(s), %d points)\n", r.out.c_str(), r.width, r.height,
                r.files.size() - static_cast<size_t>(failures), points);
    return failures ? 1 : 0;
}

} // namespace

int runPlot(const Args& args) {
    return runCommand<PlotRequest>(kCommand, args, validate, plot);
}

} // namespace tonalyx::cli
