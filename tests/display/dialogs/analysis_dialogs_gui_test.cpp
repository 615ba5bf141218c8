// The analysis dialog and the wow-and-flutter setup: loading settings, the harmonic boxes, the
// validation of the typed fields in both languages, what OK, Apply and the setup write back,
// and screenshots for review.
#include "display/dialogs/analysis_dialog.h"
#include "measure/analysis/weighting.h"
#include "platform/notifier.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cmath>

using namespace tonalyx;

namespace {

// Each test gets a capturing notifier, so dialog messages land in captured.notices instead of
// being shown; TearDown puts the previous notifier back. ap is the baseline every test loads: a 20
// to 20000 band, Hx 0x7, A weighting, fFundlow 0.01 and level measurement on.
struct Fixture : ::testing::Test {
    void SetUp() override {
        test::guiApp();
        previous = setNotifier(&captured);
        ap.lfvon = 20;
        ap.lfbis = 20000;
        // Going by the expectations below, bit 0 follows CBnoise and bit i+1 follows CBh[i], so
        // 0x7 checks CBh[0] and CBh[1] but not CBh[2].
        ap.Hx = 0x7;
        ap.filter = "A Weighting";
        ap.fFundlow = 0.01f;
        ap.bLevelmess = true;
    }
    void TearDown() override { setNotifier(previous); }
    // adjustSize comes before grab so the picture shows the dialog at its full laid-out size; the
    // width check catches an empty or collapsed grab.
    void save(QWidget& w, const char* file) {
        w.adjustSize();
        const QImage shot = w.grab().toImage();
        QDir().mkpath(TONALYX_BINARY_DIR "/screens");
        EXPECT_TRUE(shot.save(QString(TONALYX_BINARY_DIR "/screens/") + file));
        EXPECT_GT(shot.width(), 200);
    }
    CapturingNotifier captured;
    Notifier* previous = nullptr;
    cAnaPara ap;
};

TEST_F(Fixture, LoadsTheSettingsAndKeepsTheHarmonicBits) {
    TAnaly dlg;
    dlg.SetDlgData(ap, 1);
    EXPECT_EQ(dlg.EdFreqLow->text(), "20");
    EXPECT_EQ(dlg.CBanaFilter->currentText(), "A Weighting");
    // -40.0 is fFundlow 0.01 shown in dB (20·log10 0.01 = -40); takeFields converts it back, so
    // the "0" typed further down stores 1.0.
    EXPECT_EQ(dlg.Edschwellwert->text(), "-40.0");
    EXPECT_TRUE(dlg.CBh[0]->isChecked() && dlg.CBh[1]->isChecked() && !dlg.CBh[2]->isChecked());
    EXPECT_FALSE(dlg.CBthd->isChecked());
    EXPECT_FALSE(dlg.EdFundManuel->isEnabled());
    // Clearing bit 2 of 0x7 leaves 0x3.
    dlg.CBh[1]->click(); // H3 off
    EXPECT_EQ(dlg.dANAdata.Hx, 0x3);
    // THD sets all nine bits, 0x1FF, which reaches CBh[7] on bit 8.
    dlg.CBthd->click(); // every harmonic on
    EXPECT_EQ(dlg.dANAdata.Hx, 0x1FF);
    EXPECT_TRUE(dlg.CBh[7]->isChecked());
    // The noise box clears bit 0: 0x1FF becomes 0x1FE.
    dlg.CBnoise->click();
    EXPECT_EQ(dlg.dANAdata.Hx, 0x1FE);
    // Modes without result texts and the impulse modes: groups and harmonics disabled.
    dlg.SetDlgData(ap, 4);
    EXPECT_FALSE(dlg.CBh[0]->isEnabled());
    EXPECT_FALSE(dlg.EdFreqLow->isEnabled());
    EXPECT_TRUE(dlg.GBresultText->isEnabled());
    dlg.SetDlgData(ap, 3);
    EXPECT_FALSE(dlg.GBmeasText->isEnabled());
}

TEST_F(Fixture, TypedFieldsAreValidatedInOrderInBothLanguages) {
    struct Case {
        const char *low, *high, *fund, *threshold, *english, *german;
    };
    // Each case spoils exactly one field, with all fields before it valid, so the single expected
    // notice shows both the check order and each rule: "2e4" and "1000.5" fail, and so does a
    // threshold of "0.5" although "0" passes.
    const Case cases[] = {
        {"x", "20000", "1000", "-40", "Frequency low not correct", "Frequenz low nicht korrekt"},
        {"20", "2e4", "1000", "-40", "Frequency high not correct", "Frequenz high nicht korrekt"},
        {"500", "500", "1000", "-40", "Frequency high must be greater than low value",
         "Frequenz high sollte größer low sein"},
        {"20", "20000", "1000.5", "-40", "Fundamental not correct", "Grundfrequenz nicht korrekt"},
        {"20", "20000", "1000", "0.5", "Treshhold Value not correct",
         "Pegel Schwellwert nicht korrekt"},
        {"20", "20000", "1000", "dB", "Treshhold Value not correct",
         "Pegel Schwellwert nicht korrekt"},
    };
    // 69 selects the English texts and 68 the German ones, as the expectation on the notice text
    // shows.
    for (int lang : {69, 68}) {
        for (const Case& c : cases) {
            TAnaly dlg;
            dlg.setLang(lang);
            dlg.SetDlgData(ap, 1);
            dlg.EdFreqLow->setText(c.low);
            dlg.EdFreqHigh->setText(c.high);
            dlg.EdFundManuel->setText(c.fund);
            dlg.Edschwellwert->setText(c.threshold);
            captured.notices.clear();
            EXPECT_FALSE(dlg.takeFields());
            ASSERT_EQ(captured.notices.size(), 1u);
            EXPECT_EQ(captured.notices[0].text, lang == 69 ? c.english : c.german);
            // lfvon keeps ap's 20, so a refused take does not store the low frequency.
            EXPECT_EQ(dlg.dANAdata.lfvon, 20); // nothing stored
        }
    }
    TAnaly dlg;
    dlg.SetDlgData(ap, 1);
    // The spaces around the number are accepted and give 100.
    dlg.EdFreqLow->setText(" 100 ");
    dlg.Edschwellwert->setText("0");
    dlg.CBfindfund->setChecked(false);
    dlg.EdFundManuel->setText("997");
    // Index 13 of the weighting list is the "DEEMPH 75" filter.
    dlg.CBanaFilter->setCurrentIndex(13);
    captured.notices.clear();
    ASSERT_TRUE(dlg.takeFields());
    EXPECT_TRUE(captured.notices.empty());
    EXPECT_EQ(dlg.dANAdata.lfvon, 100);
    EXPECT_EQ(dlg.dANAdata.fFundlow, 1.0f);
    EXPECT_FALSE(dlg.dANAdata.bFundAuto);
    EXPECT_EQ(dlg.dANAdata.fresultFundamental, 997.0f);
    EXPECT_EQ(dlg.dANAdata.filter, "DEEMPH 75");
}

TEST_F(Fixture, ApplyEndsWithFourAndTheSetupWritesBack) {
    TAnaly dlg;
    dlg.SetDlgData(ap, 1);
    // The hook stands in for the modal setup run. It checks the DIN default, picks JIS, 3 kHz,
    // flutter and no band-pass, accepts, and returns the dialog's result.
    dlg.runWowFlutterSetup = [](TFoWuFDlg& w) {
        EXPECT_TRUE(w.RbDin->isChecked());
        w.RbJis->setChecked(true);
        w.Rb3k->setChecked(true);
        w.RbFlutter->setChecked(true);
        w.CBbandpass->setChecked(false);
        w.accept();
        return w.result();
    };
    dlg.ButSetupWuF->click();
    EXPECT_EQ(dlg.dANAdata.WuFeFilter, eJIS);
    EXPECT_EQ(dlg.dANAdata.WuFFilter, "JIS");
    EXPECT_EQ(dlg.dANAdata.WuFfreq, e3khz);
    EXPECT_EQ(dlg.dANAdata.WuFmode, eFlutter);
    EXPECT_FALSE(dlg.dANAdata.WuFBP);
    dlg.chooseUserFile = [] { return std::string("/tmp/curve.cor"); };
    dlg.CBanaFilter->setCurrentIndex(WeightingCount - 1);
    // setCurrentIndex does not emit activated, so the signal is sent by hand to reach the
    // user-file chooser that the hook replaces.
    emit dlg.CBanaFilter->activated(WeightingCount - 1);
    EXPECT_EQ(dlg.dANAdata.UserFname, "/tmp/curve.cor");
    dlg.show();
    // The Apply button ends the dialog with result 4, and the last weighting entry is stored as
    // "USER".
    dlg.BBretry->click();
    EXPECT_EQ(dlg.result(), 4);
    EXPECT_EQ(dlg.dANAdata.filter, "USER");
}

TEST_F(Fixture, Screenshots) {
    for (int lang : {69, 68}) {
        TAnaly dlg;
        dlg.setLang(lang);
        dlg.SetDlgData(ap, 1);
        save(dlg, lang == 69 ? "analysis_dialog_en.png" : "analysis_dialog_de.png");
    }
    TFoWuFDlg w;
    w.setDlgData(ap);
    save(w, "wow_flutter_dialog.png");
}

} // namespace
