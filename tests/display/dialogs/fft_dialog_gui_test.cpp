// The FFT settings dialog: what its option word offers, the length it accepts, the stepping of
// the waterfall and the cascade of the second-curve choices.
#include "display/dialogs/fft_dialog.h"

#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace tonalyx;

namespace {

// Each case loads the same dialog with one option word and checks which controls it shows or
// enables. The dialog is hidden at the end of each pass, so the next pass's visibility checks
// reflect only the next load.
TEST(TFFT2ddia, TheOptionWordChoosesTheControls) {
    test::guiApp();
    TFFT2ddia d;
    struct Case {
        uint16_t options;
        bool stepping, nextCurve, reference, phase, windowEnabled;
    } cases[] = {
        {0x000, false, false, false, false, false},
        {0x082, false, true, false, false, true},
        {0x39D, true, false, true, false, true},
        {0x7FE, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        d.load(cFFTdat(), 48000, c.options);
        // The dialog must be shown before the checks, because QWidget::isVisible is false for
        // every child of a hidden window, whatever the option word says.
        d.activate();
        d.show();
        EXPECT_EQ(d.ButStepUp->isVisible(), c.stepping) << std::hex << c.options;
        EXPECT_EQ(d.CBnextcurve->isVisible(), c.nextCurve) << std::hex << c.options;
        EXPECT_EQ(d.CBref->isVisible(), c.reference) << std::hex << c.options;
        EXPECT_EQ(d.CB2isGD->isVisible(), c.phase) << std::hex << c.options;
        EXPECT_EQ(d.CBfftwin->isEnabled(), c.windowEnabled) << std::hex << c.options;
        EXPECT_TRUE(d.CBfftpoints->isVisible());
        // The help topic follows the stepping controls: 43 when they are shown, 41 when they are
        // not.
        EXPECT_EQ(d.helpTopic(), c.stepping ? 43 : 41);
        d.hide();
    }
    test::saveScreen(d, QStringLiteral("fft_dialog.png"));
}

TEST(TFFT2ddia, LengthResolutionAndStepping) {
    test::guiApp();
    TFFT2ddia d;
    cFFTdat f;
    f.SamplesFFT = 8000000;
    d.load(f, 48000, 0x39D);
    d.activate();
    // The stored length of 8000000 is not offered, so the list comes up at 4194304.
    EXPECT_EQ(d.CBfftpoints->currentText(), QStringLiteral("4194304"));
    d.CBfftpoints->setEditText(QStringLiteral("4096"));
    // 48000 / 4096 = 11.71875 Hz, which the label prints with two decimals.
    EXPECT_EQ(d.LaResolution->text(), QStringLiteral("Resolution: 11.72 Hz"));
    // Only the lengths of the list.
    for (const char* odd : {"5000", "32", "8388608", "12x"}) {
        d.CBfftpoints->setEditText(QString::fromLatin1(odd));
        EXPECT_EQ(d.samplesFFT, 4096) << odd;
    }
    // One step up from the loaded stepping gives one sample period in ms: 1000 / 48000 ≈ 0.0208,
    // shown as 0.021. Two steps down leave it there, so one sample period is the floor.
    d.ButStepUp->click();
    EXPECT_NEAR(d.dfft3Dstepping_ms, 1000.0 / 48000, 1e-12);
    EXPECT_EQ(d.LaStepping->text(), QStringLiteral("0.021"));
    d.ButStepDown->click();
    d.ButStepDown->click();
    EXPECT_NEAR(d.dfft3Dstepping_ms, 1000.0 / 48000, 1e-12);
}

TEST(TFFT2ddia, SecondCurveChoicesCascade) {
    test::guiApp();
    TFFT2ddia d;
    cFFTdat f;
    f.s2isGD = true;
    d.load(f, 48000, 0x7FE);
    d.activate();
    // The stored group-delay flag comes up checked, with the second impulse channel unchecked.
    EXPECT_TRUE(d.CB2isGD->isChecked());
    EXPECT_FALSE(d.CBips2ch->isChecked());
    // Checking phase clears group delay, so the two are exclusive. Unchecking phase with neither
    // left checked turns the second impulse channel on, both in the box and in dips2Ch.
    d.CB2isPhase->setChecked(true);
    EXPECT_FALSE(d.CB2isGD->isChecked());
    EXPECT_FALSE(d.CBips2ch->isChecked());
    d.CB2isPhase->setChecked(false);
    EXPECT_TRUE(d.CBips2ch->isChecked());
    EXPECT_TRUE(d.dips2Ch);
    // With the reference channel the second impulse channel stays off.
    d.CBref->setChecked(true);
    EXPECT_FALSE(d.CBips2ch->isChecked());
    // With the reference channel on, toggling phase once more does not bring the impulse channel
    // back.
    d.CB2isPhase->setChecked(true);
    d.CB2isPhase->setChecked(false);
    EXPECT_FALSE(d.CBips2ch->isChecked());
    cFFTdat out;
    d.store(out);
    EXPECT_TRUE(out.refmess);
    EXPECT_FALSE(out.s2isphase || out.s2isGD);
    EXPECT_TRUE(out.ips2ch);
}

} // namespace
