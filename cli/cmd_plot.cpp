// tonalyx plot: draws curve files with the diagram's own layout and paint into a PNG, offscreen,
// so a measured curve can be looked at and attached to a report without the main program.
#include "cli/command_line.h"
#include "display/diagram/curve_plot.h"
#include "display/diagram/qimage_canvas.h"
#include "display/diagram/scale_ticks.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage =
    "usage: tonalyx plot FILE.cur|FILE.txt [FILE ...] [--log-x] [--out FILE.png] [--size WxH]\n"
    "                    [--title TEXT] [--x-unit TEXT] [--y-unit TEXT]\n"
    "\n"
    "Draws up to 12 curves into one diagram picture with a legend. \"*.cur\" files are curve\n"
    "files as the program saves them; any other file is a text table: the first column is x and\n"
    "every further column a curve (one column alone is y over the line number), with blank, tab,\n"
    "\";\" or \",\" between the columns. A header row of \"Name [unit]\" fields, as the diagram's\n"
    "text export writes it, names the curves and their units. Text columns without a unit share\n"
    "the y axis of the first curve file. Curves of another kind (levels against volts, ohms, ...)\n"
    "get a second axis.\n"
    "  --log-x        logarithmic x axis (default: as the first curve file says, else linear)\n"
    "  --out FILE     the picture (default: the first file's name with \".png\")\n"
    "  --size WxH     picture size in pixels, 200x150 .. 8000x8000 (1200x800)\n"
    "  --title TEXT   title above the diagram (default: the file names)\n"
    "  --x-unit TEXT  unit of the x axis (default: the header's, else \"Hz\")\n"
    "  --y-unit TEXT  unit of text columns whose header names none\n";

// Filled by validate and read by plot. logX stays empty unless --log-x is given, so plot can fall
// back to the first curve file's own x scale.
struct PlotRequest {
    std::vector<std::string> files;
    std::optional<bool> logX;
    std::string out;
    int32_t width = 1200;
    int32_t height = 800;
    // Each stays empty when its option is absent. plot then takes the x unit from the header or
    // uses Hz, uses the file names as the title, and gives unitless columns the first curve file's
    // unit.
    std::optional<std::string> xUnit, yUnit, title;
};

// Compares the extension without regard to case, so "A.CUR" and "a.Cur" load as curve files. A
// name without an extension gives an empty string and is read as a text table.
bool isCurveFile(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cur";
}

const CommandDef kCommand{
    "plot", kUsage, {"--out", "--x-unit", "--y-unit", "--title", "--size"}, {"--log-x"}, true};

