// The calibration dialog fed with data blocks as the sound service would, and the DC-offset
// dialog's scale and Apply loop; screenshots for review.
#include "display/dialogs/calibration_dialogs.h"

#include "measure/sweep/sweep_probe.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "soundservice/varnel_api.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace tonalyx;

namespace {

// start returns result: 1 by default, or a code in the low 16 bits with the device result in the
// high bits, which the failed-start test sees as "8 (device result 32)".
struct FakeInput final : CalibrationInput {
    int starts = 0, stops = 0;
    int32_t result = 1;
    int32_t start() override {
        ++starts;
        return result;
    }
    void stop() override { ++stops; }
};

// 8000 interleaved values of a sine of the given peak on both channels.
std::vector<double> sineBlock(double peak) {
    // 8000 values are 4000 frames; i/2 is the frame index. With 40 frames per period the block
    // holds exactly 100 periods, identical on both channels.
    std::vector<double> v(8000);
    for (size_t i = 0; i < v.size(); i += 2)
        v[i] = v[i + 1] = peak * std::sin(2 * std::numbers::pi * double(i / 2) / 40.0);
    return v;
}

struct EichFixture : ::testing::Test {
    void SetUp() override {
        test::guiApp();
        previous = setNotifier(&captured);
        values.InCalVal_mV = 775.3;
        values.MicSens_mVpPaL = 10;
    }
    void TearDown() override { setNotifier(previous); }
    CapturingNotifier captured;
    Notifier* previous = nullptr;
    FakeInput input;
    // An empty ini means the voltage combo starts with no entries, and Combo0 appears only once a
    // voltage has been accepted.
    std::shared_ptr<IniDocument> ini = IniDocument::fromText("");
    CalibrationValues values;
};

} // namespace

TEST_F(EichFixture, LevelOverloadAndOkStoreTheVoltage) {
    TEichDlg dlg(input, ini);
    dlg.setValues(values);
    dlg.show();
    // Showing the dialog starts the input once.
    EXPECT_EQ(input.starts, 1);
    EXPECT_EQ(dlg.CBEichmV->currentText(), "775.30");
    EXPECT_EQ(dlg.edMcsensdbL->text(), "-40.00");
    dlg.onData(sineBlock(1.0), 0);
    // chopped(1) removes the last character of the label before the number is read.
    const double level = dlg.LaOverLR->text().chopped(1).toDouble();
    EXPECT_GE(level, 89.8);
    EXPECT_LE(level, 90.1);
    EXPECT_EQ(dlg.Label3->text(), "+");
    // A peak of 10^(1/20) lies 1 dB above a peak of 1. The status word carries the overload flag,
    // the left count 12 from bit 16 and the right count 9 from bit 24, shown as "over L/R: 12 /
    // 9".
    dlg.onData(sineBlock(std::pow(10.0, 1 / 20.0)),
               sdapi::kStatusOverload | (12u << 16) | (9u << 24));
    EXPECT_EQ(dlg.LaOverLR->text(), "over L/R: 12 / 9");
    EXPECT_TRUE(dlg.LaOverLR->styleSheet().contains("red"));
    test::saveScreen(dlg, "calibration_dialog_over.png");
    // A comma decimal and trailing text are accepted: 775.5 goes to both the input and output
    // voltage, and the whole typed text is stored as Combo0.
    dlg.CBEichmV->setEditText("775,5 Line");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.values().InCalVal_mV, 775.5);
    EXPECT_EQ(dlg.values().OutCalVal_mV, 775.5);
    EXPECT_EQ(ini->readString("EichCombo", "Combo0", ""), "775,5 Line");
    EXPECT_EQ(input.stops, 1);
    EXPECT_EQ(dlg.state(), CalibrationSession::State::Closed);
    EXPECT_TRUE(captured.notices.empty());
}

TEST_F(EichFixture, RefusedOkKeepsTheDialogMeasuring) {
    TEichDlg dlg(input, ini);
    dlg.setValues(values);
    dlg.show();
    // OK with no data yet is refused. The dialog stays open and the input is started again, which
    // makes two starts.
    dlg.accept(); // no data yet
    ASSERT_EQ(captured.notices.size(), 1u);
    EXPECT_EQ(captured.notices[0].text, "Calibration process not started");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(input.starts, 2);
    dlg.onData(sineBlock(0.5), 0);
    // A voltage of 0 is refused; the dialog keeps measuring and adds nothing to the combo.
    dlg.CBEichmV->setEditText("0 Line");
    dlg.accept();
    EXPECT_EQ(captured.notices.back().text, "Not a valid voltage value");
    EXPECT_TRUE(dlg.isVisible());
    dlg.onData(sineBlock(0.5), 0); // still measuring
    EXPECT_EQ(dlg.state(), CalibrationSession::State::DataShown);
    EXPECT_EQ(dlg.CBEichmV->count(), 0);
    dlg.reject();
}

