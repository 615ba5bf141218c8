// The level meter: bar geometry against the worked example, degenerate ranges, the range
// following the diagram, its settings, the dialog's typed numbers and Apply loop, screenshots.
#include "display/meter/level_bar_graph.h"
#include "display/meter/level_meter_dialog.h"
#include "platform/colour.h"
#include "platform/ini_store.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

using namespace tonalyx;

namespace {

// Plays the user: runs `act` from the event loop each time `dialog` is shown (inside exec).
class OnShow : public QObject {
  public:
    OnShow(QWidget* dialog, std::function<void()> act) : act_(std::move(act)) {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) QTimer::singleShot(0, this, act_);
        return false;
    }

  private:
    std::function<void()> act_;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A meter with bar height H = 200 (panel height 215) and the range mn .. mx, threshold ov.
void configure(TLevelBarGraph& m, double mn, double mx, double ov) {
    m.SetBounds(0, 10, 50, 195);
    m.SetmaxLevdB(mx);
    m.SetminLevdB(mn);
    m.SetoverLevdB(ov);
}

int bottomOf(const QRect& r, int panelHeight) {
    return panelHeight - r.top();
}

} // namespace

TEST(LevelMeter, BarsFollowTheLevelWithinTheRange) {
    test::guiApp();
    struct Case {
        const char* what;
        double mn, mx, ov, v;
        int normal, over;
        int overTopAboveBottom; // -1: not checked
    };
    const Case cases[] = {
        {"half way up the normal part", -100, 0, -10, -55, 85, 0, -1},
        {"normal part full at the threshold", -100, 0, -10, -10, 175, 0, -1},
        {"over part full at the top", -100, 0, -10, 0, 175, 15, 200},
        {"above the top stays full", -100, 0, -10, 12, 175, 15, 200},
        {"-1000 dB empties both", -100, 0, -10, -1000, 0, 0, -1},
        {"not a number empties both", -100, 0, -10, kNaN, 0, 0, -1},
        {"threshold above the range: no over part", -100, 0, 3, 0, 195, 0, -1},
        {"empty range", -50, -50, -10, -20, 0, 0, -1},
        {"threshold at the bottom", -100, 0, -100, -20, 0, 0, -1},
        {"threshold at the top", -100, 0, 0, 0, 195, 0, -1},
        {"threshold far above the range (a bad setting)", -100, 0, 1e300, 0, 0, 0, -1},
        {"range far beyond doubles", -1e308, 1e308, 0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLevelBarGraph m;
        configure(m, c.mn, c.mx, c.ov);
        m.LevelLR(c.v, c.v);
        ASSERT_EQ(m.Fheight, 215);
        EXPECT_EQ(m.LbarNorm().rect.height(), c.normal);
        EXPECT_EQ(m.LbarOver().rect.height(), c.over);
        EXPECT_EQ(m.RbarNorm().rect.height(), c.normal);
        EXPECT_EQ(m.RbarOver().rect.height(), c.over);
        if (c.overTopAboveBottom >= 0) {
            EXPECT_EQ(bottomOf(m.LbarOver().rect, m.Fheight), c.overTopAboveBottom);
        }
    }
    // The threshold above the range stretches the normal part beyond H: hn = round(103 / 100 x
    // 200) = 206, and -51.5 dB fills 48.5 / 103 of it, 97 pixels.
    TLevelBarGraph m;
    configure(m, -100, 0, 3);
    m.LevelLR(-51.5, -1000);
    EXPECT_EQ(m.LbarNorm().rect.height(), 97 - 5);
    EXPECT_EQ(m.RbarNorm().rect.height(), 0);
    EXPECT_EQ(m.LbarNorm().rect.x(), 2);
    EXPECT_EQ(m.RbarNorm().rect.x(), 50 - 14);
    EXPECT_EQ(m.leftHint(), "left(1) Ch. Level -51.5dBFS");
    EXPECT_EQ(m.rightHint(), "right(2) Ch. Level -1000.0dBFS");
}

TEST(LevelMeter, RangeFollowsTheDiagramUnlessFixedAndSwitchedOffIgnoresLevels) {
    test::guiApp();
    TLevelBarGraph m;
    configure(m, -100, 0, -10);
    m.LevelLR(-55, -10);
    m.WriteScale(TLevelBarGraph::kKeepRange, TLevelBarGraph::kKeepRange);
    EXPECT_EQ(m.maxLevdB(), 0);
    EXPECT_EQ(m.minLevdB(), -100);

    // The diagram's range relays the stored levels: -55 dB is now on the over part's scale.
    m.WriteScale(-20, -100);
    EXPECT_EQ(m.maxLevdB(), -20);
    EXPECT_EQ(m.minLevdB(), -100);
    // hn = round(90 / 80 x 200) = 225 > H: -55 dB fills 45 / 90 of it, 112.5 pixels, which
    // rounds to the even 112.
    EXPECT_EQ(m.LbarNorm().rect.height(), 112 - 5);
    EXPECT_EQ(m.RbarOver().rect.height(), 0);
    EXPECT_TRUE(m.scaleShown());
    EXPECT_EQ(m.scaleImage().size(), QSize(50 - 27, 215));

    // Fixed range: the diagram's values are ignored, the fixed ends taken.
    m.ffixmaxdB = -6;
    m.ffixmindB = -60;
    m.SetminmaxAuto(false);
    EXPECT_EQ(m.maxLevdB(), -6);
    EXPECT_EQ(m.minLevdB(), -60);
    m.SetmaxLevdB(-3);
    m.WriteScale(10, -200);
    EXPECT_EQ(m.maxLevdB(), -6);
    EXPECT_EQ(m.minLevdB(), -60);

    // Off: levels and scales are ignored, the bars keep their size.
    const int before = m.LbarNorm().rect.height();
    m.SetOnOff(false);
    m.SetminmaxAuto(true);
    m.LevelLR(0, 0);
    m.WriteScale(0, -10);
    EXPECT_EQ(m.LbarNorm().rect.height(), before);
    EXPECT_EQ(m.LlevdB(), -55);
    EXPECT_EQ(m.maxLevdB(), -6);

    // A panel too narrow for a scale keeps the range logic but shows none.
    TLevelBarGraph narrow;
    narrow.SetBounds(0, 10, 27, 100);
    narrow.WriteScale(-10, -90);
    EXPECT_EQ(narrow.maxLevdB(), -10);
    EXPECT_FALSE(narrow.scaleShown());
}

TEST(LevelMeter, TheDiagramsScaleIsDrawnWholeAfterEveryChangeOfSize) {
    test::guiApp();
    TLevelBarGraph m;
    configure(m, -100, 0, -10);
    LevelScaleWriter& scale = m;
    // The diagram writes the same scale at every paint; the image must hold it whatever came
    // between: a taller panel, resized by a write that is not the diagram's.
    const auto writeScale = [&] {
        scale.clearScale(0xE0E0E0);
        for (int row : {40, 120, 200})
            scale.drawScaleLabel("-10", row);
        scale.WriteScale(0, -100);
    };
    const QColor background = toQColor(0xD0D0D0); // 0xE0E0E0 made darker
    writeScale();
    EXPECT_EQ(m.scaleImage().pixelColor(1, m.scaleImage().height() - 1), background);
    m.SetBounds(0, 10, 50, 300);
    m.WriteScale(TLevelBarGraph::kKeepRange, TLevelBarGraph::kKeepRange);
    writeScale();
    ASSERT_EQ(m.scaleImage().height(), m.Fheight);
    ASSERT_GT(m.Fheight, 215);
    EXPECT_EQ(m.scaleImage().pixelColor(1, m.Fheight - 1), background);
    // Some label ink at each row of the scale.
    for (int row : {40, 120, 200}) {
        bool ink = false;
        for (int y = row - 19 - 6; y <= row - 19 + 6 && !ink; ++y)
            for (int x = 0; x < m.scaleImage().width() && !ink; ++x)
                ink = m.scaleImage().pixelColor(x, y).lightness() < 100;
        EXPECT_TRUE(ink) << row;
    }
}

TEST(LevelMeter, SettingsRoundTripAndBadValuesFallBack) {
    test::guiApp();
    TLevelBarGraph a;
    a.ffixmaxdB = -3;
    a.ffixmindB = -80.5;
    a.SetoverLevdB(-12.25);
    a.SetColOver(0x123456);
    a.SetColNormal(0x00FF00);
    a.SetOnOff(false);
    auto ini = IniDocument::fromText("");
    a.saveToIni(*ini, "diapriv");
    EXPECT_EQ(ini->readString("diapriv", "LevelMeter.ColMormal", ""), "65280");

    TLevelBarGraph b;
    b.SetminmaxAuto(false);
    b.loadFromIni(*ini, "diapriv");
    EXPECT_EQ(b.ffixmaxdB, -3);
    EXPECT_EQ(b.ffixmindB, -80.5);
    EXPECT_EQ(b.overLevdB(), -12.25);
    EXPECT_EQ(b.ColOver(), 0x123456u);
    EXPECT_EQ(b.ColNormal(), 0x00FF00u);
    EXPECT_FALSE(b.OnOff());
    EXPECT_TRUE(b.minmaxAuto()); // the window always runs on the diagram's range

    auto bad = IniDocument::fromText("[d]\nLevelMeter.overLevdB=nan\nLevelMeter.ColOver=-1\n"
                                     "LevelMeter.ColMormal=99999999\nLevelMeter.fixmaxdB=inf\n");
    TLevelBarGraph c;
    c.loadFromIni(*bad, "d");
    EXPECT_EQ(c.overLevdB(), -10);
    EXPECT_EQ(c.ColOver(), 0x0000FFu);
    EXPECT_EQ(c.ColNormal(), 0x008000u);
    EXPECT_EQ(c.ffixmaxdB, 0);
}

TEST(LevelMeterDialog, TypedNumbersColoursAndTheApplyLoop) {
    test::guiApp();
    TLevelMeterDialog d;
    EXPECT_EQ(d.doverLevdB, -6);
    struct Typed {
        const char* text;
        double expect;
    };
    // Each text typed after the previous one; text that is no number keeps the value.
    const Typed typed[] = {{" -12,5 ", -12.5}, {"abc", -12.5}, {"-3.25", -3.25},
                           {"", -3.25},        {"\t-7\t", -7}, {"-7dB", -7}};
    for (const Typed& t : typed) {
        d.EdOver->setText(QString::fromUtf8(t.text));
        EXPECT_EQ(d.doverLevdB, t.expect) << t.text;
    }

    // The range edits are hidden and enabled exactly when automatic range is off.
    EXPECT_FALSE(d.EdMax->isVisibleTo(&d));
    d.CBminmaxAuto->setChecked(false);
    EXPECT_TRUE(d.EdMax->isEnabled());
    d.CBminmaxAuto->setChecked(true);
    EXPECT_FALSE(d.EdMin->isEnabled());

    TLevelBarGraph meter;
    configure(meter, -100, 0, -10);
    meter.LevelLR(-20, -20);
    ASSERT_GT(meter.LbarNorm().rect.height(), 0);

    // Apply shows the dialog again; a colour is picked in the second showing, then OK.
    int showings = 0;
    d.pickColour = [](uint32_t, QWidget*) { return std::optional<uint32_t>(0xAABBCC); };
    auto user = std::make_unique<OnShow>(&d, [&] {
        ++showings;
        if (showings == 1) {
            d.EdOver->setText(" -12,5 ");
            d.ButApply->click();
        } else {
            d.ButNormalCol->click();
            d.CBonOff->setChecked(false);
            d.ButOK->click();
        }
    });
    EXPECT_EQ(editLevelMeter(meter, d), QDialog::Accepted);
    user.reset();
    EXPECT_EQ(showings, 2);
    EXPECT_EQ(meter.overLevdB(), -12.5);
    EXPECT_EQ(meter.ColNormal(), 0xAABBCCu);
    EXPECT_FALSE(meter.OnOff());
    // Switched off: both bars emptied.
    EXPECT_EQ(meter.LbarNorm().rect.height(), 0);
    EXPECT_EQ(meter.RbarNorm().rect.height(), 0);

    // Cancel changes nothing; a cancelled colour picker neither.
    d.pickColour = [](uint32_t, QWidget*) { return std::optional<uint32_t>(); };
    OnShow canceller(&d, [&] {
        d.ButOverCol->click();
        d.EdOver->setText("-1");
        d.ButCancel->click();
    });
    EXPECT_EQ(editLevelMeter(meter, d), QDialog::Rejected);
    EXPECT_EQ(meter.overLevdB(), -12.5);
    EXPECT_EQ(meter.ColOver(), 0x0000FFu);

    d.setLang(68);
    EXPECT_EQ(d.CBonOff->text(), "Pegelanzeige ein");
    d.setLang(69);
    EXPECT_EQ(d.ButApply->text(), "&Apply");
}

TEST(LevelMeter, Screenshots) {
    test::guiApp();
    QWidget host;
    host.resize(90, 340);
    host.setAutoFillBackground(true);
    TLevelBarGraph m(&host);
    m.SetBounds(20, 20, 56, 300);
    m.show();
    // The scale as the diagram writes it while painting: 0 .. -100 dB every 20 dB, each label
    // at the row of its level (+ 19, which the meter takes off again).
    host.show();
    LevelScaleWriter& scale = m;
    ASSERT_TRUE(scale.wantsScale());
    m.WriteScale(0, -100);
    m.SetoverLevdB(-10);
    scale.clearScale(0xE0E0E0);
    const int H = m.Fheight - 15;
    for (int dB = 0; dB >= -100; dB -= 20) {
        const int row = m.Fheight - 5 - int(std::lround((dB + 100) / 100.0 * H));
        scale.drawScaleLabel(std::to_string(dB), row + 19);
    }
    scale.WriteScale(0, -100);
    m.LevelLR(-30, -4);
    QImage shot = host.grab().toImage();
    QDir().mkpath(TONALYX_BINARY_DIR "/screens");
    EXPECT_TRUE(shot.save(TONALYX_BINARY_DIR "/screens/level_meter.png"));

    // Probe the bars at their computed places: left normal green, right over red.
    const QPoint origin = m.pos();
    const QRect ln = m.LbarNorm().rect.translated(origin);
    const QRect ro = m.RbarOver().rect.translated(origin);
    ASSERT_GT(ro.height(), 0);
    EXPECT_EQ(shot.pixelColor(ln.center()), toQColor(0x008000));
    EXPECT_EQ(shot.pixelColor(ro.center()), toQColor(0x0000FF));
    EXPECT_EQ(m.LbarOver().rect.height(), 0);
    // Some label ink lies between the bars.
    bool ink = false;
    for (int y = origin.y(); y < origin.y() + m.height() && !ink; ++y)
        for (int x = origin.x() + 14; x < origin.x() + 56 - 16 && !ink; ++x)
            ink = shot.pixelColor(x, y).lightness() < 100;
    EXPECT_TRUE(ink);

    TLevelMeterDialog d;
    d.takeFrom(m);
    d.show();
    QImage dlg = d.grab().toImage();
    EXPECT_TRUE(dlg.save(TONALYX_BINARY_DIR "/screens/level_meter_dialog.png"));
    EXPECT_EQ(d.EdOver->text(), "-10");
}
