// The main window's mixers over the bench's own mixer (no library loaded): the sliders and the
// source menu drive the card and follow other programs' changes, the card gets its values back
// on close; the calibration dialog's hand-off; calibration values that follow the input device.
#include "app/main_form.h"

#include "display/dialogs/calibration_dialogs.h"
#include "measure/fft/fft_measurement.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "soundservice/device/bench_mixer.h"
#include "soundservice/varnel_api.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>

using namespace tonalyx;

namespace {

constexpr uint32_t kMixerSupport = 0x2000;

// The sound service with two bench devices and the bench's mixer; the callbacks it is given
// are kept so a test can fire them as the service would.
class MixerSound final : public ProgramSound {
  public:
    uint32_t inputRate() override { return 48000; }
    uint32_t outputRate() override { return 48000; }
    bool channelCounts(int32_t& in, int32_t& out) override {
        in = out = 2;
        return true;
    }
    std::vector<std::string> inputChannelNames() override { return {"left", "right"}; }
    int32_t startInput(bool run) override {
        inRunning = run;
        ++inputStarts;
        return run ? 1 : 0;
    }
    int32_t startOutput(bool run) override { return run ? 2 : 0; }
    uint32_t status() override { return statusWord | (inRunning ? 1u : 0u); }
    void setDataNotification(bool on) override {
        procs[sdapi::kChannelInData] = on ? this : nullptr;
    }
    int32_t setFuturePara(int32_t, uint32_t) override { return 0; }
    int64_t fetchNewest(Tsamplemem* const* mems, int32_t high) override {
        for (int32_t c = 0; c <= high; ++c)
            for (int32_t i = 0; i < mems[c]->samples(); ++i)
                mems[c]->smpoi()[i] = peak * std::sin(2 * std::numbers::pi * i / 40.0);
        return 1;
    }
    TrecISample* inputRequest() override { return &isa; }
    TrecWaveGO* generator() override { return nullptr; }
    bool start(std::string&) override { return loaded_ = true; }
    int32_t deinit() override { return loaded_ = false; }
    bool loaded() const override { return loaded_; }
    void setCallBack(int32_t channel, void* p) override { procs[channel] = p; }
    uint32_t panelStatus(bool) override { return statusWord; }
    std::string errorText(int32_t) override { return "no error"; }
    std::string deviceErrorText(bool, int32_t) override { return {}; }
    std::string formatText(bool) override { return "48000Hz 24Bit"; }
    std::string deviceText(bool input) override { return input ? inDevice : outDevice; }
    int32_t soundDialog(uint32_t) override { return 1; }
    void loadSettings(IniDocument&) override {}
    bool saveSettings(IniDocument&) override { return true; }
    std::unique_ptr<mixer::MixerSystem> mixerSystem(const std::string& name) override {
        if (name.rfind("Virtual Bench", 0) != 0) return nullptr;
        return std::make_unique<BenchMixerSystem>();
    }

    void fire(int32_t channel) {
        auto* f = reinterpret_cast<void (*)(void*, void*)>(procs[channel]);
        ASSERT_NE(f, nullptr) << "channel " << channel;
        f(nullptr, nullptr);
    }

    uint32_t statusWord = kMixerSupport;
    bool inRunning = false;
    int inputStarts = 0;
    double peak = 1.0;
    std::string inDevice = "Virtual Bench 1", outDevice = "Virtual Bench 1";
    std::map<int32_t, void*> procs;
    TrecISample isa{};

  private:
    bool loaded_ = false;
};

void resetBench() {
    BenchMixerState& s = benchMixerState(0);
    s.source = 0;
    s.lineVolume = s.micVolume = s.masterVolume = s.waveVolume = mixer::kFullVolume;
    s.waveMute = 0;
}

class MixerFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::guiApp();
        previous_ = setNotifier(&captured);
        registerFFTMeasurement(registry);
        resetBench();
    }
    void TearDown() override {
        setNotifier(previous_);
        resetBench();
    }
    void writeSettings(const std::string& text) { std::ofstream(file) << text; }
    std::unique_ptr<TMainForm> makeForm() {
        auto f = std::make_unique<TMainForm>(sound, file, registry);
        EXPECT_TRUE(f->FormCreate());
        return f;
    }
    QAction* item(TMainForm& f, const char* name) {
        return f.findChild<QAction*>(QString::fromLatin1(name));
    }
    std::string iniValue(const char* section, const char* key) {
        return IniDocument::fromText(test::readAll(file))->readString(section, key, "-");
    }

    test::TempFolder folder;
    std::filesystem::path file = folder / "q.ini";
    MixerSound sound;
    MeasurementRegistry registry;
    CapturingNotifier captured;
    Notifier* previous_ = nullptr;
    BenchMixerState& bench = benchMixerState(0);
};