// Copies the options into r, then checks the size and the number of files. Each refusal returns
// whatever line.reject returns.
bool validate(CommandLine& line, PlotRequest& r) {
    r.files = line.plain();
    if (line.has("--log-x")) r.logX = true;
    r.out = line.get("--out").value_or("");
    r.xUnit = line.get("--x-unit");
    r.yUnit = line.get("--y-unit");
    r.title = line.get("--title");
    if (const auto v = line.get("--size")) {
        // Splits at the first x or X, so "1920x1080" gives w 1920 and h 1080. "1920" alone has no
        // separator, so both sides stay empty and the option is refused.
        const size_t x = v->find_first_of("xX");
        const auto w = x == std::string::npos ? std::nullopt : parseInteger(v->substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : parseInteger(v->substr(x + 1));
        if (!w || !h || *w < 200 || *w > 8000 || *h < 150 || *h > 8000)
            return line.reject("--size '" + *v + "' must be WxH from 200x150 to 8000x8000");
        // The range check above keeps both values well inside int32_t.
        r.width = static_cast<int32_t>(*w);
        r.height = static_cast<int32_t>(*h);
    }
    if (r.files.empty()) return line.reject("no curve file given");
    // The diagram has kCurves slots. A text file can still fill several of them, so plot checks
    // the limit again per column.
    if (r.files.size() > static_cast<size_t>(TDiagramm::kCurves))
        return line.reject("at most 12 curve files fit into one diagram");
    if (r.out.empty())
        r.out = std::filesystem::path(r.files.front()).replace_extension(".png").string();
    return true;
}

// What a y axis in this unit shows, for its title.
std::string quantityOf(const std::string& unit) {
    // Only the prefix is tested, so "dB", "dBV" and "dBSPL" all give "Level". Any unit not listed
    // here gives "Value".
    if (unit.rfind("dB", 0) == 0) return "Level";
    if (unit == "V") return "Voltage";
    if (unit == "Pa") return "Pressure";
    if (unit == "Ohm") return "Impedance";
    if (unit == "deg" || unit == kDegreeUnit) return "Phase";
    if (unit == "sone") return "Loudness";
    return "Value";
}

std::string titled(const std::string& name, const std::string& unit) {
    // An empty unit leaves the name bare: ("Frequency", "Hz") gives "Frequency [Hz]", and ("x",
    // "") gives "x".
    return unit.empty() ? name : name + " [" + unit + "]";
}

// Title, axis titles and a legend of the drawn curves, over the diagram's own paint.
void paintAnnotations(TDiagramm& dia, DiagramCanvas& c, const std::string& title,
                      const std::string& xTitle) {
    // Diareci is the plot rectangle the diagram laid out. plot therefore calls this only after
    // newsize and fitDiagramToCurves.
    const DiaRect& plot = dia.Diareci;
    // A floor of 8 px keeps the row spacing usable when the diagram reports a smaller text height.
    const int32_t th = std::max(dia.textHigh, 8);
    DiaFont bold = dia.mFont;
    bold.bold = true;
    c.setFont(bold);
    c.setFontColour(dia.FColtext);
    // Places the title three text rows above the plot, clamped to the picture's top edge.
    c.textOut(plot.Left, std::max(plot.Top - 3 * th, 0), title);
    c.setFont(dia.mFont);
    // The x labels sit right below the plot; the title goes below them.
    c.textOut((plot.Left + plot.Right - c.textWidth(xTitle)) / 2, plot.Bottom + th * 3 / 2 + 2,
              xTitle);
    // Every y axis stands left of the plot: one title per axis along the left edge, each in the
    // colour of its axis' first curve, as its labels are drawn.
    std::vector<std::pair<std::string, uint32_t>> yTitles;
    // For each y group, the first valid visible curve decides. Its colour goes with the title, and
    // the title is added only if the group's axis is shown. The break stops at that curve either
    // way, so each group gives at most one title.
    for (int32_t g = 0; g < TDiagramm::kCurves; ++g) {
        const TYAXgroup& grp = dia.aYgroup[g];
        for (const auto& cp : dia.aline)
            if (cp->ValidData && cp->Fcvis && cp->Cygroup == g) {
                if (grp.Fyaxisvis)
                    yTitles.emplace_back(titled(quantityOf(grp.fEinh), grp.fEinh), cp->FColLine);
                break;
            }
    }
    // Splits the plot height evenly among the titles. With 2 titles and a plot 600 px high, each
    // gets 300 px, centred at Top+150 and Top+450.
    const int32_t part = yTitles.empty() ? 0 : plot.height() / static_cast<int32_t>(yTitles.size());
    for (size_t k = 0; k < yTitles.size(); ++k) {
        const auto& [text, colour] = yTitles[k];
        // A lone axis is titled in the text colour. Colours are used only to tell several axes
        // apart.
        c.setFontColour(yTitles.size() == 1 ? dia.FColtext : colour);
        const int32_t mid = plot.Top + part * static_cast<int32_t>(k) + part / 2;
        // Drawn at x 1, rotated by 90. Adding half the text width to the start centres the text on
        // mid.
        c.textOutRotated(1, mid + c.textWidth(text) / 2, 90, text);
    }
    c.setFontColour(dia.FColtext);
    // The legend: a line in each curve's colour and pen, then its name, in the top right corner.
    std::vector<const Tcurve*> shown;
    int32_t textW = 0;
    for (const auto& cp : dia.aline)
        if (cp->ValidData && cp->Fcvis) {
            shown.push_back(cp.get());
            textW = std::max(textW, c.textWidth(cp->Name));
        }
    // With no valid visible curve there is no legend box at all.
    if (shown.empty()) return;
    const int32_t sample = 24, pad = 4, rowH = th + 2;
    // Caps long names at half the plot width so the box stays inside the plot.
    textW = std::min(textW, plot.width() / 2);
    const int32_t boxW = pad + sample + pad + textW + pad;
    const int32_t boxH = pad + rowH * static_cast<int32_t>(shown.size()) + pad;
    // The box sits 6 px in from the plot's top right corner. For example, textW 100 gives boxW
    // 4+24+4+100+4 = 136.
    const DiaRect box{plot.Right - boxW - 6, plot.Top + 6, plot.Right - 6, plot.Top + 6 + boxH};
    c.fillRect(box, 0xFFFFFF);
    c.setPen(0x808080, LineStyle::Solid, 1);
    const DiaPoint frame[] = {{box.Left, box.Top},
                              {box.Right, box.Top},
                              {box.Right, box.Bottom},
                              {box.Left, box.Bottom},
                              {box.Left, box.Top}};
    // Five points, with the first repeated, so the outline closes.
    c.polyline(frame, 5);
    for (size_t k = 0; k < shown.size(); ++k) {
        const Tcurve& cv = *shown[k];
        const int32_t y = box.Top + pad + rowH * static_cast<int32_t>(k);
        // The pen is at least 2 px wide, so a hairline curve still shows in its sample line.
        c.setPen(cv.FColLine, cv.FlineMode, std::max(cv.FlineWidth, 2));
        c.line(box.Left + pad, y + rowH / 2, box.Left + pad + sample, y + rowH / 2);
        c.setFontColour(dia.FColtext);
        c.textOut(box.Left + pad + sample + pad, y, cv.Name);
    }
}

// Loads each file into the next free curve slot, fits the axes, paints the annotations, then
// encodes and writes the picture. It returns 1 when no point was loaded, with no picture written.
// It also returns 1 when any file or column failed, but in that case the picture with the loaded
// curves is still written.
int plot(const PlotRequest& r) {
    // Fonts need a GUI application; a plot never needs a screen.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps references to argc and argv, so both must live in this frame for as
    // long as app does.
    int argc = 1;
    char name[] = "tonalyx";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    auto canvas = std::make_unique<QImageCanvas>(r.width, r.height);
    QImageCanvas* image = canvas.get();
    // dia takes ownership of the canvas. image stays a raw pointer into it, used for the
    // annotations and the final save while dia lives.
    TDiagramm dia(std::move(canvas));
    dia.FColDia = 0xFFFFFF;
    dia.FColGrid = 0xC0C0C0;
    dia.FColmargin = 0xF0F0F0;
    dia.setlogo("Tonalyx plot");
    int failures = 0;
    int32_t points = 0;
    // Index of the next free slot in dia.aline. At the end it is also the number of curves
    // printed.
    size_t slot = 0;
    bool fileLogX = false;
    const Tcurve* firstCur = nullptr;
    std::string names, xName, xUnitOfFile;
    // Slots holding text columns whose file named no unit: they take the first curve file's.
    std::vector<size_t> unitless;
    // A curve file keeps its colour unless an earlier curve has it; the others take the first
    // slot colour not yet drawn, so the legend tells every curve apart.
    std::vector<uint32_t> palette, taken;
    // The slots' default colours, collected before any file can overwrite one.
    for (const auto& cp : dia.aline)
        palette.push_back(cp->FColLine);
    // Marks c as drawn and adds its n points. A black or white line takes the slot's default
    // colour. A colour already drawn moves to the first palette colour that is neither drawn nor
    // white, and stays as it is if every such colour is taken. Every curve starts on y group 0.
    auto place = [&](Tcurve& c, uint32_t colour, int32_t n) {
        if (c.FColLine == 0 || c.FColLine == 0xFFFFFF) c.FColLine = colour;
        auto isTaken = [&](uint32_t col) {
            return std::find(taken.begin(), taken.end(), col) != taken.end();
        };
        if (isTaken(c.FColLine))
            for (const uint32_t p : palette)
                if (!isTaken(p) && p != 0xFFFFFF) {
                    c.FColLine = p;
                    break;
                }
        taken.push_back(c.FColLine);
        c.Fcvis = c.Fsel = c.ValidData = true;
        c.Cygroup = 0;
        points += n;
        ++slot;
    };
    for (const std::string& file : r.files) {
        // Once all slots are used, each further file is reported and counted as a failure, while
        // the loaded ones are still drawn.
        if (slot >= dia.aline.size()) {
            failure(kCommand, file + ": left out, the diagram holds 12 curves");
            ++failures;
            continue;
        }
        std::string message;
        if (isCurveFile(file)) {
            Tcurve& c = *dia.aline[slot];
            // The slot's default colour, saved before the load can replace FColLine.
            const uint32_t colour = c.FColLine;
            const int32_t n = loadCurveForPlot(file, c, message);
            // n is the number of points loaded. 0 or less means the load failed and message says
            // why. A message with n above 0 is only a warning.
            if (n <= 0) {
                failure(kCommand, message);
                ++failures;
                continue;
            }
            if (!message.empty())
                std::fprintf(stderr, "tonalyx plot: warning: %s\n", message.c_str());
            // Only the first curve file that loads sets the default x scale and the unit later
            // lent to unitless text columns.
            if (!firstCur) {
                fileLogX = c.Flogx;
                firstCur = &c;
            }
            place(c, colour, n);
        } else {
            TextCurveTable table;
            if (!readTextCurves(file, table, message)) {
                failure(kCommand, message);
                ++failures;
                continue;
            }
            // The first text file that names an x column or unit sets it. Later files do not
            // change it.
            if (xName.empty()) xName = table.xName;
            if (xUnitOfFile.empty()) xUnitOfFile = table.xUnit;
            for (size_t k = 0; k < table.y.size(); ++k) {
                if (slot >= dia.aline.size()) {
                    // Columns count from 1 with x as column 1, so curve k is column k+2. If the
                    // slots run out at k 0, the report names column 2.
                    failure(kCommand, file + ": columns from " + std::to_string(k + 2) +
                                          " on left out, the diagram holds 12 curves");
                    ++failures;
                    break;
                }
                Tcurve& c = *dia.aline[slot];
                const uint32_t colour = c.FColLine;
                assignTextColumn(table, k, c);
                c.FileName = file;
                // --y-unit applies only to columns whose header named no unit. Without it, such
                // columns are collected in unitless and settled after the loop.
                if (table.units[k].empty() && r.yUnit) {
                    c.dataUnit = *r.yUnit;
                    c.FValuelogY = valueKindOfUnit(*r.yUnit);
                } else if (table.units[k].empty()) {
                    unitless.push_back(slot);
                }
                place(c, colour, static_cast<int32_t>(table.x.size()));
            }
        }
        // Only files that loaded join the default title, as in "a.cur, b.txt".
        names += (names.empty() ? "" : ", ") + std::filesystem::path(file).filename().string();
    }
    // Nothing loaded, so there is no picture. Every failure has already been reported.
    if (points == 0) return 1;
    // A text column that says nothing about its unit shares the axis of the first curve file.
    if (firstCur)
        for (const size_t k : unitless) {
            // Without any curve file these columns keep whatever assignTextColumn gave them.
            dia.aline[k]->FValuelogY = firstCur->FValuelogY;
            dia.aline[k]->dataUnit = firstCur->dataUnit;
        }
    // --x-unit takes precedence over the header's unit, which takes precedence over "Hz".
    const std::string xUnit = r.xUnit.value_or(xUnitOfFile.empty() ? "Hz" : xUnitOfFile);
    if (xName.empty())
        xName = xUnit == "Hz" ? "Frequency" : (xUnit == "ms" || xUnit == "s") ? "Time" : "x";
    dia.Frem1 = r.title.value_or(names);
    dia.setxEinheit(xUnit);
    // Sizing comes first, because fitting and annotating both read the laid-out rectangle.
    dia.newsize(dia.getBitmap(), r.width, r.height, -1);
    // --log-x forces a log axis. Otherwise the first curve file's flag is used, and only text
    // files give a linear axis.
    fitDiagramToCurves(dia, r.logX.value_or(fileLogX));
    paintAnnotations(dia, *image, dia.Frem1, titled(xName, xUnit));
    // Encoded in memory and written through a temporary file: the name may point at a FIFO or
    // a device, which QImage would open and wait on.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The suffix picks the encoder: "out.jpg" asks for "jpg", and a name without a suffix falls
    // back to PNG.
    const QByteArray format = QFileInfo(QString::fromStdString(r.out)).suffix().toLatin1();
    if (!image->image().save(&buffer, format.isEmpty() ? "PNG" : format.constData()))
        return failure(kCommand, "cannot encode " + r.out);
    std::string message;
    if (!writeFileReplacing(
            r.out, std::string_view(png.constData(), static_cast<size_t>(png.size())), message))
        return failure(kCommand, message);
    std::printf("wrote %s (%dx%d, %zu curve(s), %d points)\n", r.out.c_str(), r.width, r.height,
                slot, points);
    // A partial plot still exits with 1, so scripts can see that something was left out.
    return failures ? 1 : 0;
}

} // namespace

int runPlot(const Args& args) {
    // runCommand gets validate, then plot, both working on one PlotRequest.
    return runCommand<PlotRequest>(kCommand, args, validate, plot);
}

} // namespace tonalyx::cli
