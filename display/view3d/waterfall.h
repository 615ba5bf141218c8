// The waterfall: the most recent spectra of the 3D FFT in a data cube, drawn in perspective with
// frequency across, level upwards and time into the depth, as wires, areas down to the floor or
// ribbons joined to the neighbouring spectrum.
#pragma once

#include "display/view3d/world3d.h"
#include "dsp/samplemem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx {

class IniDocument;

class T3Ddiagr : public T3dworld {
  public:
    static constexpr int32_t kMaxBands = 64;
    // The cube holds at most this many points per spectrum; longer spectra are reduced to
    // their peak per group of neighbouring bins (64 bands x 65536 x 8 bytes = 32 MiB at most).
    static constexpr int32_t kMaxSteps = 65536;
    static constexpr double kEmpty = -3.4e38;
    static constexpr double kNoAutoMax = -100000;
    static constexpr int32_t kLogTableSize = 58;

    // The program-wide margin colour: the walls start with it and a loaded background takes it.
    static uint32_t MarginColour;

    explicit T3Ddiagr(std::unique_ptr<DiagramCanvas> canvas);
    ~T3Ddiagr() override;

    // One spectrum, newest first; returns the number of points entered.
    int32_t Set3D_DiadataComplete(const Tsamplemem& sd, double TimeStamp);
    void setXvals(double breal, int32_t i);
    void ClearDats();

    void setpoints(PointBuffer& buffer, int32_t pois) { _3Dsetpoints(buffer, pois); }
    void setpointxyz(PointBuffer& buffer, double x0, double y0, double z0, int32_t ind);
    void drawpoints(PointBuffer& buffer, int32_t Flaeche, uint32_t cl) {
        _3Ddrawpoints(buffer, Flaeche, cl);
    }

    double xv2xw(double x) const;
    double yv2yw(double y) const { // inline: a paint takes a million of them
        y = std::clamp(y, std::min(FYmin, FYmax), std::max(FYmin, FYmax));
        const double r = (y - FYmin) / (FYmax - FYmin);
        return std::isfinite(r) ? r : 0;
    }
    double zv2zw(double z) const;

    // Paints into the bitmap; OnPainted tells the hosting widget to show it.
    virtual void PaintNew3D();
    void Resize(int32_t w, int32_t h) override;
    void Paintit(DiagramCanvas& Btm) override;

    static double makSkal(double teili);
    int32_t GetLogTextAnf() const;
    static std::string GetLogText(int32_t i);
    static double GetLogScal(int32_t i);
    void setTextAnzZ();
    DiaFont setlogoFont();
    double getXaxisAngle() const;
    static double checkYAxis(int32_t yaxisM, const Tsamplemem& sd, const Tsamplemem& xc);

    void LoadFromIni(const IniDocument& fini, std::string_view Topic);
    void SavetoIni(IniDocument& fini, std::string_view Topic) const;

    void DiaMouseDown(bool leftButton);

    // The value cursor: one drawn point of one spectrum, as painted (slice s is the paint's
    // depth row, bin the index on the frequency axis).
    struct Pick {
        int32_t slice = -1, bin = -1;
        friend bool operator==(const Pick&, const Pick&) = default;
    };
    // The drawn point nearest to pixel (x, y) within maxDist pixels; none without data there.
    std::optional<Pick> pickAt(int32_t x, int32_t y, int32_t maxDist = 40) const;
    // The pick moved by dBin bins along its spectrum and dSlice spectra into the depth, held
    // inside the drawn range.
    Pick stepPick(Pick p, int32_t dBin, int32_t dSlice) const;
    // Where the pick is drawn; its frequency, its spectrum's time stamp and its level on the
    // level axis.
    DiaPoint pickPixel(const Pick& p) const;
    double pickFrequency(const Pick& p) const;
    double pickTime(const Pick& p) const;
    double pickLevel(const Pick& p) const;
    // "f 1.000 kHz", "t 250.0 ms", "L -20.30 dB", "age 50.0 ms" (behind the newest spectrum).
    std::vector<std::string> pickReadout(const Pick& p) const;