TEST_F(MixerFormTest, SlidersAndSourceMenuDriveTheCardFollowOthersAndRestoreOnClose) {
    writeSettings("[MIX]\nMIXON=1\n[VOLUME]\nFGINVOLUME=50\nFGVOLUME=20\n");
    auto form = makeForm();
    ASSERT_TRUE(form->inputMixer().MixOn());
    EXPECT_FALSE(form->inputSlider()->isHidden());
    EXPECT_FALSE(form->outputSlider()->isHidden());
    EXPECT_TRUE(item(*form, "miMixerSupport")->isChecked());
    EXPECT_TRUE(form->findChild<QMenu*>("mnWaveInChannel")->isEnabled());
    // The sources as menu items; the unused ones hidden.
    EXPECT_EQ(item(*form, "Mix0")->text(), "Line");
    EXPECT_EQ(item(*form, "Mix1")->text(), "Mic");
    EXPECT_TRUE(item(*form, "Mix0")->isVisible() && item(*form, "Mix0")->isChecked());
    EXPECT_FALSE(item(*form, "Mix2")->isVisible());
    // The program's levels on the card: the selected source at 50 %, the other down, the
    // output master at 20 % and the wave output full and unmuted.
    EXPECT_EQ(bench.lineVolume.load(), 32767u);
    EXPECT_EQ(bench.micVolume.load(), 0u);
    EXPECT_EQ(bench.masterVolume.load(), mixerValueOfPercent(20));
    EXPECT_EQ(form->inputSlider()->value(), 50);
    EXPECT_EQ(form->sourceLabel()->text(), "Line");
    form->resize(1000, 480);
    form->show();
    test::saveScreen(*form, QStringLiteral("quarvel_mixer_sliders.png"));
    QMenu* sources = form->findChild<QMenu*>("mnWaveInChannel");
    sources->popup(form->mapToGlobal(QPoint(300, 40)));
    EXPECT_TRUE(test::runEventsUntil([&] { return sources->isVisible(); }, 5000));
    test::saveScreen(*sources, QStringLiteral("quarvel_source_menu.png"));
    sources->hide();

    form->inputSlider()->setValue(100);
    EXPECT_EQ(bench.lineVolume.load(), 65535u);
    form->outputSlider()->setValue(75);
    EXPECT_EQ(bench.masterVolume.load(), mixerValueOfPercent(75));
    item(*form, "Mix1")->trigger();
    EXPECT_EQ(bench.source.load(), 1u);
    EXPECT_EQ(bench.micVolume.load(), 65535u);
    EXPECT_EQ(bench.lineVolume.load(), 0u);
    EXPECT_EQ(form->sourceLabel()->text(), "Mic");
    EXPECT_EQ(form->settings().audioInChannel, 1);

    // Another mixer program on the same card: its level and source changes move the window.
    BenchMixerSystem other;
    Tmixu elsewhere(other);
    elsewhere.SetMixOn(true);
    elsewhere.iniMixer(1, "Virtual Bench 1");
    ASSERT_TRUE(elsewhere.MixOn());
    elsewhere.setInVolumeAT(mixerValueOfPercent(30), 1);
    EXPECT_EQ(form->inputSlider()->value(), 30);
    EXPECT_EQ(form->settings().inVolume, 30);
    elsewhere.setInChannel(0);
    EXPECT_EQ(form->settings().audioInChannel, 0);
    EXPECT_TRUE(item(*form, "Mix0")->isChecked());
    EXPECT_EQ(form->sourceLabel()->text(), "Line");

    form->inputSlider()->setValue(10);
    EXPECT_TRUE(form->mainClose());
    // Every control as the form found it when it bound the card, or as another program last
    // set it (the microphone's level, which the form followed while it was the source).
    EXPECT_EQ(bench.lineVolume.load(), 65535u);
    EXPECT_EQ(bench.micVolume.load(), mixerValueOfPercent(30));
    EXPECT_EQ(bench.masterVolume.load(), 65535u);
    EXPECT_EQ(bench.source.load(), 0u);
    EXPECT_EQ(iniValue("MIX", "MIXON"), "1");
    EXPECT_EQ(iniValue("VOLUME", "FGINVOLUME"), "10");
}

