// The 3D window: the time-signal diagram above, the waterfall below, a splitter bar between
// them. It is the measurements' 3D sink and hosts the two settings windows.
#pragma once

#include "display/diagram/time_panel.h"
#include "display/view3d/view3d_dialogs.h"
#include "display/view3d/waterfall.h"
#include "measure/core/sinks.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QAction;

namespace tonalyx {

class DiagramWidget;
class QImageCanvas;
class TDiagramm;
class TGdata;

// The waterfall on screen: shows the panel's bitmap and forwards mouse presses.
class View3DWidget final : public QWidget {
    Q_OBJECT
  public:
    explicit View3DWidget(QWidget* parent = nullptr);
    ~View3DWidget() override;
    T3Ddiagr& view() { return *view_; }
    QImage picture() const;

    // The value cursor: a left click puts it on the nearest drawn point, Left/Right step it bin
    // by bin along its spectrum, Up/Down from spectrum to spectrum, Escape removes it.
    std::optional<T3Ddiagr::Pick> valueCursor() const { return cursor_; }
    void setValueCursor(std::optional<T3Ddiagr::Pick> p);
    // The lines the read-out shows (empty without a cursor).
    std::vector<std::string> cursorReadout() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    std::unique_ptr<T3Ddiagr> view_;
    QImageCanvas* canvas_ = nullptr; // owned by view_
    std::optional<T3Ddiagr::Pick> cursor_;
};

class TChild3D final : public QWidget, public View3DSink {
    Q_OBJECT
  public:
    static constexpr int32_t kSplitterHeight = 6;

    // viewTool: the view tool window (created before this window, not owned); may be null.
    explicit TChild3D(Tview3dset* viewTool = nullptr, QWidget* parent = nullptr);
    ~TChild3D() override;

    void switch3D();
    void PushDatas(const Tsamplemem* sd3D, const Tsamplemem* sdZ, double TimeStamp, double fftp,
                   double sfi);
    // A diagram-window hand-over of diagram form 3D: channel 0's spectrum and time signal with
    // the block's time stamp, then both panels repaint.
    void takeHandOver(const TGdata& g);
    void PaintNew3D();
    void paintDia();
    int32_t setFFTpoints(int32_t fftp);
    int32_t getSF() const { return Samplefreq; }
    void setSF(int32_t SF) { Samplefreq = SF; }
    int32_t getZBands() const;
    void Clear3DDia();
    void setreverseDir();
    void setNormalDir();
    void FFTLines(double t);
    void setAroundIps_ms(double fftbg);
    void tdomXmin(double xmini);
    void setDlgVals(const td& d);
    void setDlgValsS(const tds& d);
    bool LoadFromIni(const std::filesystem::path& Fname, std::string_view diapriv);
    bool SavetoIni(const std::filesystem::path& Fname, std::string_view diapriv);
    void LoadDia(const std::filesystem::path& Fname, std::string_view Topic);
    bool SaveDia(const std::filesystem::path& Fname, std::string_view Topic);
    void SetOnParaChange(std::function<void()> handler) {
        timePanel_->onChanged = std::move(handler);
    }
    int32_t SplitterLimit3D(int32_t a) const;

    // Event handlers.
    void DiagraDlg1Click();
    // Left click in the time diagram at widget pixel (x, y): the point menu. Returns false
    // (no menu) outside the plot area. With exec false the menu is prepared but not opened.
    bool TimePointPopup(int32_t x, int32_t y, bool exec = true);
    void ZdiaColordlg();
    // Runs popup item `item` (1 .. 8) for the diagram's cursor point.
    void popupItem(int32_t item);
    // The measurement parameters the point menu picks (unbound: no pick).
    TimePicks& timePicks() { return timePanel_->picks; }
    // Copies the view and the stored views into the view tool.
    void fillViewTool(Tview3dset& tool) const;

    // View3DSink.
    void loadSettings(const std::filesystem::path& file, std::string_view topic) override;
    bool saveSettings(const std::filesystem::path& file, std::string_view topic) override;
    void setSampling(int32_t samplesFFT, int32_t rate) override;
    void prepare() override;
    void hideView() override;
    int32_t bandCount() const override { return getZBands(); }
    void setCaption(const std::string& text) override;
    void setStampsAfterImpulse(bool on) override;

    T3Ddiagr* diagr3D() { return view_ ? &view_->view() : nullptr; }
    View3DWidget* viewWidget() { return view_; }
    TDiagramm* diagrammZ();
    DiagramWidget* timeWidget() { return time_; }
    QWidget* splitter() { return PaSplitter1; }
    QMenu* popup() { return timePanel_->menu(); }
    Tview3dset* viewTool() { return viewTool_; }

    int32_t Samplefreq = 44100;
    int32_t FFTpoints = 4096;
    int32_t FFTwin = 0;
    bool tfromAuto = true;
    int32_t vBaDisp = 0, bBaDisp = 31;
    double tfrom = 0, beginW = 0, tstep = 1 / 44.1;
    double x1flu = 0.47, y1flu = -0.12, z1flu = 0, x1bet = 5, y1bet = 16, z1bet = 17.1;
    double x2flu = 0.4, y2flu = 0, z2flu = 0, x2bet = 4, y2bet = 16, z2bet = 18;
    bool zreverse = false;
    bool OpenGldesi = false, makeOpenGL = false;
    double splitratio = 0.25;
    // Opens the program's diagram colour dialog for the time diagram, when one is installed.
    std::function<void(TDiagramm&)> onTimeColours;

  protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void relayout();

    TimePanel* timePanel_ = nullptr;
    QWidget* PaSplitter1 = nullptr;
    View3DWidget* view_ = nullptr;
    DiagramWidget* time_ = nullptr;
    Tview3dset* viewTool_ = nullptr;
    bool created_ = false;
};

} // namespace tonalyx
