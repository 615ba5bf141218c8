// Tdiafrm: the program's one diagram window. It hosts the frequency diagram, a legend column of
// eight curve slots, the x range edits, the level meter beside the diagram and, above a
// horizontal splitter, a secondary panel (the time diagram of the current measurement, or a
// panel a measuring mode registers: loudspeaker parameters, oscilloscope).
//
// The window composes units that know nothing of widgets or of each other: the hand-over queue
// (what a measurement hands over, drawn from the queue's own posted step and answered exactly
// once), the curve slots (display/curves/curve_slots.h) and the time panel with its point menu
// (display/diagram/time_panel.h, shared with the 3D window). Measurements reach it only through
// the DiagramSink and SecondaryPanelSink seams.
//
// GUI thread only.
#pragma once

#include "display/curves/curve_slots.h"
#include "display/diagram/diagram_widget.h"
#include "display/diagram/time_panel.h"
#include "display/diagram_window/hand_over_queue.h"
#include "display/diagram_window/legend_square.h"
#include "measure/analysis_params.h"
#include "measure/core/sinks.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QPushButton;
class QScrollBar;

namespace tonalyx {

class TLevelBarGraph;
class Tcorri;

// The diagram's own commands, for its right-click menu and the main window's menus. Owned by
// the window; each runs one of the window's functions below.
struct DiagramActions {
    QAction* diagramOptions = nullptr; // Tdiadlg
    QAction* curveDialog = nullptr;    // TCrvdia on the first selected slot
    QAction* saveCurve = nullptr;      // the first selected slot as "*.cur"
    QAction* saveAllCurves = nullptr;  // every legend slot with data, one file each
    QAction* loadCurves = nullptr;
    QAction* exportText = nullptr;
    QAction* exportPicture = nullptr; // BMP, JPG or PNG by the name's ending
    QAction* copy = nullptr;          // the diagram's picture to the clipboard
    QAction* print = nullptr;
    QAction* clearCurves = nullptr;
    QAction* undoClear = nullptr;
    QAction* analyzeCurve = nullptr; // TFoToolAnalyzeCurve
    QAction* timeColours = nullptr;  // TdiaCdlg of the time diagram
};

class Tdiafrm final : public QWidget, public DiagramSink, public SecondaryPanelSink {
    Q_OBJECT
  public:
    static constexpr int32_t kLegendSlots = 8;
    static constexpr int kMsgClearCurve = 1040; // wmclearcurve: lparam = slot
    static constexpr int32_t kPanelTagLow = 749;
    static constexpr int32_t kDetachedTag = 347;
    static constexpr int32_t kFreeOnDetachTag = 943;

    explicit Tdiafrm(QWidget* parent = nullptr);
    ~Tdiafrm() override;

    // ---- DiagramSink
    void PutDiaData(HandOver handOver) override;
    // Phases are shown by the value read-out (while its cursor is placed) and combined by the
    // complex curve operations.
    bool wantsPhases() const override;
    void loadDia(const std::filesystem::path& file, std::string_view topic,
                 const tdiaset* ds) override;
    bool saveDia(const std::filesystem::path& file, std::string_view topic) override;
    void setUnit2selCurves(const std::string& Pstr1, const std::string& Pstr2) override;
    void setUnitContext(const UnitLabelContext& ctx) override { unitContext = ctx; }
    void setYUnitText(const std::string& unit) override;
    void setXAxis(double xmin, double xmax, const std::string& unit) override;
    void setFFTpoints(int32_t fftp) override { FFTpoints = fftp; }
    void setSF(int32_t SF) override { Samplefreq = SF; }
    void setMarker(double x1, double y1, double x2, double y2, bool an1, bool an2) override;
    void setMarkerOn(bool an1, bool an2) override;
    void newcurves(int32_t anz) override;
    void setInputNames2CurveComments(const std::vector<std::string>& List) override;
    void setLcomment(const std::vector<std::string>& astr, int32_t si) override;
    void setCurveAxis(int32_t channel, double lo, double hi, bool log) override;
    void reset() override;
    void showWindow() override { show(); }
    void hideWindow() override { hide(); }

    // ---- SecondaryPanelSink
    void OpenSecundaryWindow(int32_t typ) override;
    bool hasTimeDiagram() const override;
    void setTimeRange_ms(double ms) override;
    void setFFTRangeLines_ms(double tFFTb) override;
    void setAroundIps_ms(double fftbg) override;

    // ---- Hand-over steps (public for the controller's own display paths and tests)
    // Distributes `anz` channel results over the selected, not special slots, the time signals
    // over an attached time diagram, recomputes the combined slots and repaints.
    void putCurvesNew(const tDiaCurveData* dc, int32_t anz, const Tsamplemem* xc, int32_t sfi,
                      bool Xlog);
    // Recomputes a combined slot (peak, sum, difference, product, quotient) from its operands.
    void doCurveOperations(Tcurve& tline) { slots_->doCurveOperations(tline); }
    const HandOverCount& handOverCount() const { return handOvers_.count(); }
    // Hand-overs received and not yet drawn.
    size_t handOversWaiting() const { return handOvers_.waiting(); }
    CurveSlots& curveSlots() { return *slots_; }