TEST_F(MixerFormTest, MixerSupportChoiceAndDevicesWithoutAMixer) {
    writeSettings("[VOLUME]\nFGINVOLUME=50\n");
    auto form = makeForm();
    // Off by default: the card is left alone and the sliders stay away.
    EXPECT_FALSE(form->inputMixer().MixOn());
    EXPECT_TRUE(form->inputSlider()->isHidden());
    EXPECT_TRUE(item(*form, "miMixerSupport")->isEnabled());
    EXPECT_FALSE(item(*form, "miMixerSupport")->isChecked());
    EXPECT_FALSE(form->findChild<QMenu*>("mnWaveInChannel")->isEnabled());
    EXPECT_EQ(bench.lineVolume.load(), 65535u);

    item(*form, "miMixerSupport")->trigger();
    EXPECT_TRUE(form->inputMixer().MixOn() && form->outputMixer().MixOn());
    EXPECT_FALSE(form->inputSlider()->isHidden());
    EXPECT_EQ(bench.lineVolume.load(), 32767u);

    // A device the program has no mixer for: the choice stays on, the sliders go and the card
    // the form left gets its values back.
    sound.inDevice = sound.outDevice = "pulse";
    form->openSoundDialog(0);
    EXPECT_TRUE(form->inputMixer().choice());
    EXPECT_FALSE(form->inputMixer().MixOn());
    EXPECT_TRUE(form->inputSlider()->isHidden());
    EXPECT_TRUE(form->outputSlider()->isHidden());
    EXPECT_FALSE(item(*form, "miMixerSupport")->toolTip().isEmpty());
    EXPECT_EQ(bench.lineVolume.load(), 65535u);

    // A service without mixer support: the item is disabled, both mixers off.
    sound.inDevice = sound.outDevice = "Virtual Bench 1";
    sound.statusWord = 0;
    form->CheckMixers(true);
    EXPECT_FALSE(item(*form, "miMixerSupport")->isEnabled());
    EXPECT_FALSE(form->inputMixer().MixOn() || form->outputMixer().MixOn());
    EXPECT_TRUE(form->inputSlider()->isHidden());
    EXPECT_TRUE(form->mainClose());
    // An unusable mixer never stores "off".
    EXPECT_EQ(iniValue("MIX", "MIXON"), "1");
}

// Runs the calibration dialog as a user would: shown, fed blocks by the service's data
// notification until the level shows, then `act` closes it.
int runCalibration(MixerSound& sound, QDialog& d, const std::function<void(TEichDlg&)>& act) {
    auto& dlg = dynamic_cast<TEichDlg&>(d);
    dlg.show();
    sound.fire(sdapi::kChannelInData);
    EXPECT_TRUE(test::runEventsUntil([&] { return dlg.LaOverLR->text() != "under"; }, 5000));
    act(dlg);
    dlg.hide();
    return dlg.result();
}

