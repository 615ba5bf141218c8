/*
 * Runs the program's main frequency diagram with its legend column, x-range edits, level meter,
 * clear and shift controls, and an optional secondary panel above a splitter. That panel is either
 * the shared time diagram or a panel handed over for the measurement mode. Measurement data passes
 * through PutDiaData into the handOvers_ queue, then to putDiaData, which writes curve records
 * into the selected slots of CurveSlots. CurveSlots works on the diagram's own aline and aYgroup
 * arrays, so an edit is followed by a legend refresh and a repaint or refreshX_. newPos does all
 * the layout by hand and must run after any size, splitter, panel or meter change.
 */
#include "display/diagram_window/diagram_window.h"

#include "display/diagram/axis_input.h"
#include "display/dialogs/analyze_curve_tool.h"
#include "display/dialogs/curve_dialogs.h"
#include "display/dialogs/diagram_dialogs.h"
#include "display/meter/level_bar_graph.h"
#include "dsp/correction.h"
#include "dsp/disk_io.h"
#include "measure/core/registry.h"
#include "platform/colour.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"
#include "platform/settings_table.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDrag>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

namespace tonalyx {

namespace {

// Side of a legend square in pixels; newPos also uses it as the label height and adds it twice to
// the legend column width.
constexpr int32_t kSquare = 17;
// Height of the splitter bar in pixels; SplitterLimit keeps the bar at least this far above the
// bottom edge.
constexpr int32_t kSplitterHeight = 4;
constexpr const char* kLegendHint = "click for properties";
// Secondary panel kinds with their own panel instead of the time diagram.
constexpr int32_t kLoudspeakerPanel = 8;
// With this panel shown, newPos gives the panel the whole height and pushes the plot to the bottom
// edge.
constexpr int32_t kScopePanel = 9;
// Splitter top, in pixels from the window top, used for the loudspeaker panel; SplitterLimit still
// clamps it to the window height.
constexpr int32_t kLoudspeakerHeight = 105;
// setModePanel refuses this kind, because its place is always taken by DiaZpanel.
constexpr int32_t kTimeDiagramPanel = 1;

// Shorthand used for every std::string to QString conversion in this file.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads the kind tag kept as the dynamic Qt property "tonalyxTag"; a null widget or one with no
// tag yields 0, because an unset property converts to 0.
int32_t panelTag(const QWidget* w) {
    return w ? w->property("tonalyxTag").toInt() : 0;
}

// A null widget is ignored, so callers may pass SecInfoPanel before checking it.
void setPanelTag(QWidget* w, int32_t tag) {
    if (w) w->setProperty("tonalyxTag", tag);
}

// Fixed-point text with the decimals the diagram's grid step of the value has.
std::string xFieldText(double v) {
    // makSkal writes the decimal count into ko; the clamp turns a negative count into 0 decimals
    // and caps very fine steps at 12.
    int32_t ko = 0;
    TDiagramm::makSkal(v, ko);
    return formatFixed(v, std::clamp(ko, 0, 12));
}

constexpr const char* kDiagramHint =
    "Left click: read the curves at x (Shift+click: second cursor, arrow keys: step by point, "
    "Esc: remove) · Right click: diagram menu";

// Removes every space, then trims any remaining leading or trailing whitespace such as tabs, so "1
// 000" reaches parseReal as "1000".
std::string withoutBlanks(QString t) {
    t.remove(QLatin1Char(' '));
    return t.trimmed().toStdString();
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

Tdiafrm::Tdiafrm(QWidget* parent)
    : QWidget(parent),
      handOvers_([this](const TGdata& g, TGdata* exchange) { putDiaData(g, exchange); }) {
    // Every hand-over is queued in handOvers_, and its callback forwards each queued item to
    // putDiaData.
    setObjectName("Tdiafrm");
    setAutoFillBackground(true);
    resize(800, 560);

    // diagr2d points into freq_, so the diagram lives exactly as long as freq_ does, and slots_
    // must be built after it on the diagram's curve and y-group arrays.
    freq_ = new DiagramWidget(this);
    diagr2d = &freq_->diagram();
    slots_ = std::make_unique<CurveSlots>(diagr2d->aline, diagr2d->aYgroup);
    TDiagramm& d = *diagr2d;
    d.clearDiaData();
    // Starting x axis: logarithmic, 20 to 22000; rewriteXEdit and the Fxmax text below show these
    // values in the edits.
    d.setxSkalalog(true);
    d.Fxmin = 20;
    d.Fxmax = 22000;
    d.Fsliding = false;
    d.Fystepauto = true;
    d.FCollogo = 0xFFFFFF;
    // OnDiagramProperties is only set after createActions, once diagramMenu_ exists; until then a
    // right click does nothing.
    d.OnRightMouseButClick = [this] {
        if (OnDiagramProperties) OnDiagramProperties();
    };
    d.OnXminClick = [this](double v) { XminChanged(v); };
    d.OnXmaxClick = [this](double v) { XmaxChanged(v); };

    // The time diagram is built once and stays hidden and tagged as detached until
    // OpenSecundaryWindow makes it the secondary panel.
    DiaZpanel = new DiagramWidget(this);
    DiaZpanel->diagram().FsaveOfirst = true;
    DiaZpanel->diagram().Finterpol = false;
    DiaZpanel->hide();
    setPanelTag(DiaZpanel, kDetachedTag);
    timePanel_ = new TimePanel(this, TimePanel::Menu::Frequency, Samplefreq, FFTpoints);
    timePanel_->setWidget(DiaZpanel);
    timePanel_->onChanged = [this] {
        if (OnParaChange) OnParaChange();
    };
    timePanel_->onShowCurves = [this] { showTimeCurves(); };
    // visTdom 3 sets both bits that showTimeCurves tests, so both time curves become visible.
    timePanel_->onDefault = [this] {
        visTdom = 3;
        showTimeCurves();
    };
    // The click position is read back from the time diagram's Cx and Cy fields rather than from a
    // Qt event.
    DiaZpanel->diagram().OnLeftMouseButClick = [this] {
        const TDiagramm& z = DiaZpanel->diagram();
        MouseClickOnDia(QPoint(z.Cx, z.Cy));
    };

    PaSplitter1 = new SplitterBar(this);
    PaSplitter1->hide();
    // Each drag clamps the new top into the window, then reruns the layout so panel, legend and
    // plot follow the bar.
    connect(PaSplitter1, &SplitterBar::dragged, this, [this](int y) {
        setSplitter(SplitterLimit(y));
        newPos();
    });

    // Each legend slot has a square for drag and drop, double clicks and presses, and a label
    // whose presses arrive through eventFilter.
    for (int32_t k = 0; k < kLegendSlots; ++k) {
        squares_[k] = new LegendSquare(k, this);
        squares_[k]->setToolTip("ready for drag&drop");
        labels_[k] = new QLabel(this);
        labels_[k]->setToolTip(kLegendHint);
        labels_[k]->installEventFilter(this);
        connect(squares_[k], &LegendSquare::pressed, this, &Tdiafrm::legendPressed);
        connect(squares_[k], &LegendSquare::doubleClicked, this, &Tdiafrm::toggleSelection);
        connect(squares_[k], &LegendSquare::dropped, this, &Tdiafrm::dropCurve);
    }
    SBcurves = new QScrollBar(Qt::Vertical, this);
    SBcurves->setToolTip("Shift to next curve");
    // A range of -1..1 centred on 0 leaves both arrows active; resetting the slider to 0 inside
    // the handler keeps it centred, so the bar works as two step buttons that shift the selection
    // by the number of selected slots.
    SBcurves->setRange(-1, 1);
    SBcurves->setValue(0);
    SBcurves->setFixedSize(16, 24);
    connect(SBcurves, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepAdd) shiftnewcurves(true);
        if (action == QAbstractSlider::SliderSingleStepSub) shiftnewcurves(false);
        SBcurves->setSliderPosition(0);
    });
    ButClearC = new QPushButton("clear curves", this);
    ButClearC->adjustSize();
    connect(ButClearC, &QPushButton::clicked, this, &Tdiafrm::clearCurves);