TEST_F(EichFixture, CancelKeepsTheVoltageAndTakesTheMicrophone) {
    TEichDlg dlg(input, ini);
    dlg.setValues(values);
    dlg.show();
    dlg.onData(sineBlock(0.5), 0);
    dlg.edMcsensmvppaL->setText("14");
    // setText does not emit textEdited, so the signal is sent by hand. 14 mV/Pa gives
    // 20·log10(0.014) = -37.08 dB.
    emit dlg.edMcsensmvppaL->textEdited("14");
    EXPECT_EQ(dlg.edMcsensdbL->text(), "-37.08");
    // Typing in the dB field sets mV/Pa and leaves the typed text alone.
    dlg.edMcsensdbR->setText("-40.");
    emit dlg.edMcsensdbR->textEdited("-40.");
    EXPECT_EQ(dlg.edMcsensmvppaR->text(), "10.00");
    EXPECT_EQ(dlg.edMcsensdbR->text(), "-40.");
    dlg.edMcsensmvppaR->setText("0");
    // Zero has no dB value and is refused, so the right sensitivity stays 10.
    emit dlg.edMcsensmvppaR->textEdited("0"); // refused
    test::saveScreen(dlg, "calibration_dialog.png");
    dlg.reject();
    // Cancel still reports Accepted, keeping the edited microphone sensitivities but not the
    // voltage.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.values().InCalVal_mV, 775.3);
    EXPECT_EQ(dlg.values().MicSens_mVpPaL, 14.0);
    EXPECT_EQ(dlg.values().MicSens_mVpPaR, 10.0);
}

TEST_F(EichFixture, FailedStartAndInputErrorAreShown) {
    input.result = 8 | (32 << 16);
    TEichDlg dlg(input, ini);
    dlg.setValues(values);
    dlg.show();
    ASSERT_EQ(captured.notices.size(), 1u);
    EXPECT_EQ(captured.notices[0].text, "do sample failed 8 (device result 32)");
    dlg.onInputError(sdapi::kStatusInError);
    EXPECT_EQ(dlg.LaOverLR->text(), "sample error");
    EXPECT_TRUE(dlg.LaOverLR->styleSheet().contains("red"));
    dlg.reject();
    // After reject the session is closed, so this block leaves the error text in place.
    dlg.onData(sineBlock(1.0), 0); // after closing: ignored
    EXPECT_EQ(dlg.LaOverLR->text(), "sample error");
}

TEST_F(EichFixture, CalibratorToneSetsTheSensitivity) {
    TEichDlg dlg(input, ini);
    dlg.setValues(values);
    dlg.show();
    dlg.BtCalibratorL->click(); // no data yet
    EXPECT_EQ(captured.notices.back().text, "Calibration process not started");
    // A 94 dB SPL tone at -20 dBFS on the left, silence on the right.
    std::vector<double> block = sineBlock(0.1);
    for (size_t i = 1; i < block.size(); i += 2)
        block[i] = 0;
    dlg.onData(block, 0);
    dlg.BtCalibratorL->click();
    dlg.BtCalibratorR->click();
    EXPECT_EQ(captured.notices.back().text, "No calibrator tone at the input");
    const CalibrationValues got = dlg.values();
    // With the new left sensitivity, the dBSPL offset of channel 0 turns the -20 dBFS tone into 94
    // dB SPL within 0.01.
    EXPECT_NEAR(-20.0 + chLevelOffset(0, dbMode_dBSPL, got), 94.0, 0.01);
    EXPECT_EQ(got.MicSens_mVpPaR, values.MicSens_mVpPaR);
    EXPECT_EQ(dlg.edMcsensmvppaL->text().toStdString(), formatFixed(got.MicSens_mVpPaL, 2));
    dlg.reject();
}

TEST(DcOffsetDialog, ScaleAutoModeAndApplyLoop) {
    test::guiApp();
    Twfs w{};
    w.DCoffset[0] = 2.5e-6;
    w.DCoffset[1] = -0.0015;
    TDCOffset dlg;
    dlg.setRecord(w);
    // The scrollbars hold the negated offset in millionths of full scale: -0.0015 gives 1500 and
    // 2.5e-6 gives -2, while setting 20000 gives -0.02.
    EXPECT_EQ(dlg.Scrollbar1->value(), -2);
    EXPECT_EQ(dlg.Scrollbar2->value(), 1500);
    EXPECT_EQ(dlg.Label2->text(), "-0.001500 FS");
    dlg.Scrollbar1->setValue(20000);
    EXPECT_EQ(dlg.Label1->text(), "-0.020000 FS");
    EXPECT_DOUBLE_EQ(dlg.record().DCoffset[0], -0.02);
    dlg.AutoDCOffset->setChecked(true);
    EXPECT_FALSE(dlg.Scrollbar1->isEnabled());
    EXPECT_TRUE(dlg.record().DCoffsetAuto);
    test::saveScreen(dlg, "dc_offset_dialog.png");

    // Apply hands the copy over and opens the dialog again; Cancel then copies nothing more.
    std::vector<Twfs> applied;
    int round = 0;
    // drive polls every 10 ms until the modal dialog is up. In its first round it sets channel 1
    // to +0.001 and ends with Apply, then waits for the reopened dialog, which its second round
    // cancels.
    std::function<void()> drive = [&] {
        auto* d = qobject_cast<TDCOffset*>(QApplication::activeModalWidget());
        if (!d) return QTimer::singleShot(10, drive);
        if (round++ == 0) {
            d->Scrollbar2->setValue(-1000);
            d->done(TDCOffset::kApply);
            QTimer::singleShot(10, drive);
        } else {
            d->reject();
        }
    };
    QTimer::singleShot(10, drive);
    // runDcOffsetDialog blocks in the modal loop, so drive has to be queued before the call.
    runDcOffsetDialog(w, [&](const Twfs& r) { applied.push_back(r); });
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_DOUBLE_EQ(applied[0].DCoffset[1], 0.001);
    // Channel 0 is never moved, so it keeps 2.5e-6 rather than the -2 step shown on its scrollbar.
    EXPECT_DOUBLE_EQ(applied[0].DCoffset[0], 2.5e-6); // untouched channel keeps its exact value
}
