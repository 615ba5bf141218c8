// Tdiafrm: the program's one diagram window. It hosts the frequency diagram, a legend column of
// eight curve slots, the x range edits, the level meter beside the diagram and, above a
// horizontal splitter, a secondary panel (the time diagram of the current measurement, or a
// panel a measuring mode registers: loudspeaker parameters, oscilloscope).
//
// Measurements reach it only through the DiagramSink and SecondaryPanelSink seams. A hand-over
// is kept and drawn from the window's own posted event; the window answers it exactly once,
// also when the data were withdrawn in between (a mode switch freed the measurement), and never
// processes events itself.
//
// GUI thread only.
#pragma once

#include "display/diagram/diagram_widget.h"
#include "measure/analysis_params.h"
#include "measure/core/sinks.h"
#include "measure/core/step_chain.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;

namespace tonalyx {

class TLevelBarGraph;
class Tcorri;

// One channel's result as a measurement hands it over. The memories are borrowed; the window
// copies what it keeps.
struct tDiaCurveData {
    const Tsamplemem* y0fd_Val = nullptr; // frequency-domain values
    const Tsamplemem* y0fd_ph = nullptr;  // their phases
    const Tsamplemem* y0td_Val = nullptr; // time-domain signal
    enumYvalueTyp Ylogfdv = edBFS;
    edBModi YdbMode = dBMode_dbFS;
};

// A legend square: shows a slot's colour and group letter, starts drags and takes drops.
class LegendSquare final : public QLabel {
    Q_OBJECT
  public:
    LegendSquare(int32_t tag, QWidget* parent);
    int32_t tag() const { return tag_; }

  signals:
    // Mouse down; ctrlRight: exactly Ctrl with the right button.
    void pressed(int32_t tag, bool ctrlRight);
    void doubleClicked(int32_t tag);
    // Square `from` was dropped here; add: the left Ctrl key was held.
    void dropped(int32_t from, int32_t to, bool add);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    int32_t tag_;
    QPoint pressAt_;
};

// The bar between the secondary panel and the frequency diagram; dragging it moves it.
class SplitterBar final : public QFrame {
    Q_OBJECT
  public:
    explicit SplitterBar(QWidget* parent);
    bool draggable = true;
  signals:
    // New top wanted, in the parent's coordinates.
    void dragged(int y);

  protected:
    void mouseMoveEvent(QMouseEvent* e) override;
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
    void loadDia(const std::filesystem::path& file, std::string_view topic,
                 const tdiaset* ds) override;
    bool saveDia(const std::filesystem::path& file, std::string_view topic) override;
    void setUnit2selCurves(const std::string& Pstr1, const std::string& Pstr2) override;
    void setUnitContext(const UnitLabelContext& ctx) override { unitContext = ctx; }
    void setYUnitText(const std::string& unit) override;
    void setFFTpoints(int32_t fftp) override { FFTpoints = fftp; }
    void setSF(int32_t SF) override { Samplefreq = SF; }
    void setMarker(double x1, double y1, double x2, double y2, bool an1, bool an2) override;
    void setMarkerOn(bool an1, bool an2) override;
    void newcurves(int32_t anz) override;
    void setInputNames2CurveComments(const std::vector<std::string>& List) override;
    void setLcomment(const std::vector<std::string>& astr, int32_t si) override;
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
    void doCurveOperations(Tcurve& tline);
    struct HandOverCount {
        int received = 0, drawn = 0, withdrawn = 0;
    };
    const HandOverCount& handOverCount() const { return handOvers_; }
    // Hand-overs received and not yet drawn.
    size_t handOversWaiting() const { return queue_.size(); }

    // ---- Slots, legend, markers
    int getSF() const { return Samplefreq; }
    void shiftnewcurves(bool down);
    bool getselectedCurve(int32_t No, Tcurve*& Curve);
    void setText2selCurves(const std::string& s1, const std::string& s2);
    // Clears slot `slot`'s peak memory; false (nothing done) outside 0 .. 11.
    bool wmclearcurve(int32_t slot);
    void clearCurves(); // ButClearC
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
    enum class TimePoint {
        FFTbegin,
        DiagramBegin,
        DiagramEnd,
        EchoPoint,
        DiagramYmax,
        TriggerLevel,
        AroundIps,
        DiagramDefault,
        VisibleCurve
    };
    // Captions of the popup for the clicked point (x, y), then the menu opens (tests: null).
    void MouseClickOnDia(QPoint at);
    void timePointAction(TimePoint item);
    QMenu* timePopup() const { return PopMenuIpsFFT; }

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
    double* pTriggLevel = nullptr;
    double* pEcho_ms = nullptr;
    int32_t* pManFFTbegin_samp = nullptr;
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
    // A click on a legend square or label (the curve dialog opens here).
    std::function<void(int32_t slot)> OnCurveDialog;
    // The right button on the frequency diagram (the diagram settings dialog opens here).
    std::function<void()> OnDiagramProperties;
    // The right button on the time diagram (its colour dialog opens here).
    std::function<void()> OnTimeDiagramColours;
    // Ctrl-drop of square `from` on `to`: true to add (default: a question box).
    std::function<bool(int32_t from, int32_t to)> confirmAddCurves;

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void drawHandOver();
    void putDiaData(const TGdata& g);
    int32_t SplitterLimit(int32_t t) const;
    void setSplitter(int32_t top);
    void rewriteXEdit(bool isMax);
    void configureTimeDiagram(int32_t typ);
    void timeDefault();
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
    QMenu* PopMenuIpsFFT = nullptr;
    std::map<TimePoint, QAction*> timeActions_;
    QAction* Punkt11 = nullptr;

    std::deque<HandOver> queue_;
    StepChain draw_;
    HandOverCount handOvers_;
    // The time diagram's axis in ms, kept while the block length and rate stay.
    std::unique_ptr<Tsamplemem> timeAxis_;
    int32_t timeAxisRate_ = 0;
    std::array<uint32_t, 2> corColours_{};
    bool corsOpen_ = false;
    int32_t resultTextSize_ = 8;
    int32_t lang_ = 69;
};

} // namespace tonalyx