TEST_F(MixerFormTest, CalibrationDialogTakesValuesInAndHandsThemBack) {
    writeSettings(
        "[EICH]\nINPUT=775.3\nOUTPUT=775.3\nMicSens_mVpPaL=10\n[VOLUME]\nFGINVOLUME=50\n");
    auto form = makeForm();
    form->attachBuiltInTools();
    form->SetLevelUnit(dbMode_dBV);
    EXPECT_EQ(form->panelText(3), "RLevel uncalibrated");

    // Cancel takes the microphone edits and marks the level calibrated; the voltage stays
    // exactly as it was.
    QString level;
    form->runDialog = [&](QDialog& d) {
        return runCalibration(sound, d, [&](TEichDlg& dlg) {
            level = dlg.LaOverLR->text();
            dlg.edMcsensmvppaL->setText("12,5");
            emit dlg.edMcsensmvppaL->textEdited("12,5");
            dlg.reject();
        });
    };
    form->menuAction("miCalibration")->trigger();
    // A full-scale sine: sqrt(2) 2/pi 100 = 90.03, less a little for a sampled one.
    ASSERT_TRUE(level.endsWith('%')) << level.toStdString();
    EXPECT_GE(level.chopped(1).toDouble(), 89.8);
    EXPECT_LE(level.chopped(1).toDouble(), 90.1);
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 775.3);
    EXPECT_EQ(form->settings().cal.MicSens_mVpPaL, 12.5);
    EXPECT_EQ(form->session().environment().calibration.MicSens_mVpPaL, 12.5);
    EXPECT_EQ(form->settings().inMixLev4Cal, 50);
    EXPECT_EQ(form->panelText(3), "GLevel calibrated");
    // The window's own notifications are back, the input stopped.
    EXPECT_FALSE(sound.inRunning);
    EXPECT_NE(sound.procs[sdapi::kChannelInRun], nullptr);
    EXPECT_NE(sound.procs[sdapi::kChannelInData], nullptr);
    EXPECT_NE(sound.procs[sdapi::kChannelInError], nullptr);

    // Overload in red, then OK with a voltage and a remark.
    bool red = false;
    sound.peak = 1.12; // +1 dB
    form->runDialog = [&](QDialog& d) {
        return runCalibration(sound, d, [&](TEichDlg& dlg) {
            sound.statusWord |= sdapi::kStatusOverload | (3u << 16);
            sound.fire(sdapi::kChannelInData);
            test::runEventsUntil([&] { return dlg.LaOverLR->text().startsWith("over"); }, 5000);
            level = dlg.LaOverLR->text();
            red = dlg.LaOverLR->styleSheet().contains("red");
            test::saveScreen(dlg, QStringLiteral("quarvel_calibration_over.png"));
            sound.statusWord &= ~(sdapi::kStatusOverload | (3u << 16));
            dlg.CBEichmV->setEditText("775,5 Line");
            dlg.accept();
        });
    };
    form->inputSlider()->setValue(80); // the level the calibration is made at
    form->menuAction("miCalibration")->trigger();
    EXPECT_EQ(level, "over L/R: 3 / 0");
    EXPECT_TRUE(red);
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 775.5);
    EXPECT_EQ(form->settings().cal.OutCalVal_mV, 775.5);
    EXPECT_EQ(form->settings().inMixLev4Cal, 80);
    EXPECT_EQ(form->panelText(3), "GLevel calibrated");
    // Saved at once, not only at the end of the program.
    EXPECT_EQ(iniValue("EICH", "INPUT"), "775.5");
    EXPECT_EQ(iniValue("EICH", "OUTPUT"), "775.5");
    EXPECT_EQ(iniValue("EICH", "InMixLev4Cal"), "80");
    EXPECT_EQ(iniValue("EichCombo", "Combo0"), "775,5 Line");
    form->inputSlider()->setValue(79);
    EXPECT_EQ(form->panelText(3), "RLevel uncalibrated");
    EXPECT_TRUE(form->mainClose());
}

TEST_F(MixerFormTest, CalibrationValuesFollowTheInputDevice) {
    writeSettings("[EICH]\nINPUT=600\nInMixLev4Cal=100\n");
    sound.inDevice = "Card A";
    auto form = makeForm();
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 600);

    // A card never calibrated: the defaults, and uncalibrated; never card A's numbers.
    sound.inDevice = "Card B";
    form->openSoundDialog(0);
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 497);
    EXPECT_EQ(form->settings().inMixLev4Cal, -1);
    EXPECT_EQ(form->session().environment().calibration.InCalVal_mV, 497);
    form->settings().cal.InCalVal_mV = 700;
    form->settings().inMixLev4Cal = 100;

    sound.inDevice = "Card A";
    form->openSoundDialog(0);
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 600);
    EXPECT_EQ(form->settings().inMixLev4Cal, 100);
    // The output device's dialog leaves the input's calibration alone.
    form->openSoundDialog(2);
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 600);
    EXPECT_TRUE(form->mainClose());
    form.reset();
    // "EICH" stays the classic keys, holding the device in use.
    EXPECT_EQ(iniValue("EICH", "INPUT"), "600");

    // The service opens card B at the next start: its own values, card A's kept.
    sound.inDevice = "Card B";
    form = makeForm();
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 700);
    EXPECT_TRUE(form->mainClose());
    form.reset();
    EXPECT_EQ(iniValue("EICH", "INPUT"), "700");
    sound.inDevice = "Card A";
    form = makeForm();
    EXPECT_EQ(form->settings().cal.InCalVal_mV, 600);
    EXPECT_TRUE(form->mainClose());
}

} // namespace