    // Properties.
    double Xmin() const { return FXmin; }
    double Xmax() const { return FXmax; }
    double Ymin() const { return FYmin; }
    double Ymax() const { return FYmax; }
    double Zmin() const { return FZmin; }
    double Zmax() const { return FZmax; }
    void setXmin(double v);
    void setXmax(double v);
    void setYmin(double v);
    void setYmax(double v);
    void setZmin(double v);
    void setZmax(double v);
    int32_t Zbands() const { return FZbands; }
    // 2 .. 63 bands; other values are refused (false).
    bool setZbands(int32_t v);
    int32_t xSteps() const { return FxSteps; }
    void setxSteps(int32_t xs);
    int32_t aktBand() const { return BandIdx; }
    const Tsamplemem& xaxis() const { return *xaxis_; }
    const double* band(int32_t k) const { return pcube.data() + static_cast<size_t>(k) * FxSteps; }
    double timeStamp(int32_t k) const { return tstamp[static_cast<size_t>(k)]; }

    // Fields (named as in the settings and dialogs).
    double logSko = 1, pixPfreq = 1;
    int32_t texthigh = 13;
    bool isOpenGL = false;
    double zf = 1, z0 = 0, xf = 1, xo = 0, yf = 1, yo = 0;
    double YmaxAutomerk = kNoAutoMax;
    int32_t Fflaeche = 1;
    bool Fzttreverse = false, Fzdiareverse = false;
    // The stamps are ms after an impulse, not clock times: the z labels say so.
    bool stampsAfterImpulse = false;
    bool FxLog = true;
    double FySkalDiff = 10, FzSkalDiff = 10;
    int32_t FyaxisMode = 0;
    int32_t FDfilter = 0;
    int32_t NormTextSize = 8, yztextanz = 2;
    std::string LogoStr;
    std::string FzStr = "ms", FyStr = "dB", FxStr = "Hz";
    uint32_t FBackCol = 0xFFFFFF, FgridCol = 0x808080, FLineCol = 0x0000FF, FFlaeCol = 0x00FFFF;
    uint32_t FTextCol = 0x000000, FDiaBGCol = 0xC0DCC0;
    bool Fbeschrift = true;
    bool FYmaxAuto = true;
    double YdynOffs = 0;
    char DecimalSeparator = '.';

    std::function<void()> OnLeftMouseButClick, OnRightMouseButClick;
    std::function<void()> OnPainted;

  private:
    friend struct WaterfallSettings;
    void allocate();
    void recomputeNorm();
    // The spectrum as it enters the cube: reduced to FxSteps points by peak, then smoothed.
    const Tsamplemem& prepare(const Tsamplemem& sd);
    void paintGrid();
    void paintLabels();
    void paintSpectra();
    // The bins inside the x range, as the paint draws them (first > last: none).
    void drawnBins(int32_t& first, int32_t& last) const;
    int32_t bandOfSlice(int32_t s) const { return Fzdiareverse ? s : FZbands - 1 - s; }

    std::vector<double> pcube;
    std::unique_ptr<Tsamplemem> xaxis_;
    std::unique_ptr<Tsamplemem> scratch_;
    std::array<double, kMaxBands> tstamp{};
    int32_t BandIdx = 0;
    double FXmin = 20, FXmax = 2000, FYmin = -80, FYmax = 0, FZmin = 0, FZmax = 60;
    int32_t FZbands = 16;
    int32_t FxSteps = 1024;
    PointBuffer buf_;
    std::vector<double> xw_; // normalised frequency axis of the current paint
    std::vector<double> yw_; // normalised levels of one band
    // Pixels of a ribbon's near and far edge; the far edge is the next ribbon's near edge.
    std::vector<DiaPoint> edgeNear_, edgeFar_;
};

} // namespace tonalyx