    // ---- Slots, legend, markers
    int getSF() const { return Samplefreq; }
    void shiftnewcurves(bool down);
    bool getselectedCurve(int32_t No, Tcurve*& Curve);
    void setText2selCurves(const std::string& s1, const std::string& s2);
    // Clears slot `slot`'s peak memory; false (nothing done) outside 0 .. 11.
    bool wmclearcurve(int32_t slot);
    // ButClearC: clears as the "on clear curves" options say; the state before can be restored
    // once with undoClearCurves.
    void clearCurves();
    bool undoClearCurves();
    bool canUndoClear() const { return clearedState_ != nullptr; }
    // Curves 6 and 7 show the input and output correction tables (Open), or are given back.
    void showCors(const Tcorri& OutCor, const Tcorri& Incor, bool Open);
    // Legend entry k from its curve.
    void showCurvesDats(int32_t k);
    void showAllCurvesDats();
    // What a legend press does: toggle with Ctrl + right button, else the curve dialog.
    void legendPressed(int32_t tag, bool ctrlRight);
    void toggleSelection(int32_t k);
    // Square k dropped on square t: a copy of k (keeping t's colour), or with add t + k.
    void dropCurve(int32_t k, int32_t t, bool add);

    // ---- x range edits and the time diagram
    // Applies the text typed into the xmin (or xmax) edit and rewrites the field.
    void xEditDone(bool isMax);
    void XminChanged(double v);
    void XmaxChanged(double v);
    void tdomXmin(double xmini);
    using TimePoint = tonalyx::TimePoint;
    // Captions of the popup for the clicked point (x, y), then the menu opens while the window
    // is visible.
    void MouseClickOnDia(QPoint at);
    void timePointAction(TimePoint item) { timePanel_->act(item); }
    QMenu* timePopup() const { return timePanel_->menu(); }
    // The measurement parameters the time diagram's menu picks (unbound: no pick).
    TimePicks& timePicks() { return timePanel_->picks; }

    // ---- Settings
    void LoadfromIni(const IniDocument& ini, std::string_view diapriv, const tdiaset* ds);
    void SavetoIni(IniDocument& ini, std::string_view diapriv) const;
    bool LoadfromIni(const std::string& Fname, std::string_view diapriv, const tdiaset* ds);
    bool SavetoIni(const std::string& Fname, std::string_view diapriv) const;

    // ---- Output. SaveAsText: 'F'/'f' the frequency diagram, 'T'/'t' the time diagram; false on
    // success, true when the file could not be written (or there is no such diagram).
    bool SaveAsText(const std::string& Fname, char DiaType);
    void EditCut(); // the frequency diagram's picture to the clipboard
    QImage getFormImage();

    // ---- Dialogs and the diagram's commands
    const DiagramActions& actions() const { return actions_; }
    // The right-click menu of the frequency diagram (the actions above).
    QMenu* diagramMenu() const { return diagramMenu_; }
    // The right-click menu of the time diagram.
    QMenu* timeDiagramMenu() const { return timeMenu_; }
    void openDiagramOptions();
    void openCurveDialog(int32_t slot);
    void openTimeColours();
    void openAnalyzeCurve();
    // The add-curves question for a Ctrl-drop of `from` on `to`.
    bool askAddCurves(int32_t from, int32_t to);
    // A curve file into `slot`: data and presentation, keeping the slot's colour and selection.
    bool loadCurveInto(const std::string& file, int32_t slot, std::string* error = nullptr);
    // Saves the first selected slot to `file`, or with `all` every legend slot with data to
    // "<file without .cur>_<slot + 1>.cur". False when a file could not be written.
    bool saveCurves(const std::string& file, bool all);
    // Loads files into slots: a name ending in "_<n>.cur" (n 1 … 8) goes back to slot n − 1, any
    // other into the selected slots in order. The number of curves loaded; the reasons of the
    // refused files go to *errors.
    int32_t loadCurves(const std::vector<std::string>& files, std::string* errors = nullptr);
    // The frequency diagram as a picture file (format from the ending); false when not written.
    bool exportPicture(const std::string& file);
    void printDiagram(QPrinter& printer);
    // Runs a modal dialog and gives its result; tests answer without showing it.
    std::function<int(QDialog&)> runDialog;
    // A file name for the title and filter ("" when cancelled); tests replace it.
    std::function<std::string(const QString& title, const QString& filter, bool save)> askFileName;
    // The analysis settings the curve tool copies (the main window sets them; unset: defaults).
    const cFFTdat* analysisFFT = nullptr;
    const cAnaPara* analysisPara = nullptr;
    // The program-wide sound-state colours the options dialog edits.
    uint32_t soundOnColour = 0xD0FF90, soundOffColour = 0xF0F0F0;
    // Shown over the diagram when a hand-over found no selected slot to write.
    QLabel* notice() const { return notice_; }