    MaskEditXmin = new QLineEdit(this);
    MaskEditXmax = new QLineEdit(this);
    Laxmin = new QLabel(this);
    Laxmax = new QLabel(this);
    for (QLineEdit* e : {MaskEditXmin, MaskEditXmax})
        e->setFixedWidth(70);
    connect(MaskEditXmin, &QLineEdit::editingFinished, this, [this] { xEditDone(false); });
    connect(MaskEditXmax, &QLineEdit::editingFinished, this, [this] { xEditDone(true); });

    LevelMeter = new TLevelBarGraph(this);
    LevelMeter->SetOnOff(true);
    LevelMeter->show();
    d.aLevelMeter = LevelMeter;

    notice_ = new QLabel(this);
    notice_->setWordWrap(true);
    notice_->setAutoFillBackground(true);
    notice_->setStyleSheet("background: #fff3c0; color: #202020; border: 1px solid #a08000; "
                           "padding: 3px;");
    notice_->hide();

    // The option, curve, colour, analysis, add-curve and print dialogs all run through runDialog,
    // and the single-file prompts go through askFileName, both kept as members.
    runDialog = [](QDialog& dlg) { return dlg.exec(); };
    askFileName = [this](const QString& title, const QString& filter, bool save) {
        return (save ? QFileDialog::getSaveFileName(this, title, QString(), filter)
                     : QFileDialog::getOpenFileName(this, title, QString(), filter))
            .toStdString();
    };
    OnCurveDialog = [this](int32_t slot) { openCurveDialog(slot); };
    confirmAddCurves = [this](int32_t from, int32_t to) { return askAddCurves(from, to); };
    createActions();
    // Right clicks on the diagram and on the time diagram pop up these menus at the mouse
    // position.
    OnDiagramProperties = [this] { diagramMenu_->popup(QCursor::pos()); };
    OnTimeDiagramColours = [this] { timeMenu_->popup(QCursor::pos()); };
    freq_->setValueCursorEnabled(true);
    freq_->setToolTip(kDiagramHint);
    freq_->setStatusTip(kDiagramHint);
    ButClearC->setToolTip("clear the curves (can be undone: right click → Undo clear curves)");

