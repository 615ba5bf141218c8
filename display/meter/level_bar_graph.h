// TLevelBarGraph: the narrow panel beside the frequency diagram with the left and right input
// level as two vertical bars, each a "normal" part and an "over" part above a threshold. The
// diagram writes its y scale into the meter's scale image while it paints (clearScale,
// drawScaleLabel, WriteScale), so in automatic mode the bars share the diagram's y range.
//
// GUI thread only: the measurement's analysis calls LevelLR from its own steps on that thread.
#pragma once

#include "display/diagram/level_scale.h"
#include "display/diagram/scale_ticks.h"
#include "measure/core/sinks.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tonalyx {

class IniDocument;

// One bar part: its place in the panel and its colour (0x00BBGGRR).
struct LevelBar {
    QRect rect;
    uint32_t brush = 0xF0FBFF;
};

class TLevelBarGraph : public QWidget, public LevelMeterSink, public LevelScaleWriter {
    Q_OBJECT
  public:
    // A range end of 666 in WriteScale leaves that end unchanged.
    static constexpr double kKeepRange = 666;
    static constexpr uint32_t kPanelColour = 0xF0FBFF;
    static constexpr int kBarWidth = 9;

    explicit TLevelBarGraph(QWidget* parent = nullptr);

    // Places the panel so that the bars end at the requested bottom edge: 10 pixels above
    // ATop, 20 pixels taller than AHeight.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void ResizeBars();

    void LevelLR(double L, double R) override;
    bool meterOn() const override { return fOnOff; }

    // Ignored while the meter is off; otherwise stored and that channel laid out.
    void SetLlevdB(double v);
    void SetRlevdB(double v);
    double LlevdB() const { return fLlevdB; }
    double RlevdB() const { return fRlevdB; }

    // In automatic mode the range end becomes v, otherwise the fixed end; both channels are laid
    // out again with their stored levels.
    void SetmaxLevdB(double v);
    void SetminLevdB(double v);
    double maxLevdB() const { return fmaxdB; }
    double minLevdB() const { return fmindB; }
    // Switching automatic mode off takes the fixed range at once.
    void SetminmaxAuto(bool v);
    bool minmaxAuto() const { return fminmaxAuto; }
    void SetoverLevdB(double v) { fOverLevdB = v; }
    double overLevdB() const { return fOverLevdB; }
    void SetOnOff(bool v) { fOnOff = v; }
    bool OnOff() const { return fOnOff; }
    // The bars take a new colour at their next level update.
    void SetColOver(uint32_t c);
    void SetColNormal(uint32_t c);
    uint32_t ColOver() const { return fOverCol; }
    uint32_t ColNormal() const { return fNormalCol; }

    // Empties both bars whatever the switch (the stored levels become -1000 dB).
    void emptyBars();

    // ---- The scale, written by the diagram while it paints.
    bool wantsScale() const override { return fOnOff && isVisible(); }
    // Fills the scale image with `backgroundColour` (0x00BBGGRR) made slightly darker.
    void clearScale(uint32_t backgroundColour) override;
    // One y label of the diagram, horizontally centred, at diagram row `row`.
    void drawScaleLabel(std::string_view text, int32_t row) override;
    // Ends a scale: in automatic mode the range follows the diagram (kKeepRange keeps an end),
    // and the scale is shown between the bars. Nothing while the meter is off or has no height.
    void WriteScale(double DiaFymax, double DiaFymin) override;
    const QImage& scaleImage() const { return BitMSca; }
    const QFont& scaleFont() const { return scaleFont_; }
    bool scaleShown() const { return scaleShown_; }

    // The settings the diagram window keeps for its meter ("LevelMeter.*" keys of `section`).
    // Loading coerces non-finite numbers and colours outside 24 bits to the defaults, and
    // switches automatic range on, as the window always runs it.
    void saveToIni(IniDocument& ini, std::string_view section) const;
    void loadFromIni(const IniDocument& ini, std::string_view section);

    const LevelBar& LbarNorm() const { return bars_[0]; }
    const LevelBar& LbarOver() const { return bars_[1]; }
    const LevelBar& RbarNorm() const { return bars_[2]; }
    const LevelBar& RbarOver() const { return bars_[3]; }
    QString leftHint() const { return hints_[0]; }
    QString rightHint() const { return hints_[1]; }

    int Fheight = 0;
    int Fwidth = 50;
    int fLevelBarWidth = 50;
    int fATstyle = 0;
    bool fhoriz = false;
    double ffixmaxdB = 0;
    double ffixmindB = -50;

  protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

  private:
    friend struct LevelMeterSettings;
    void layoutChannel(int channel, double v);
    void relayout();

    LevelBar bars_[4]; // left normal, left over, right normal, right over
    QString hints_[2];
    double fmindB = -140;
    double fmaxdB = 0;
    double fRlevdB = -50;
    double fLlevdB = -50;
    bool fOnOff = true;
    bool fminmaxAuto = true;
    double fOverLevdB = -10;
    uint32_t fOverCol = 0x0000FF;
    uint32_t fNormalCol = 0x008000;
    QImage BitMSca;
    QFont scaleFont_;
    bool scaleShown_ = false;
    // The diagram writes the same scale at every paint, so the image is drawn only when the
    // scale differs from the one it holds.
    void paintScale(const DrawnScale& scale);
    DrawnScale pendingScale_, drawnScale_;
    QFont drawnFont_;
    bool scalePending_ = false;
    bool scaleDrawn_ = false;
};

} // namespace tonalyx