    // ---- Controller
    // This window has English texts only; the code is kept for the dialogs it opens.
    void setLang(int32_t code) { lang_ = code; }
    int32_t lang() const { return lang_; }
    // Measuring mode: the meter is hidden in the modes without levels (2, 3, 4, 9, 10).
    void setMMmode(uint16_t mode);
    // Registers the panel that OpenSecundaryWindow(typ) attaches for typ 8 or 9; the window
    // reparents it but does not own it.
    void setModePanel(int32_t typ, QWidget* panel);
    void setResultTextSize(int32_t size);
    int32_t ResultTextSize() const { return resultTextSize_; }
    void settoScreen();
    void newPos();

    TDiagramm& diagram() { return *diagr2d; }
    TDiagramm* timeDiagram();
    DiagramWidget* frequencyWidget() const { return freq_; }
    DiagramWidget* timeWidget() const { return DiaZpanel; }
    QWidget* secondaryPanel() const { return SecInfoPanel; }
    int32_t secondaryTag() const;
    TLevelBarGraph* levelMeter() const { return LevelMeter; }
    LegendSquare* legendSquare(int32_t k) const { return squares_[k]; }
    QLabel* legendLabel(int32_t k) const { return labels_[k]; }
    QLineEdit* xminEdit() const { return MaskEditXmin; }
    QLineEdit* xmaxEdit() const { return MaskEditXmax; }
    QScrollBar* curveScroller() const { return SBcurves; }
    QPushButton* clearButton() const { return ButClearC; }
    SplitterBar* splitter() const { return PaSplitter1; }

    int32_t Samplefreq = 44100;
    int32_t FFTpoints = 4096;
    double splitratio = 0.2;
    int32_t visTdom = 1;
    bool ConCCselections = false;
    bool ConCCcurves = true;
    uint16_t MMmode = 0;
    // Axis labels of the hand-over's units (the sweep's state decides some of them).
    UnitLabelContext unitContext;

    // A parameter was picked in the time diagram.
    std::function<void()> OnParaChange;
    // A hand-over of diagram form 3D: the 3D window takes its spectrum.
    std::function<void(const TGdata&)> OnData3D;
    // A click on a legend square or label (default: the curve dialog).
    std::function<void(int32_t slot)> OnCurveDialog;
    // The right button on the frequency diagram (default: the diagram menu).
    std::function<void()> OnDiagramProperties;
    // The right button on the time diagram (default: its menu with the colour dialog).
    std::function<void()> OnTimeDiagramColours;
    // Ctrl-drop of square `from` on `to`: true to add (default: the add-curves dialog).
    std::function<bool(int32_t from, int32_t to)> confirmAddCurves;

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void createActions();
    void showNotice(const QString& text);
    void afterSlotChange();
    void putDiaData(const TGdata& g, TGdata* exchange);
    void applyLegendEntry(int32_t k);
    int32_t SplitterLimit(int32_t t) const;
    void setSplitter(int32_t top);
    void rewriteXEdit(bool isMax);
    void configureTimeDiagram(int32_t typ);
    void showTimeCurves();
    void setColourMargin();

    DiagramWidget* freq_ = nullptr;
    TDiagramm* diagr2d = nullptr;
    DiagramWidget* DiaZpanel = nullptr; // the time diagram, hidden while detached
    QWidget* SecInfoPanel = nullptr;
    std::map<int32_t, QWidget*> modePanels_;
    std::array<LegendSquare*, kLegendSlots> squares_{};
    std::array<QLabel*, kLegendSlots> labels_{};
    QScrollBar* SBcurves = nullptr;
    QPushButton* ButClearC = nullptr;
    QLineEdit* MaskEditXmin = nullptr;
    QLineEdit* MaskEditXmax = nullptr;
    QLabel* Laxmin = nullptr;
    QLabel* Laxmax = nullptr;
    SplitterBar* PaSplitter1 = nullptr;
    TLevelBarGraph* LevelMeter = nullptr;
    TimePanel* timePanel_ = nullptr;

    HandOverQueue handOvers_;
    std::unique_ptr<CurveSlots> slots_; // over the frequency diagram's curves
    int32_t resultTextSize_ = 8;
    DiagramActions actions_;
    QMenu* diagramMenu_ = nullptr;
    QMenu* timeMenu_ = nullptr;
    QLabel* notice_ = nullptr;
    // The twelve curves as they were before the last "clear curves".
    std::unique_ptr<std::array<std::unique_ptr<Tcurve>, CurveSlots::kSlots>> clearedState_;
    int32_t lang_ = 69;
};

} // namespace tonalyx