    setColourMargin();
    // Starting splitter top is the height times splitratio, e.g. 560 × 0.2 = 112, rounded half to
    // even and clamped into the window.
    setSplitter(SplitterLimit(toInt32(roundHalfEven(height() * splitratio))));
    rewriteXEdit(false);
    MaskEditXmax->setText(qs(formatFixed(diagr2d->Fxmax, 1)));
    showAllCurvesDats();
    newPos();
}

void Tdiafrm::createActions() {
    // Helper that creates one action owned by the window and connects its triggered signal to the
    // given lambda.
    auto make = [this](const QString& text, auto fn) {
        auto* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    DiagramActions& a = actions_;
    a.diagramOptions = make("Diagram options…", [this] { openDiagramOptions(); });
    a.curveDialog = make("Curve properties…", [this] {
        Tcurve* c = nullptr;
        // Slot 0 is used when no curve is selected, because c stays null.
        slots_->selectedCurve(0, c);
        openCurveDialog(c ? c->line : 0);
    });
    const QString curveFilter = "Curve (*.cur);;all Files (*)";
    a.saveCurve = make("Save selected curve…", [this, curveFilter] {
        const std::string f = askFileName("Save Curve", curveFilter, true);
        // savetoFile's zero result counts as success, so a non-zero result reports the failure; an
        // empty name means the prompt was cancelled.
        if (!f.empty() && !saveCurves(f, false))
            notifier().error("The curve could not be written to " + f);
    });
    a.saveAllCurves = make("Save all curves…", [this, curveFilter] {
        const std::string f = askFileName("Save all curves (one file per slot)", curveFilter, true);
        if (!f.empty() && !saveCurves(f, true))
            notifier().error("Not every curve could be written beside " + f);
    });
    a.loadCurves = make("Load curves…", [this, curveFilter] {
        const QStringList files =
            QFileDialog::getOpenFileNames(this, "Load Curve", QString(), curveFilter);
        std::vector<std::string> names;
        for (const QString& f : files)
            names.push_back(f.toStdString());
        std::string errors;
        // Files that fail are collected with their reasons into one message instead of one error
        // per file.
        loadCurves(names, &errors);
        if (!errors.empty()) notifier().error(errors);
    });
    a.exportText = make("Export as text…", [this] {
        const std::string f = askFileName("Export as text", "Text (*.txt);;all Files (*)", true);
        // SaveAsText returns true on failure, so here a true result raises the error.
        if (!f.empty() && SaveAsText(f, 'F'))
            notifier().error("The text could not be written to " + f);
    });
    a.exportPicture = make("Export picture…", [this] {
        const std::string f =
            askFileName("Export picture", "Bitmap (*.bmp);;JPEG (*.jpg);;PNG (*.png)", true);
        if (!f.empty() && !exportPicture(f))
            notifier().error("The picture could not be written to " + f);
    });
    a.copy = make("Copy to clipboard", [this] { EditCut(); });
    a.print = make("Print diagram…", [this] {
        QPrinter printer;
        QPrintDialog dlg(&printer, this);
        if (runDialog(dlg) == QDialog::Accepted) printDiagram(printer);
    });
    a.clearCurves = make("Clear curves", [this] { clearCurves(); });
    a.undoClear = make("Undo clear curves", [this] { undoClearCurves(); });
    a.undoClear->setEnabled(false);
    // Added to the window itself, so the undo shortcut works inside the window and its children
    // without the menu being open.
    a.undoClear->setShortcut(QKeySequence::Undo);
    a.undoClear->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a.undoClear);
    a.analyzeCurve = make("Analyse curve file…", [this] { openAnalyzeCurve(); });
    a.timeColours = make("Time diagram colours…", [this] { openTimeColours(); });

    diagramMenu_ = new QMenu(this);
    diagramMenu_->addAction(a.diagramOptions);
    diagramMenu_->addAction(a.curveDialog);
    diagramMenu_->addSeparator();
    for (QAction* x : {a.saveCurve, a.saveAllCurves, a.loadCurves})
        diagramMenu_->addAction(x);
    diagramMenu_->addSeparator();
    for (QAction* x : {a.exportText, a.exportPicture, a.copy, a.print})
        diagramMenu_->addAction(x);
    diagramMenu_->addSeparator();
    diagramMenu_->addAction(a.clearCurves);
    diagramMenu_->addAction(a.undoClear);
    diagramMenu_->addSeparator();
    diagramMenu_->addAction(a.analyzeCurve);
    timeMenu_ = new QMenu(this);
    timeMenu_->addAction(a.timeColours);
}

void Tdiafrm::showNotice(const QString& text) {
    if (text.isEmpty()) {
        notice_->hide();
        return;
    }
    notice_->setText(text);
    // Notice width is the plot width minus 80, held between 200 and 520: a plot 800 wide gives
    // 520, one 250 wide gives 200.
    const int w = std::min(std::max(freq_->width() - 80, 200), 520);
    notice_->setFixedWidth(w);
    notice_->adjustSize();
    notice_->move(freq_->x() + 60, freq_->y() + 8);
    notice_->show();
    // Raised so the notice stays above the plot and legend widgets it overlaps.
    notice_->raise();
}

// ---- Dialogs -------------------------------------------------------------------------------

void Tdiafrm::openDiagramOptions() {
    TDiagramm& d = *diagr2d;
    Tdiadlg dlg(this);
    // Takes the diagram's current values into the dialog before the loop; the soundOn/soundOff
    // colours, clear options and meter follow.
    dlg.setLang(69);
    dlg.takeFrom(d);
    dlg.dColor_SoundOn = soundOnColour;
    dlg.dColor_SoundOff = soundOffColour;
    dlg.dConCCcurves = ConCCcurves;
    dlg.dConCCselections = ConCCselections;
    dlg.dLevelMeter = LevelMeter;
    dlg.dModeShowsMeter = measurementOfMode(MMmode).levelMeter;
    dlg.mFont = d.mFont;
    int r = 0;
    // Apply writes the values back and shows the dialog again, OK writes them and ends, and any
    // other result leaves without writing.
    do {
        dlg.setdiadata();
        r = runDialog(dlg);
        if (r != kDlgOK && r != kDlgApply) break;
        dlg.applyTo(d);
        soundOnColour = dlg.dColor_SoundOn;
        soundOffColour = dlg.dColor_SoundOff;
        ConCCcurves = dlg.dConCCcurves;
        ConCCselections = dlg.dConCCselections;
        // With automatic y steps off, the dialog's fixed step count is pushed into every y group.
        if (!d.Fystepauto)
            for (TYAXgroup& g : d.aYgroup)
                g.setYteil(d.FyDiaSteps);
        QFont f = font();
        f.setFamily(qs(d.mFont.name));
        // Point sizes outside 4..72 are ignored and the current size is kept.
        if (d.mFont.size >= 4 && d.mFont.size <= 72) f.setPointSize(d.mFont.size);
        f.setBold(d.mFont.bold);
        f.setItalic(d.mFont.italic);
        setFont(f);
        QFont lf = f;
        // Legend labels follow the font but never grow beyond 12 points, since their rows in
        // newPos are spaced 19 pixels apart.
        lf.setPointSize(std::min(f.pointSize(), 12));
        for (QLabel* l : labels_)
            l->setFont(lf);
        // The meter shows only when it is switched on and the current mode uses a meter.
        LevelMeter->setVisible(LevelMeter->OnOff() && measurementOfMode(MMmode).levelMeter);
        setColourMargin();
        rewriteXEdit(false);
        rewriteXEdit(true);
        newPos();
    } while (r == kDlgApply);
}

void Tdiafrm::openCurveDialog(int32_t slot) {
    // Slot numbers outside the slot array are ignored, so callers may pass unchecked values.
    if (slot < 0 || slot >= CurveSlots::kSlots) return;
    TDiagramm& d = *diagr2d;
    Tcurve& target = *d.aline[slot];
    TCrvdia dlg(this);
    // The dialog edits a copy, so cancelling leaves the slot untouched; only OK or Apply copies it
    // back.
    dlg.dlgCurve = std::make_unique<Tcurve>(target);
    dlg.dlgCurve->line = slot;
    dlg.adia = &d;
    // The curve's y group is clamped into 0..kSlots-1 before it indexes aYgroup.
    const int32_t g = std::clamp(target.Cygroup, 0, CurveSlots::kSlots - 1);
    dlg.dYaxlog = d.aYgroup[g].FyScalog;
    // The reset request is posted as a StepEvent and handled later in event, outside this dialog
    // callback.
    dlg.onReset = [this](int32_t s) {
        QCoreApplication::postEvent(this, new StepEvent(kMsgClearCurve, s));
    };
    int r = 0;
    do {
        dlg.fillControls();
        r = runDialog(dlg);
        if (r != kDlgOK && r != kDlgApply) break;
        const bool wasSelected = target.Fsel;
        // copyfrom may carry another slot number, so the line field is set back to this slot.
        target.copyfrom(*dlg.dlgCurve);
        target.line = slot;
        // A measurement always needs a slot to write into.
        if (wasSelected && !target.Fsel && slots_->selectedCount() == 0) {
            target.Fsel = true;
            showNotice("At least one curve slot stays selected: select another one first.");
        }
        const int32_t ng = std::clamp(target.Cygroup, 0, CurveSlots::kSlots - 1);
        d.aYgroup[ng].setScalog(dlg.dYaxlog);
        showAllCurvesDats();
        d.refreshX_();
    } while (r == kDlgApply);
}

void Tdiafrm::openTimeColours() {
    // Colours can only be edited while the time diagram is the shown secondary panel.
    TDiagramm* z = hasTimeDiagram() ? &DiaZpanel->diagram() : nullptr;
    if (!z) return;
    TdiaCdlg dlg(this);
    dlg.programMargin = diagr2d->FColmargin;
    dlg.takeFromTimeDiagram(*z);
    int r = 0;
    do {
        dlg.setdiadata();
        r = runDialog(dlg);
        if (r != kDlgOK && r != kDlgApply) break;
        dlg.applyToTimeDiagram(*z);
        z->paintNew(0);
    } while (r == kDlgApply);
}

void Tdiafrm::openAnalyzeCurve() {
    TFoToolAnalyzeCurve dlg(analysisFFT, analysisPara, this);
    runDialog(dlg);
}

bool Tdiafrm::askAddCurves(int32_t from, int32_t to) {
    TFormAddCurve dlg(this);
    dlg.dTexCurve1 = "curve " + std::to_string(from + 1);
    // The two colours in the question come from the source and target slots.
    dlg.dColCurve1 = diagr2d->aline[from]->FColLine;
    dlg.dTexCurve2 = "curve " + std::to_string(to + 1);
    dlg.dColCurve2 = diagr2d->aline[to]->FColLine;
    dlg.fillControls();
    // Only the dialog's kYes result allows the two curves to be added.
    return runDialog(dlg) == TFormAddCurve::kYes;
}

// ---- Curve files and pictures --------------------------------------------------------------

bool Tdiafrm::loadCurveInto(const std::string& file, int32_t slot, std::string* error) {
    if (slot < 0 || slot >= CurveSlots::kSlots) return false;
    Tcurve& target = *diagr2d->aline[slot];
    // Loading goes into a copy, so a failed or empty load, with loadfromFile returning 0 or less,
    // leaves the slot as it was.
    Tcurve loaded(target);
    if (loaded.loadfromFile(file, error) <= 0) return false;
    const uint32_t colour = target.FColLine;
    const bool sel = target.Fsel;
    target.copyfrom(loaded);
    target.line = slot;
    // The slot keeps its own colour and selection state whatever the file holds, and is marked
    // valid and visible with the file name.
    target.FColLine = colour;
    target.Fsel = sel;
    target.FileName = file;
    target.ValidData = true;
    target.Fcvis = true;
    return true;
}

bool Tdiafrm::saveCurves(const std::string& file, bool all) {
    TDiagramm& d = *diagr2d;
    if (!all) {
        Tcurve* c = nullptr;
        slots_->selectedCurve(0, c);
        // Saves only the first selected curve; false when none is selected or the save returns
        // non-zero.
        return c && !c->savetoFile(file);
    }
    std::filesystem::path base(file);
    // Strips a ".cur" extension so "run.cur" becomes "run_1.cur", "run_2.cur" and so on, numbered
    // from 1 by slot.
    if (base.extension() == ".cur") base.replace_extension();
    bool ok = true;
    for (int32_t k = 0; k < kLegendSlots; ++k) {
        const Tcurve& c = *d.aline[k];
        // Slots without valid data or without points are skipped and do not count as failures.
        if (!c.ValidData || c.points() == 0) continue;
        const std::string name = base.string() + "_" + std::to_string(k + 1) + ".cur";
        // The save runs before the && test, so every slot is still written after an earlier
        // failure.
        ok = !c.savetoFile(name) && ok;
    }
    return ok;
}

int32_t Tdiafrm::loadCurves(const std::vector<std::string>& files, std::string* errors) {
    // A name ending in "_1.cur" to "_8.cur" picks its slot directly, e.g. "run_3.cur" goes to slot
    // 2.
    static const std::regex slotName(R"(_([1-8])\.cur$)");
    int32_t loaded = 0;
    int32_t next = slots_->nextMeasuredSlot(0);
    for (const std::string& f : files) {
        std::smatch m;
        int32_t slot = -1;
        if (std::regex_search(f, m, slotName)) {
            slot = std::stoi(m[1].str()) - 1;
        } else {
            // Other files fill the slots nextMeasuredSlot returns, in order; once those run out
            // the file is reported as having no slot.
            slot = next < kLegendSlots ? next : -1;
            if (slot >= 0) next = slots_->nextMeasuredSlot(slot + 1);
        }
        std::string why;
        if (slot >= 0 && loadCurveInto(f, slot, &why)) {
            ++loaded;
        } else if (errors) {
            *errors += (errors->empty() ? "" : "\n") + f + ": " +
                       (slot < 0 ? std::string("no selected slot left") : why);
        }
    }
    // The legend and x axis are refreshed once after all files, whether or not any of them loaded.
    showAllCurvesDats();
    diagr2d->refreshX_();
    return loaded;
}

bool Tdiafrm::exportPicture(const std::string& file) {
    const QImage img = freq_->picture();
    std::string ext = std::filesystem::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // The format follows the extension, case-insensitively: .jpg or .jpeg gives JPG, .png gives
    // PNG, anything else BMP.
    const char* format = ext == ".jpg" || ext == ".jpeg" ? "JPG" : ext == ".png" ? "PNG" : "BMP";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The image is encoded in memory first, so nothing is written to the file when encoding fails
    // or the picture is null.
    buffer.open(QIODevice::WriteOnly);
    if (img.isNull() || !img.save(&buffer, format)) return false;
    std::string message;
    return writeFileReplacing(file, std::string_view(bytes.constData(), size_t(bytes.size())),
                              message);
}

void Tdiafrm::printDiagram(QPrinter& printer) {
    const QImage img = freq_->picture();
    QPainter p(&printer);
    if (!p.isActive()) return;
    const QRect page = p.viewport();
    QSize size = img.size();
    // Scales the picture to fit the page with its aspect ratio kept; the window set to the image
    // rectangle maps image pixels onto that viewport.
    size.scale(page.size(), Qt::KeepAspectRatio);
    p.setViewport(page.x(), page.y(), size.width(), size.height());
    p.setWindow(img.rect());
    p.drawImage(0, 0, img);
}

Tdiafrm::~Tdiafrm() {
    // The diagram's pointer to the meter is dropped first, before Qt deletes the meter as a child
    // widget.
    diagr2d->aLevelMeter = nullptr;
    for (auto& [typ, panel] : modePanels_)
        if (panel && panel->parent() == this) panel->setParent(nullptr);
}

void Tdiafrm::setColourMargin() {
    QPalette p = palette();
    p.setColor(QPalette::Window, toQColor(resolveSystemColour(diagr2d->FColmargin)));
    setPalette(p);
    // The splitter gets the same palette, so it shows in the margin colour.
    PaSplitter1->setPalette(p);
}

void Tdiafrm::closeEvent(QCloseEvent* e) {
    // The program's one diagram window: only the program ends it.
    e->ignore();
}

// Handles the clear-curve request posted by the curve dialog; the event is always consumed, even
// if it is not a StepEvent.
bool Tdiafrm::event(QEvent* e) {
    if (e->type() == QEvent::Type(kMsgClearCurve)) {
        if (const auto* m = dynamic_cast<const StepEvent*>(e)) wmclearcurve(m->lparam);
        return true;
    }
    return QWidget::event(e);
}

bool Tdiafrm::eventFilter(QObject* watched, QEvent* e) {
    // Any press on a legend label opens the curve dialog, except a right click with exactly Ctrl
    // held, which toggles that slot's selection.
    if (e->type() == QEvent::MouseButtonPress) {
        for (int32_t k = 0; k < kLegendSlots; ++k) {
            if (watched != labels_[k]) continue;
            auto* m = static_cast<QMouseEvent*>(e);
            legendPressed(k,
                          m->button() == Qt::RightButton && m->modifiers() == Qt::ControlModifier);
            // Consumed, so the label itself never sees the press.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---- Hand-over -----------------------------------------------------------------------------

void Tdiafrm::PutDiaData(HandOver handOver) {
    handOvers_.put(std::move(handOver));
}

bool Tdiafrm::wantsPhases() const {
    // The read-out shows a phase while cursor A is placed; a spectrum taken before that has none.
    if (freq_ && freq_->valueCursorEnabled() && freq_->cursorA()) return true;
    // Any curve with an operation other than eMeasure or ePeak also needs phases.
    for (const auto& c : diagr2d->aline)
        if (c->Foperation != eMeasure && c->Foperation != ePeak) return true;
    return false;
}

void Tdiafrm::putDiaData(const TGdata& g, TGdata* exchange) {
    const cFFTdat* af = g.AnaFFT;
    if (!af) return;
    // 3D data bypasses the 2D diagram and goes only to OnData3D, if one is set.
    if (af->DiagramForm == Sample_3D) {
        if (OnData3D) OnData3D(g);
        return;
    }
    // Only 2D spectra and sweeps are drawn; any other form is dropped.
    if (af->DiagramForm != Sample_2D && af->DiagramForm != Samplesweep) return;
    std::array<tDiaCurveData, kLegendSlots> dc{};
    // Units go to the selected curves before the records are built, so the new data carries them.
    setUnit2selCurves(getUnitStr(*af, unitContext), getUnitStr2(*af, unitContext));
    const int32_t anz = curveRecordsOf(g, dc, exchange);
    // The x axis is logarithmic unless the data says it is linear.
    putCurvesNew(dc.data(), anz, g.sdX.get(), g.sfi, !g.xlinear);
}

void Tdiafrm::putCurvesNew(const tDiaCurveData* dc, int32_t anz, const Tsamplemem* xc, int32_t sfi,
                           bool Xlog) {
    TDiagramm& d = *diagr2d;
    if (!dc) anz = 0;
    bool anyValues = false;
    // Counts as a real measurement only when at least one record carries y values.
    for (int32_t r = 0; r < anz; ++r)
        anyValues = anyValues || dc[r].y0fd_Val;
    // nextMeasuredSlot(0) returning kSlots or more means no slot is selected, so the measurement
    // has nowhere to go and a notice says so.
    if (anyValues && slots_->nextMeasuredSlot(0) >= CurveSlots::kSlots)
        showNotice("No curve slot is selected, so this measurement is not drawn. Select a slot: "
                   "Ctrl + right click (or double click) on a legend square.");
    else if (notice_->isVisible() && anyValues)
        showNotice({});
    slots_->putCurves(dc, anz, xc, sfi, Xlog, !d.Finterpol, d.FxSkalfak);
    if (hasTimeDiagram()) timePanel_->putSignals(dc, anz, sfi, slots_->measuredColours());
    // Combined curves are recomputed after the measured ones change, then curves whose unit
    // differs from the shown one are hidden.
    slots_->recomputeCombined();
    slots_->hideForeignUnits();
    showAllCurvesDats();
    d.paintNew(0);
}

// ---- Units, names, markers -----------------------------------------------------------------

void Tdiafrm::setUnit2selCurves(const std::string& Pstr1, const std::string& Pstr2) {
    slots_->setUnits(Pstr1, Pstr2, diagr2d->FYaxisMode);
}

void Tdiafrm::setYUnitText(const std::string& unit) {
    diagr2d->yEinH = unit;
}

void Tdiafrm::setXAxis(double xmin, double xmax, const std::string& unit) {
    // Written as negated comparisons so a NaN bound is rejected too: xmin must be above 0 and xmax
    // above xmin, e.g. 0..100 or 50..20 leave the axis unchanged.
    if (!(xmin > 0) || !(xmax > xmin)) return;
    diagr2d->setxEinheit(unit);
    diagr2d->Fxlog = true;
    diagr2d->setX_minX_Max(xmin, xmax);
    diagr2d->setxSkalalog(true);
    // The x labels beside the legend name the unit.
    newPos();
}

void Tdiafrm::setText2selCurves(const std::string& s1, const std::string& s2) {
    slots_->setNames(s1, s2);
    showAllCurvesDats();
}

void Tdiafrm::setInputNames2CurveComments(const std::vector<std::string>& List) {
    slots_->setInputNames(List);
    // Labels are set straight from the curve names without a full legend refresh.
    for (int32_t k = 0; k < kLegendSlots; ++k)
        labels_[k]->setText(qs(diagr2d->aline[k]->Name));
}

void Tdiafrm::setMarker(double x1, double y1, double x2, double y2, bool an1, bool an2) {
    slots_->setMarkers(x1, y1, x2, y2, an1, an2);
    diagr2d->paintNew(0);
}

void Tdiafrm::setMarkerOn(bool an1, bool an2) {
    slots_->setMarkersOn(an1, an2);
    diagr2d->paintNew(0);
}

// ---- Slot selection ------------------------------------------------------------------------

void Tdiafrm::shiftnewcurves(bool down) {
    const int32_t count = slots_->selectedCount();
    newcurves(down ? count : -count);
}

void Tdiafrm::newcurves(int32_t anz) {
    // A null result means no selection moved, and nothing is repainted.
    const auto colours = slots_->shiftSelection(anz);
    if (!colours) return;
    // The first two selected slots lend their colours to the time curves.
    TDiagramm* z = timeDiagram();
    if (z)
        for (size_t n = 0; n < colours->size() && n < 2; ++n)
            z->aline[n]->FColLine = (*colours)[n];
    showAllCurvesDats();
    diagr2d->paintNew(0);
    if (z) z->paintNew(0);
}

bool Tdiafrm::getselectedCurve(int32_t No, Tcurve*& Curve) {
    return slots_->selectedCurve(No, Curve);
}

bool Tdiafrm::undoClearCurves() {
    if (!clearedState_) return false;
    // Every slot is restored from the copies made by clearCurves, each with its line set back to
    // its own index.
    for (int32_t k = 0; k < CurveSlots::kSlots; ++k) {
        diagr2d->aline[k]->copyfrom(*(*clearedState_)[k]);
        diagr2d->aline[k]->line = k;
    }
    // The snapshot is dropped and the action disabled, so one clear can be undone only once.
    clearedState_.reset();
    if (actions_.undoClear) actions_.undoClear->setEnabled(false);
    showNotice({});
    showAllCurvesDats();
    diagr2d->paintNew(0);
    return true;
}

bool Tdiafrm::wmclearcurve(int32_t slot) {
    // Nothing is repainted when the slot has no peak to clear.
    if (!slots_->clearPeak(slot)) return false;
    diagr2d->paintNew(0);
    return true;
}

void Tdiafrm::clearCurves() {
    // A full copy of every slot is kept before anything is cleared, even when neither clear option
    // is set.
    clearedState_ = std::make_unique<std::array<std::unique_ptr<Tcurve>, CurveSlots::kSlots>>();
    for (int32_t k = 0; k < CurveSlots::kSlots; ++k)
        (*clearedState_)[k] = std::make_unique<Tcurve>(*diagr2d->aline[k]);
    if (actions_.undoClear) actions_.undoClear->setEnabled(true);
    // ConCCcurves clears the curve data and renames every slot "unknown"; ConCCselections resets
    // the selection; both follow the options dialog.
    if (ConCCcurves) {
        diagr2d->clearDiaData();
        slots_->nameLegendSlots("unknown");
    }
    if (ConCCselections) slots_->resetSelection();
    showAllCurvesDats();
    diagr2d->paintNew(0);
}

void Tdiafrm::showCors(const Tcorri& OutCor, const Tcorri& Incor, bool Open) {
    TDiagramm& d = *diagr2d;
    if (Open) {
        // Showing corrections switches to the normal y-axis mode and sets group 0 to -10..10.
        slots_->showCorrections(OutCor, Incor);
        d.setYaxisMode(eYAMnormal);
        d.aYgroup[0].Fymin = -10;
        d.aYgroup[0].Fymax = 10;
    } else {
        slots_->hideCorrections();
    }
    reset();
}

void Tdiafrm::reset() {
    showAllCurvesDats();
    // reset also removes any result text set through setLcomment.
    diagr2d->setRem2(nullptr);
    diagr2d->refreshX_();
}

void Tdiafrm::setLcomment(const std::vector<std::string>& astr, int32_t si) {
    resultTextSize_ = si;
    if (astr.empty())
        diagr2d->setRem2(nullptr);
    else
        diagr2d->setRem2(&astr);
}

void Tdiafrm::setCurveAxis(int32_t channel, double lo, double hi, bool log) {
    Tcurve* c = nullptr;
    // channel counts among selected curves; a missing selected curve leaves the axis alone.
    if (!slots_->selectedCurve(channel, c) || c == nullptr) return;
    TDiagramm& d = *diagr2d;
    TYAXgroup& g = d.aYgroup[static_cast<size_t>(
        std::clamp(c->Cygroup, 0, static_cast<int32_t>(d.aYgroup.size()) - 1))];
    // Stops early when neither range nor scale type differs from the group's current state.
    const bool changed = !(lo == g.Fymin && hi == g.Fymax) || log != g.FyScalog;
    if (!changed) return;
    // An invalid range, non-finite or with lo not below hi, keeps the old range but the scale type
    // is still applied.
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) {
        g.Fymin = lo;
        g.Fymax = hi;
    }
    g.setScalog(log);
    // A log scale has no zero: start it two decades below its top.
    if (log && !(g.Fymin > 0)) g.Fymin = g.Fymax / 100;
    d.refreshX_();
}

void Tdiafrm::setResultTextSize(int32_t size) {
    resultTextSize_ = size;
    // A hidden window is not redrawn now; the size is applied at a later refresh.
    if (isVisible()) diagr2d->refreshX_();
}

// ---- Legend --------------------------------------------------------------------------------

void Tdiafrm::showCurvesDats(int32_t k) {
    // Slots outside the legend are ignored.
    if (k < 0 || k >= kLegendSlots) return;
    const LegendEntry e = slots_->legendEntry(k);
    LegendSquare* s = squares_[k];
    QLabel* la = labels_[k];
    // The legend is refreshed at every hand-over: only what changed is set, since a frame's
    // style and a palette repaint their square even when given what they hold.
    QPalette sp = s->palette();
    sp.setColor(QPalette::Window, toQColor(resolveSystemColour(e.squareColour)));
    sp.setColor(QPalette::WindowText, Qt::white);
    if (sp != s->palette()) s->setPalette(sp);
    QPalette lp = la->palette();
    lp.setColor(QPalette::WindowText, toQColor(e.labelColour));
    if (lp != la->palette()) la->setPalette(lp);
    la->setText(qs(e.name));
    // The slots a measurement writes stand out in bold.
    QFont lf = la->font();
    if (lf.bold() != e.selected) {
        lf.setBold(e.selected);
        la->setFont(lf);
    }
    const QString tip = e.selected ? QStringLiteral("selected: the next measurement is drawn here; "
                                                    "click for properties")
                                   : QStringLiteral("click for properties; Ctrl + right click "
                                                    "selects");
    if (la->toolTip() != tip) la->setToolTip(tip);
    // A selected slot's square is raised with a thin line, an unselected one sunken with a 3-pixel
    // line.
    const int frame = QFrame::Panel | (e.selected ? QFrame::Raised : QFrame::Sunken);
    if (s->frameStyle() != frame) s->setFrameStyle(frame);
    if (s->lineWidth() != (e.selected ? 1 : 3)) s->setLineWidth(e.selected ? 1 : 3);
    // The square shows the entry's caption character.
    s->setText(QString(QChar(e.caption)));
    static const QString hint = QStringLiteral("ready for drag&drop");
    if (s->toolTip() != hint) s->setToolTip(hint);
}

void Tdiafrm::showAllCurvesDats() {
    for (int32_t k = 0; k < kLegendSlots; ++k)
        showCurvesDats(k);
}

void Tdiafrm::legendPressed(int32_t tag, bool ctrlRight) {
    // Presses outside the legend slots are ignored.
    if (tag < 0 || tag >= kLegendSlots) return;
    if (ctrlRight) {
        toggleSelection(tag);
        return;
    }
    if (OnCurveDialog) OnCurveDialog(tag);
}

void Tdiafrm::toggleSelection(int32_t k) {
    if (k < 0 || k >= kLegendSlots) return;
    // CurveSlots refuses to deselect the last selected slot; that case only shows a notice and
    // changes nothing.
    if (!slots_->toggleSelection(k)) {
        showNotice("At least one curve slot stays selected: the next measurement is drawn "
                   "there. Select another slot first.");
        return;
    }
    showNotice({});
    showCurvesDats(k);
    diagr2d->paintNew(0);
}

void Tdiafrm::dropCurve(int32_t k, int32_t t, bool add) {
    // k is the dragged slot and t the one dropped on; a drop onto itself or outside the legend
    // does nothing.
    if (k == t || k < 0 || t < 0 || k >= kLegendSlots || t >= kLegendSlots) return;
    if (add) {
        // The question uses confirmAddCurves when set, otherwise a plain Yes/No box; only Yes adds
        // the curves.
        const bool yes = confirmAddCurves
                             ? confirmAddCurves(k, t)
                             : QMessageBox::question(
                                   this, "Tonalyx",
                                   QStringLiteral("curve %1 + curve %2 ?").arg(t + 1).arg(k + 1)) ==
                                   QMessageBox::Yes;
        // Adding fails when the two curves' units do not match.
        if (yes && !slots_->addSlot(k, t)) notifier().error(kUnitsMismatchText);
    } else {
        slots_->copySlot(k, t);
    }
    // Only the target slot's legend entry changes, so only it is refreshed.
    showCurvesDats(t);
    diagr2d->paintNew(0);
}

// ---- x edits -------------------------------------------------------------------------------

void Tdiafrm::xEditDone(bool isMax) {
    QLineEdit* e = isMax ? MaskEditXmax : MaskEditXmin;
    // Spaces are removed before parsing, so "1 000" reads as 1000.
    const std::optional<double> typed = parseReal(withoutBlanks(e->text()));
    TDiagramm& d = *diagr2d;
    const double current = isMax ? d.Fxmax : d.Fxmin;
    if (!typed) {
        showNotice("\"" + e->text() + "\" is not a number; x stays " + qs(formatGeneral(current)) +
                   ".");
    } else if (std::fabs(*typed) != current) {
        const double v = std::fabs(*typed);
        // The typed value is checked against the other bound as it stands, e.g. a new xmax of 10
        // with xmin 20 is checked as 20..10.
        const double lo = isMax ? d.Fxmin : v, hi = isMax ? v : d.Fxmax;
        if (const auto why = xRangeError(lo, hi, d.Fxlog)) {
            showNotice(qs(*why));
        } else {
            showNotice({});
            if (isMax)
                d.setX_max(v);
            else
                d.setX_min(v);
        }
    }
    // The edit is always rewritten from the diagram, so rejected or unchanged input returns to the
    // value actually in use.
    rewriteXEdit(isMax);
}

void Tdiafrm::rewriteXEdit(bool isMax) {
    QLineEdit* e = isMax ? MaskEditXmax : MaskEditXmin;
    e->setText(qs(xFieldText(isMax ? diagr2d->Fxmax : diagr2d->Fxmin)));
}

void Tdiafrm::XminChanged(double) {
    rewriteXEdit(false);
}

void Tdiafrm::XmaxChanged(double) {
    rewriteXEdit(true);
}

// ---- Secondary panel -----------------------------------------------------------------------

TDiagramm* Tdiafrm::timeDiagram() {
    // Null whenever another panel, or none, is shown above the splitter.
    return hasTimeDiagram() ? &DiaZpanel->diagram() : nullptr;
}

bool Tdiafrm::hasTimeDiagram() const {
    // The time diagram counts only while it is the shown secondary panel.
    return SecInfoPanel == DiaZpanel;
}

int32_t Tdiafrm::secondaryTag() const {
    return panelTag(SecInfoPanel);
}

void Tdiafrm::setModePanel(int32_t typ, QWidget* panel) {
    // Kind 1 always uses the built-in time diagram, so a panel handed over for it is ignored.
    if (typ == kTimeDiagramPanel) return;
    modePanels_[typ] = panel;
    if (panel) {
        // A handed-over panel becomes a child of the window and stays hidden until its mode is
        // opened.
        panel->setParent(this);
        panel->hide();
    }
}

void Tdiafrm::OpenSecundaryWindow(int32_t typ) {
    // The current panel is hidden and tagged as detached; a panel tagged kFreeOnDetachTag is also
    // deleted later, except the time diagram, which is reused.
    if (SecInfoPanel) {
        SecInfoPanel->hide();
        const bool freeIt = panelTag(SecInfoPanel) == kFreeOnDetachTag;
        setPanelTag(SecInfoPanel, kDetachedTag);
        if (freeIt && SecInfoPanel != DiaZpanel) SecInfoPanel->deleteLater();
        SecInfoPanel = nullptr;
    }
    // Every new panel starts with a draggable splitter; only the loudspeaker panel locks it.
    PaSplitter1->draggable = true;
    if (typ == kNoPanel) {
        PaSplitter1->hide();
        newPos();
        return;
    }
    // The tag is the kind times 65536 plus kPanelTagLow, e.g. kind 9 gives 589824 + kPanelTagLow;
    // newPos and LoadfromIni test tags built the same way.
    const int32_t tag = typ * 65536 + kPanelTagLow;
    // Kinds with a handed-over panel, and the loudspeaker and scope kinds, use their own panel;
    // every other kind shows the time diagram.
    if (modePanels_.count(typ) != 0 || typ == kLoudspeakerPanel || typ == kScopePanel) {
        auto it = modePanels_.find(typ);
        SecInfoPanel = it != modePanels_.end() ? it->second : nullptr;
        setPanelTag(SecInfoPanel, tag);
        if (SecInfoPanel == nullptr) {
            // No panel handed over for the mode: the diagram takes the whole window, and a
            // splitter with nothing above it would only cross the plot.
            PaSplitter1->hide();
        } else if (typ == kLoudspeakerPanel) {
            PaSplitter1->draggable = false;
            PaSplitter1->show();
            setSplitter(SplitterLimit(kLoudspeakerHeight));
        } else if (typ == kScopePanel) {
            PaSplitter1->hide();
            // The splitter goes to the bottom edge, and newPos gives the scope panel the full
            // height.
            setSplitter(SplitterLimit(height()));
        } else {
            // A table of results: the upper part, the diagram below it.
            PaSplitter1->show();
            // e.g. a window 560 high puts the splitter at 224.
            setSplitter(SplitterLimit(height() * 2 / 5));
        }
    } else {
        // The time diagram takes the tag of the kind shown, so secondaryTag reports the mode, not
        // the time panel.
        SecInfoPanel = DiaZpanel;
        setPanelTag(DiaZpanel, tag);
        configureTimeDiagram(typ);
        PaSplitter1->show();
    }
    if (SecInfoPanel) SecInfoPanel->show();
    newPos();
}

void Tdiafrm::configureTimeDiagram(int32_t) {
    // Set up from visTdom, and a right click on it opens the time colours menu.
    timePanel_->configureFrequencyDiagram(visTdom);
    TDiagramm& z = DiaZpanel->diagram();
    z.OnRightMouseButClick = [this] {
        if (OnTimeDiagramColours) OnTimeDiagramColours();
    };
    z.refreshX_();
}

void Tdiafrm::setTimeRange_ms(double ms) {
    if (TDiagramm* z = timeDiagram(); z && ms > 0) z->setX_minX_Max(0, ms);
}

void Tdiafrm::setFFTRangeLines_ms(double tFFTb) {
    TDiagramm* z = timeDiagram();
    if (!z) return;
    // The range lines mark one FFT block from tFFTb: 4096 points at 48000 Hz add 85.33 ms; with no
    // sample rate both lines fall on tFFTb.
    const double len = Samplefreq > 0 ? double(FFTpoints) / Samplefreq * 1000.0 : 0;
    z->SetRangeLinesValues_ms(tFFTb, tFFTb + len);
    z->setRangeLines(true);
}

void Tdiafrm::setAroundIps_ms(double fftbg) {
    TDiagramm* z = timeDiagram();
    // Only applies when the time diagram is shown and its aroundIps mode is on.
    if (z && z->FaroundIps) z->SetaroundSkal_ms(fftbg);
}

void Tdiafrm::tdomXmin(double xmini) {
    // Written into the time diagram even while it is not shown.
    DiaZpanel->diagram().FxScalOffset = xmini;
}

void Tdiafrm::MouseClickOnDia(QPoint at) {
    timePanel_->pointMenu(at, isVisible());
}

void Tdiafrm::showTimeCurves() {
    TDiagramm& z = DiaZpanel->diagram();
    // Bit 1 of visTdom shows the first time curve and bit 2 the second, so 3 shows both and 0
    // neither.
    z.aline[0]->Fcvis = (visTdom & 1) != 0;
    z.aline[1]->Fcvis = (visTdom & 2) != 0;
    z.paintNew(0);
}

// ---- Layout --------------------------------------------------------------------------------

int32_t Tdiafrm::SplitterLimit(int32_t t) const {
    // Keeps the whole bar inside the window: with a height of 560 the top is clamped into 0..556.
    if (t > height() - kSplitterHeight) t = height() - kSplitterHeight;
    if (t < 0) t = 0;
    return t;
}

void Tdiafrm::setSplitter(int32_t top) {
    PaSplitter1->setGeometry(0, top, width(), kSplitterHeight);
}

void Tdiafrm::resizeEvent(QResizeEvent*) {
    // Keeps the splitter's place on resize, clamped into the new height, then lays everything out
    // again.
    setSplitter(SplitterLimit(PaSplitter1->y()));
    newPos();
}

void Tdiafrm::setMMmode(uint16_t mode) {
    MMmode = mode;
    LevelMeter->setVisible(LevelMeter->OnOff() && measurementOfMode(mode).levelMeter);
    newPos();
}

void Tdiafrm::settoScreen() {
    // Only a top-level window is moved, and only when it has a screen.
    if (!isWindow()) return;
    const QScreen* s = screen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    QRect g = frameGeometry();
    // Right and bottom are pulled in first and left and top last, so a frame larger than the
    // screen keeps its top-left corner visible.
    g.moveRight(std::min(g.right(), area.right()));
    g.moveBottom(std::min(g.bottom(), area.bottom()));
    g.moveLeft(std::max(g.left(), area.left()));
    g.moveTop(std::max(g.top(), area.top()));
    move(g.topLeft());
}

void Tdiafrm::newPos() {
    const int32_t cw = width(), ch = height();
    // Stretches the splitter to the current width without changing its y.
    PaSplitter1->setGeometry(0, PaSplitter1->y(), cw, kSplitterHeight);
    const bool scope = panelTag(SecInfoPanel) == kScopePanel * 65536 + kPanelTagLow;
    const bool splitterUsed = SecInfoPanel != nullptr;
    // a is the top of the plot: the window height with the scope panel, just below the splitter
    // with any other panel, and 0 with none.
    const int32_t a = scope ? ch : (splitterUsed ? PaSplitter1->y() + kSplitterHeight : 0);

    // The legend column is as wide as its widest item (x edit, any label text, or scroll bar plus
    // button), plus two square widths.
    int32_t W = MaskEditXmin->width();
    for (QLabel* l : labels_)
        W = std::max(W, l->fontMetrics().horizontalAdvance(l->text()));
    W = std::max(W, SBcurves->width() + ButClearC->width());
    W += 2 * kSquare;
    const TDiagramm& d = *diagr2d;
    // Legend rows start 15 pixels below the diagram's top margin plus half a text height and are
    // 19 pixels apart, e.g. slot 3 sits at a + h0 + 72.
    const int32_t h0 = d.orand + d.textHigh / 2;
    const int32_t left = cw - W;
    for (int32_t k = 0; k < kLegendSlots; ++k) {
        squares_[k]->move(left, a + h0 + 15 + 19 * k);
        labels_[k]->setGeometry(left + kSquare + 5, a + h0 + 15 + 19 * k, W - kSquare - 5, kSquare);
    }
    MaskEditXmin->move(left, a + h0 + 186);
    MaskEditXmax->move(left, a + h0 + 225);
    Laxmin->setText(QStringLiteral("X min / ") + qs(d.xEinH));
    Laxmax->setText(QStringLiteral("X max / ") + qs(d.xEinH));
    Laxmin->adjustSize();
    Laxmax->adjustSize();
    Laxmin->move(left + kSquare + 5, a + h0 + 186 - 14);
    Laxmax->move(left + kSquare + 5, a + h0 + 225 - 14);
    // The clear button sits just above the first legend row, and the scroll bar's bottom is
    // aligned with the button's.
    const int32_t topButtons = a + h0 + 15 - 3 - ButClearC->height();
    SBcurves->move(left, topButtons + ButClearC->height() - SBcurves->height());
    ButClearC->move(left + SBcurves->width(), topButtons);

    if (SecInfoPanel) {
        // The panel fills the space above the splitter, or the whole height for the scope, and is
        // at least 1 pixel high and wide.
        const int32_t ph = scope ? ch : std::max(a - kSplitterHeight, 0);
        SecInfoPanel->setGeometry(2, 0, std::max(cw - 26, 1), std::max(ph, 1));
    }
    // The plot below the panel is at least 40 pixels high and 50 wide even in a tiny window.
    const int32_t dh = std::max(ch - a, 40);
    // A hidden widget gets its resize event only when shown; the meter needs the plot now.
    auto placeDiagram = [&](int32_t w) {
        freq_->setGeometry(0, a, std::max(w, 50), dh);
        if (diagr2d->Width() != freq_->width() || diagr2d->Height() != freq_->height())
            diagr2d->Resize(freq_->width(), freq_->height());
    };
    // With the meter, the plot narrows by the meter's width and the meter stands between plot and
    // legend, spanning the plot rectangle plus 5 pixels above and below.
    if (LevelMeter->isVisibleTo(this)) {
        const int32_t mw = LevelMeter->fLevelBarWidth;
        const int32_t mx = left - mw;
        // The plot is placed and resized before the meter reads Diareci, so the meter follows the
        // plot's new rectangle.
        placeDiagram(mx);
        const DiaRect& r = d.Diareci;
        LevelMeter->SetBounds(mx, a + r.Top - 5, mw, r.height() + 10);
        LevelMeter->WriteScale(TLevelBarGraph::kKeepRange, TLevelBarGraph::kKeepRange);
    } else {
        placeDiagram(left);
    }
    // Kept above any sibling widget they overlap.
    for (QWidget* w : {static_cast<QWidget*>(SBcurves), static_cast<QWidget*>(ButClearC)})
        w->raise();
}

// ---- Settings ------------------------------------------------------------------------------

namespace {

// The splitter and the font default to what the window shows.
struct WindowContext {
    // Splitter top used when the ini holds no SplitterTop key.
    int32_t splitterTop = 0;
    std::string family;
    int32_t pointSize = 0;
};

using WindowSetting = Setting<Tdiafrm, WindowContext>;

// Placed by the window's own rules after loading.
const WindowSetting kSplitterTop =
    WindowSetting::with("SplitterTop", SettingForm::Integer, 0, nullptr,
                        [](const Tdiafrm& w, SettingValue& v) { v.i = w.splitter()->y(); })
        .defaultFrom([](const WindowContext& c, SettingValue& d) { d.i = c.splitterTop; });

// Written and read in this order under the window's section; visTdom values outside 0..3 are
// clamped on load.
const WindowSetting kWindowSettings[] = {
    // The split is the mode's; the stored one is for the record.
    WindowSetting::of<&Tdiafrm::splitratio>("splitratio", 0.2).writtenOnly(),
    WindowSetting::of<&Tdiafrm::ConCCselections>("ConCCselections", false),
    WindowSetting::of<&Tdiafrm::ConCCcurves>("ConCCcurves", true),
    kSplitterTop,
    WindowSetting::of<&Tdiafrm::visTdom>("visTdom", 1).range(0, 3, OutOfRange::Clamp),
};

// The window's font, built from its keys as one font after loading.
const WindowSetting kFontName =
    WindowSetting::with(
        "Name", SettingForm::String, "", nullptr,
        [](const Tdiafrm& w, SettingValue& v) { v.s = w.font().family().toStdString(); })
        .defaultFrom([](const WindowContext& c, SettingValue& d) { d.s = c.family; });
const WindowSetting kFontSize =
    WindowSetting::with("Size", SettingForm::Integer, 0, nullptr,
                        [](const Tdiafrm& w, SettingValue& v) { v.i = w.font().pointSize(); })
        .defaultFrom([](const WindowContext& c, SettingValue& d) { d.i = c.pointSize; });
const WindowSetting kFontStyle = WindowSetting::with(
    "Style", SettingForm::Integer, 0, nullptr, [](const Tdiafrm& w, SettingValue& v) {
        const QFont f = w.font();
        // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out, so a bold italic font is stored
        // as 3.
        v.i = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) |
              (f.strikeOut() ? 8 : 0);
    });

// Written in this order; CharSet is always 1 and Color is the label text colour, both written
// only.
const WindowSetting kFontSettings[] = {
    kFontName,
    // Written for the record, as the font records of other programs hold them.
    WindowSetting::with("CharSet", SettingForm::Integer, 1, nullptr,
                        [](const Tdiafrm&, SettingValue& v) { v.i = 1; })
        .writtenOnly(),
    WindowSetting::with("Color", SettingForm::Integer, 0, nullptr,
                        [](const Tdiafrm& w, SettingValue& v) {
                            v.i = fromQColor(w.palette().color(QPalette::WindowText));
                        })
        .writtenOnly(),
    kFontSize,
    kFontStyle,
};

} // namespace

void Tdiafrm::SavetoIni(IniDocument& ini, std::string_view diapriv) const {
    // The meter's keys are written between the window's keys and the font keys.
    saveTable(kWindowSettings, ini, diapriv, *this);
    LevelMeter->saveToIni(ini, diapriv);
    saveTable(kFontSettings, ini, diapriv, *this);
}

void Tdiafrm::LoadfromIni(const IniDocument& ini, std::string_view diapriv, const tdiaset* ds) {
    // Without stored diagram settings the default split is 0.2 of the current height, e.g. 112 for
    // a window 560 high.
    const double splitr = ds ? ds->splitr : 0.2;
    QFont f = font();
    const WindowContext ctx{toInt32(roundHalfEven(height() * splitr)), f.family().toStdString(),
                            f.pointSize()};
    loadTable(kWindowSettings, ini, diapriv, *this, ctx);
    const auto top = static_cast<int32_t>(readSetting(kSplitterTop, ini, diapriv, ctx).i);
    // The loudspeaker panel keeps its fixed splitter place; every other state takes the stored
    // one, clamped into the window.
    if (panelTag(SecInfoPanel) != kLoudspeakerPanel * 65536 + kPanelTagLow)
        setSplitter(SplitterLimit(top));
    LevelMeter->loadFromIni(ini, diapriv);
    const std::string name = readSetting(kFontName, ini, diapriv, ctx).s;
    if (!name.empty()) f.setFamily(qs(name));
    const auto size = readSetting(kFontSize, ini, diapriv, ctx).i;
    // Stored sizes outside 4..72, including a missing key's 0 default, keep the current size; an
    // empty name keeps the current family.
    if (size >= 4 && size <= 72) f.setPointSize(static_cast<int>(size));
    const auto style = readSetting(kFontStyle, ini, diapriv, ctx).i;
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    setFont(f);
    QFont lf = f;
    // Labels again use the window font capped at 12 points.
    lf.setPointSize(std::min(f.pointSize(), 12));
    for (QLabel* l : labels_)
        l->setFont(lf);
}

bool Tdiafrm::SavetoIni(const std::string& Fname, std::string_view diapriv) const {
    auto ini = IniDocument::open(Fname);
    SavetoIni(*ini, diapriv);
    // updateFile's false result is reported and returned as a failure.
    if (ini->updateFile()) return true;
    notifier().error("Error writing Ini-File " + Fname);
    return false;
}

bool Tdiafrm::LoadfromIni(const std::string& Fname, std::string_view diapriv, const tdiaset* ds) {
    auto ini = IniDocument::open(Fname);
    LoadfromIni(*ini, diapriv, ds);
    newPos();
    // Always true; a missing or unreadable file just leaves the defaults in place.
    return true;
}

void Tdiafrm::loadDia(const std::filesystem::path& file, std::string_view topic,
                      const tdiaset* ds) {
    auto ini = IniDocument::open(file);
    // The window keys load first, then the diagram's own under the same topic.
    LoadfromIni(*ini, topic, ds);
    TDiagramm& d = *diagr2d;
    d.LoadfromIni(*ini, topic, ds);
    // The cursors measured the curves of the mode before.
    d.clearMouseCur(true);
    freq_->setCursors(std::nullopt, std::nullopt);
    // A stored state with no selected slot would draw no measurement.
    slots_->ensureSelection();
    slots_->hideForeignUnits();
    // The diagram's font record is copied from the window font just loaded, so the options dialog
    // starts from it.
    d.mFont.name = font().family().toStdString();
    d.mFont.size = font().pointSize();
    d.mFont.bold = font().bold();
    d.mFont.italic = font().italic();
    setColourMargin();
    rewriteXEdit(false);
    rewriteXEdit(true);
    showAllCurvesDats();
    newPos();
    d.refreshX_();
    if (!hasTimeDiagram()) return;
    TDiagramm& z = DiaZpanel->diagram();
    // Time diagram defaults for a missing section: linear x 0..100 ms and y -1..1 FS, read from
    // the topic's "Z" section.
    tdiaset zs;
    zs.xlog = false;
    zs.diaUp = true;
    zs.xmin = 0;
    zs.xmax = 100;
    zs.ymin = -1;
    zs.ymax = 1;
    zs.Einh = "FS";
    zs.XEinheit = "ms";
    z.FsaveOfirst = true;
    z.LoadfromIni(*ini, std::string(topic) + "Z", &zs);
    // Both time curves are shown after loading and the menu item for choosing the visible curve is
    // hidden.
    visTdom = 3;
    timePanel_->action(TimePoint::VisibleCurve)->setVisible(false);
    // Units and a linear x scale are set again after loading, whatever the section held.
    for (auto& g : z.aYgroup)
        g.setEinh("FS");
    z.setxEinheit("ms");
    z.setxSkalalog(false);
    z.aline[0]->Fcvis = z.aline[1]->Fcvis = true;
    z.FsaveOfirst = true;
    z.refreshX_();
}

bool Tdiafrm::saveDia(const std::filesystem::path& file, std::string_view topic) {
    auto ini = IniDocument::open(file);
    SavetoIni(*ini, topic);
    diagr2d->SavetoIni(*ini, topic);
    // The time diagram is saved only while it is shown, under the topic with "Z" appended, as
    // loadDia reads it.
    if (hasTimeDiagram()) DiaZpanel->diagram().SavetoIni(*ini, std::string(topic) + "Z");
    if (ini->updateFile()) return true;
    notifier().error("Error writing Ini-File " + file.string());
    return false;
}

// ---- Output --------------------------------------------------------------------------------

bool Tdiafrm::SaveAsText(const std::string& Fname, char DiaType) {
    // 'F' or 'f' exports the frequency diagram and 'T' or 't' the time diagram; any other letter
    // opens and closes the file without writing curves. True means failure.
    TDiagramm* d = nullptr;
    if (DiaType == 'F' || DiaType == 'f') d = diagr2d;
    if (DiaType == 'T' || DiaType == 't') {
        d = timeDiagram();
        if (!d) return true; // no time diagram attached: nothing to export
    }
    TDIO io;
    io.openDIO(Fname, TDIO::kWrite);
    if (io.Error != TDIO::NoError) return true;
    if (d) d->saveasText(io);
    // Errors from writing and from closing both count as a failure.
    const bool failed = io.Error != TDIO::NoError;
    io.CloseDIO();
    return failed || io.Error != TDIO::NoError;
}

void Tdiafrm::EditCut() {
    // Copies only the plot's picture, without the legend column.
    if (QClipboard* c = QGuiApplication::clipboard()) c->setImage(freq_->picture());
}

QImage Tdiafrm::getFormImage() {
    // Grabs the whole window, legend and panels included.
    return grab().toImage();
}

} // namespace tonalyx
