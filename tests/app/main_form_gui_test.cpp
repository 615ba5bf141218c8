// The main controller over a fake sound service: the frame-interval gate, the status panels,
// the controls of each mode, the close sequence and the settings it leaves behind.
#include "app/main_form.h"

#include "binding/sound_binding.h"
#include "binding/status_texts.h"
#include "display/diagram_window/diagram_window.h"
#include "display/modes/mode_displays.h"
#include "display/view3d/child3d.h"
#include "measure/fft/fft_measurement.h"
#include "platform/ini_store.h"
#include "soundservice/varnel_api.h"
#include "tests/support/fake_measurement.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

using namespace tonalyx;

namespace {

// The sound service as the controller sees it; every call that matters is logged.
class FakeSound final : public ProgramSound {
  public:
    explicit FakeSound(std::vector<std::string>& log) : log_(log) {}

    uint32_t inputRate() override { return 48000; }
    uint32_t outputRate() override { return 48000; }
    bool channelCounts(int32_t& in, int32_t& out) override {
        in = out = 2;
        return true;
    }
    std::vector<std::string> inputChannelNames() override { return {"left", "right"}; }
    int32_t startInput(bool run) override {
        log_.push_back(std::string("SDStartSoundIn(") + (run ? "1)" : "0)"));
        inRunning = run;
        return run ? 1 : 0;
    }
    int32_t startOutput(bool run) override {
        log_.push_back(std::string("SDStartSoundOut(") + (run ? "1)" : "0)"));
        outRunning = run;
        return run ? 2 : 0;
    }
    uint32_t status() override {
        return statusWord | (inRunning ? 1u : 0u) | (outRunning ? 2u : 0u);
    }
    void setDataNotification(bool on) override { setCallBack(5, on ? this : nullptr); }
    int32_t setFuturePara(int32_t kind, uint32_t) override {
        log_.push_back("SDSetFuturePara(" + std::to_string(kind) + ")");
        return 0;
    }
    int64_t fetchNewest(Tsamplemem* const* mems, int32_t high) override {
        return fetch ? fetch(mems, high) : 0;
    }
    TrecISample* inputRequest() override { return &isa; }
    TrecWaveGO* generator() override { return &go; }

    bool start(std::string&) override { return loaded_ = true; }
    int32_t deinit() override {
        log_.push_back("SDDeInitSound");
        loaded_ = false;
        return 0;
    }
    bool loaded() const override { return loaded_; }
    void setCallBack(int32_t channel, void* p) override {
        if (!p) log_.push_back("SDSetCallBack(" + std::to_string(channel) + ", none)");
    }
    uint32_t panelStatus(bool) override { return statusWord; }
    // 0x7001 is answered by the binding itself, as with no library bound; the rest as the
    // library words them, with its historic prefix.
    std::string errorText(int32_t code) override {
        if (code == kSoundNotAvailableCode) return soundErrorString(code);
        if (code == 4113) return "mmsystem: output device stopped taking data";
        return "mmsystem: error " + std::to_string(code);
    }
    // The device is behind a sound server, as ALSA's "pulse" is; nothing bound: no device.
    std::string deviceErrorText(bool input, int32_t code) override {
        if (code == kSoundNotAvailableCode) return soundErrorString(code);
        return deviceText(input) + ": " + userStatusText(code, errorText(code), "PulseAudio");
    }
    std::string formatText(bool input) override {
        return input ? "48000Hz 24Bit" : "44100Hz 16Bit";
    }
    std::string deviceText(bool input) override { return input ? "Mic" : "Speaker"; }
    int32_t soundDialog(uint32_t kind) override {
        log_.push_back("SDSoundDlg(" + std::to_string(kind) + ")");
        return 1;
    }
    void loadSettings(IniDocument&) override {}
    bool saveSettings(IniDocument&) override {
        log_.push_back("SaveSoundSettings");
        return true;
    }

    uint32_t statusWord = 0;
    bool inRunning = false;
    bool outRunning = false;
    // The newest block of each channel; none by default.
    std::function<int64_t(Tsamplemem* const*, int32_t)> fetch;
    TrecISample isa{};
    TrecWaveGO go{};

  private:
    std::vector<std::string>& log_;
    bool loaded_ = false;
};

class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::guiApp();
        registry.add(MeasurementKind::FFT, [this](const ModeRow&, const MeasureEnvironment& e) {
            // Only counts: the controller's side of the protocol is under test.
            auto m = std::make_unique<test::FakeMeasurement>(
                e, test::FakeMeasurement::Shape{.handOverPoints = 0}, &log);
            made = m.get();
            return m;
        });
    }

    std::unique_ptr<TMainForm> makeForm(const std::filesystem::path& settings) {
        auto f = std::make_unique<TMainForm>(sound, settings, registry, [this] { return now; });
        f->setTrace(&log);
        EXPECT_TRUE(f->FormCreate());
        return f;
    }

    test::TempFolder folder;
    std::vector<std::string> log;
    FakeSound sound{log};
    MeasurementRegistry registry;
    test::FakeMeasurement* made = nullptr;
    double now = 1000;
};

TEST_F(MainFormTest, FrameIntervalDropsDataCloserThanItToTheLastAcceptedBlock) {
    auto form = makeForm(folder / "q.ini");
    form->firstActivation();
    ASSERT_NE(form->measurement(), nullptr);
    ASSERT_EQ(form->measurement(), made);
    form->BBdStartClick();
    struct Event {
        double at;
        int executes;
    } events[] = {{1050, 0}, {1100, 1}, {1150, 1}, {1220, 2}};
    for (const Event& e : events) {
        now = e.at;
        form->onNewData();
        EXPECT_EQ(made->executes, e.executes) << "+" << e.at - 1000 << " ms";
    }
}

TEST_F(MainFormTest, StatusPanelsShowTheServicesErrorsAndTheOverload) {
    const std::string notAvailable = "R" + soundErrorString(kSoundNotAvailableCode);
    struct Case {
        uint32_t status;
        std::string out, in, overload;
    } cases[] = {
        {0x70010018, notAvailable, notAvailable, "G "},
        // Code 33 on the input side is no error.
        {0x0021F008, "GOut: 44100Hz 16Bit | Speaker", "GIn: 48000Hz 24Bit | Mic", "G "},
        {0x0203F004, "GOut: 44100Hz 16Bit | Speaker", "GIn: 48000Hz 24Bit | Mic",
         "RInp. Level: OVER !"},
        // The server went away under a running output: the panel names the device and the
        // layer, in this platform's words.
        {0x1011F010, "RSpeaker: output device stopped taking data (PulseAudio server gone?)",
         "GIn: 48000Hz 24Bit | Mic", "G "},
        {0x0020F008, "GOut: 44100Hz 16Bit | Speaker",
         "RMic: error 32 (PulseAudio refused this "
         "rate or width)",
         "G "},
    };
    for (const Case& c : cases) {
        // Each reading on a window of its own: a shown input error stays until the next start.
        auto form = makeForm({});
        sound.statusWord = c.status;
        form->onOutputError();
        form->onInputError();
        form->onNewData();
        EXPECT_EQ(form->panelText(0), c.out) << std::hex << c.status;
        EXPECT_EQ(form->panelText(1), c.in) << std::hex << c.status;
        EXPECT_EQ(form->panelText(2), c.overload) << std::hex << c.status;
    }
    EXPECT_NE(notAvailable, "R");
}

TEST_F(MainFormTest, SoundOnThatSucceedsClearsTheOutputPanelsOldError) {
    auto form = makeForm({});
    sound.statusWord = 0x1011F010;
    form->onOutputError();
    ASSERT_EQ(form->panelText(0).substr(0, 9), "RSpeaker:");
    // The device is back; nothing but the generator start tells the panel.
    sound.statusWord = 0;
    form->onSoundToggle();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->panelText(0), "GOut: 44100Hz 16Bit | Speaker");
    EXPECT_TRUE(sound.outRunning);
}

// The library reports an input error once; checks queued before it struck (the start click's
// own) are handled after it and read "no error".
TEST_F(MainFormTest, AnInputErrorStaysUntilTheInputRunsOrStartsAgain) {
    auto form = makeForm({});
    form->setMeasuringModeF(1);
    const std::string error = "RMic: error 32 (PulseAudio refused this rate or width)";
    const std::string well = "GIn: 48000Hz 24Bit | Mic";
    const auto strike = [&] {
        sound.statusWord = 0x0020F008;
        form->onInputError();
        ASSERT_EQ(form->panelText(1), error);
        sound.statusWord = 0;
        form->onInputError();
        EXPECT_EQ(form->panelText(1), error) << "a stale check painted over the error";
    };
    strike();
    form->startClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->panelText(1), well);

    strike();
    sound.inRunning = true;
    form->onInputRunState();
    EXPECT_EQ(form->panelText(1), well);
    EXPECT_TRUE(form->mainClose());
}

TEST_F(MainFormTest, DeviceDialogsOpenOnlyWhileTheirDirectionIsIdle) {
    auto form = makeForm({});
    struct Case {
        uint32_t status, kind;
        bool opens;
    } cases[] = {{1, 0, false}, {1, 1, false}, {1, 2, true}, {2, 3, false}, {0, 1, true}};
    for (const Case& c : cases) {
        log.clear();
        sound.statusWord = c.status;
        form->openSoundDialog(c.kind);
        EXPECT_EQ(!log.empty(), c.opens) << c.status << " " << c.kind;
    }
}

// Mode 2 with the real FFT measurement: the input steps through tones block by block, and each
// band of the waterfall, newest first, peaks at the bin of its block's tone.
TEST_F(MainFormTest, ModeTwoShowsTheLiveWaterfallInPlaceOfTheDiagram) {
    MeasurementRegistry fft;
    registerFFTMeasurement(fft);
    const auto ini = folder / "q.ini";
    // Bin-centred tones about half an octave apart (4096 points at 48 kHz: 11.72 Hz a bin).
    const std::vector<int32_t> bins{9, 13, 18, 26, 36, 51, 72, 102, 145, 205, 290, 410};
    int32_t blocks = 0;
    sound.fetch = [&](Tsamplemem* const* mems, int32_t high) -> int64_t {
        const double f = bins[static_cast<size_t>(blocks) % bins.size()] * 48000.0 / 4096;
        for (int32_t c = 0; c <= high; ++c) {
            double* x = mems[c]->smpoi();
            for (int32_t n = 0; n < mems[c]->samples(); ++n)
                x[n] = 0.5 * std::sin(2 * std::numbers::pi * f * n / 48000);
        }
        return 1000 + 200 * blocks++;
    };
    {
        TMainForm form(sound, ini, fft, [this] { return now; });
        ASSERT_TRUE(form.FormCreate());
        form.resize(900, 700);
        form.show();
        form.fftSettings().SamplesFFT = 4096;
        form.setMeasuringModeF(2);
        EXPECT_FALSE(form.window3D().isHidden());
        EXPECT_TRUE(form.diagramWindow().isHidden());
        const T3Ddiagr& cube = *form.window3D().diagr3D();
        ASSERT_EQ(cube.xSteps(), 2048);
        ASSERT_GE(cube.Zbands(), static_cast<int32_t>(bins.size()));
        form.BBdStartClick();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        for (size_t b = 0; b < bins.size(); ++b) {
            now += 200;
            form.onNewData();
            // The pass runs as a chain of posted steps; the hand-over answers from its own.
            for (int i = 0; i < 200 && cube.timeStamp(0) != 1000 + 200.0 * b; ++i)
                QCoreApplication::processEvents();
            ASSERT_EQ(cube.timeStamp(0), 1000 + 200.0 * b) << "block " << b;
            // The answer releases the pass from one more posted step.
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
        }
        for (size_t k = 0; k < bins.size(); ++k) {
            const double* band = cube.band(static_cast<int32_t>(k));
            const int32_t peak =
                static_cast<int32_t>(std::max_element(band + 1, band + cube.xSteps()) - band);
            EXPECT_EQ(peak, bins[bins.size() - 1 - k]) << "band " << k;
        }
        EXPECT_DOUBLE_EQ(cube.xaxis().smpoi()[bins[0]], bins[0] * 48000.0 / 4096);
        test::saveScreen(form, QStringLiteral("quarvel_fft3d.png"));

        form.window3D().diagr3D()->setZbands(24);
        form.setMeasuringModeF(1);
        EXPECT_TRUE(form.window3D().isHidden());
        EXPECT_FALSE(form.diagramWindow().isHidden());
        form.setMeasuringModeF(2);
        EXPECT_TRUE(form.mainClose());
    }
    // The waterfall's settings went out with the program's and come back with mode 2.
    TMainForm again(sound, ini, fft, [this] { return now; });
    ASSERT_TRUE(again.FormCreate());
    again.setMeasuringModeF(2);
    EXPECT_EQ(again.window3D().bandCount(), 24);
    again.mainClose();
}

TEST(VisualModeSettings, EachModeShowsItsControls) {
    struct Row {
        int32_t mode;
        bool async;
        VisualModeState want;
    } rows[] = {
        // mode, asyncIps: button, generator, averaging, sweep display, analyse, recalculate
        {0, false, {0, false, false, false, false, false}},
        {1, false, {1, true, true, false, true, false}},
        {12, false, {1, true, true, false, true, false}},
        {2, false, {2, true, false, false, true, false}},
        {3, false, {3, false, false, true, true, false}},
        {4, false, {4, true, false, false, true, true}},
        {4, true, {4, false, false, false, true, true}},
        {5, false, {5, true, false, false, true, true}},
        {7, false, {7, false, false, true, true, false}},
        {9, false, {9, true, false, false, true, false}},
        {10, false, {10, false, false, true, true, false}},
        {11, false, {11, false, false, false, false, false}},
    };
    for (const Row& r : rows) {
        const VisualModeState s = VisualModeSettings(r.mode, r.async);
        EXPECT_EQ(s.downButton, r.want.downButton) << r.mode;
        EXPECT_EQ(s.generatorControls, r.want.generatorControls) << r.mode << " " << r.async;
        EXPECT_EQ(s.averaging, r.want.averaging) << r.mode;
        EXPECT_EQ(s.sweepDisplay, r.want.sweepDisplay) << r.mode;
        EXPECT_EQ(s.analyseMenus, r.want.analyseMenus) << r.mode;
        EXPECT_EQ(s.recalculate, r.want.recalculate) << r.mode;
    }
}

TEST_F(MainFormTest, CloseSavesEverythingThenEndsTheServiceLast) {
    const auto file = folder / "q.ini";
    auto form = makeForm(file);
    form->firstActivation();
    form->settings().cal.PreAmp_dBR = 1.5;
    form->fftSettings().AveValue = 4;
    log.clear();
    ASSERT_TRUE(form->mainClose());
    // The measurement ends first, so that a mode borrowing the generator has given it back
    // before the generator settings are saved.
    const std::vector<std::string> want{"DeInit",
                                        "SDSetFuturePara(1)",
                                        "SaveToIni",
                                        "SaveIndivToIni",
                                        "SaveSoundSettings",
                                        "SDSetFuturePara(1)",
                                        "SDStartSoundOut(0)",
                                        "SDSetCallBack(5, none)",
                                        "SDStartSoundIn(0)",
                                        "SDSetCallBack(0, none)",
                                        "SDDeInitSound"};
    EXPECT_EQ(log, want);
    // Nothing runs after the service ended.
    sound.statusWord = 4;
    form->onNewData();
    EXPECT_EQ(form->panelText(2), "G ");

    ASSERT_TRUE(std::filesystem::exists(file));
    auto ini = IniDocument::open(file);
    ini->reload();
    MainSettings again;
    again.load(*ini, folder.path(), "x");
    again.loadIndividual(*ini);
    EXPECT_EQ(again.measuringMode, 1);
    EXPECT_FALSE(again.firstStart);
    EXPECT_DOUBLE_EQ(again.cal.PreAmp_dBR, 1.5);
    EXPECT_DOUBLE_EQ(again.frameInterval_ms, 100);
}

TEST_F(MainFormTest, StoredModesAndIntervalsLoadAsUsableOnes) {
    struct Case {
        const char* text;
        int32_t mode;
        double frame;
    } cases[] = {
        {"[MAIN]\nmeasuringmode=13\nFRAMERESOL_ms=20\n", 1, 100},
        {"[MAIN]\nmeasuringmode=12\nFRAMERESOL_ms=250\n", 1, 250},
        {"[MAIN]\nmeasuringmode=2\nFRAMERESOL_ms=nonsense\n", 2, 100},
        {"[MAIN]\nmeasuringmode=-4\n", 1, 100},
    };
    for (const Case& c : cases) {
        MainSettings s;
        s.load(*IniDocument::fromText(c.text), folder.path(), "x");
        EXPECT_EQ(s.measuringMode, c.mode) << c.text;
        EXPECT_DOUBLE_EQ(s.frameInterval_ms, c.frame) << c.text;
    }
}

TEST_F(MainFormTest, AFailedSettingsWriteStillEndsTheServiceAndReportsFailure) {
    test::CapturedNotices notices;
    // A folder in place of the settings file cannot be written.
    const auto file = folder / "blocked.ini";
    std::filesystem::create_directories(file);
    auto form = makeForm(file);
    form->firstActivation();
    EXPECT_FALSE(form->mainClose());
    EXPECT_TRUE(form->closeFailed());
    EXPECT_EQ(log.back(), "SDDeInitSound");
    ASSERT_FALSE(notices.notes.notices.empty());
}

// Every caption the window shows, menus and list entries included.
QStringList shownTexts(TMainForm& form) {
    QStringList all;
    for (auto* b : form.findChildren<QAbstractButton*>())
        all << b->text();
    for (auto* l : form.findChildren<QLabel*>())
        all << l->text();
    for (auto* c : form.findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            all << c->itemText(i);
    for (QAction* menu : form.menuBar()->actions()) {
        all << menu->text();
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                all << a->text();
    }
    return all;
}

TEST_F(MainFormTest, GermanReplacesTheCaptionsAndEnglishRestoresThem) {
    auto form = makeForm({});
    form->firstActivation();
    // The first start's tone is off again: the button offers to switch it on.
    sound.startOutput(false);
    sound.statusWord = kStatusOverload;
    form->onNewData();
    struct Case {
        const char* english;
        const char* german;
    } cases[] = {
        {"Average", "Mittelung"},
        {"Level Units", "Pegeleinheit"},
        {"Sound on", "Ton an"},
        {"Impedance", "Impedanz"},
        {"white noise", "wei\u00dfes Rauschen"},
        {"Audio-Out-Device", "Audio-Ausgangsger\u00e4t"},
    };
    const auto check = [&](bool german) {
        const QStringList shown = shownTexts(*form);
        for (const Case& c : cases) {
            EXPECT_EQ(shown.contains(QString::fromUtf8(c.english)), !german) << c.english;
            EXPECT_EQ(shown.contains(QString::fromUtf8(c.german)), german) << c.german;
        }
    };
    check(false);
    form->setLang(kLangGerman);
    check(true);
    EXPECT_EQ(form->panelText(2), "REingangspegel: OVER !");
    form->setLang(70); // not a language: nothing changes
    check(true);
    form->setLang(kLangEnglish);
    check(false);
    EXPECT_EQ(form->panelText(2), "RInp. Level: OVER !");
}

TEST_F(MainFormTest, StartUpIsEnglishWhateverWasChosenBefore) {
    TMainForm form(sound, {}, registry, [this] { return now; });
    form.setLang(kLangGerman);
    ASSERT_TRUE(form.FormCreate());
    EXPECT_EQ(form.lang(), kLangEnglish);
    EXPECT_TRUE(shownTexts(form).contains(QStringLiteral("Average")));
}

TEST_F(MainFormTest, GermanWindowScreenshot) {
    auto form = makeForm({});
    form->resize(900, 560);
    form->firstActivation();
    form->setLang(kLangGerman);
    form->show();
    const QImage shot = test::saveScreen(*form, "quarvel_de.png");
    EXPECT_GT(shot.width(), 500);
}

TEST_F(MainFormTest, LiveWindowScreenshot) {
    auto form = makeForm({});
    form->resize(900, 560);
    form->firstActivation();
    form->show();
    const QImage shot = test::saveScreen(*form, "main_window.png");
    EXPECT_GT(shot.width(), 500);
}

} // namespace

namespace {

// A panel that remembers what it was given.
class FakePanel final : public ModePanel {
  public:
    using ModePanel::ModePanel;
    void setLang(int code) override { lang = code; }
    void attach(tMeasureObj* m) override { attached = m; }
    void started() override { ++starts; }
    int lang = 0;
    tMeasureObj* attached = nullptr;
    int starts = 0;
};

class WatchedMeasurement final : public test::FakeMeasurement {
  public:
    using FakeMeasurement::FakeMeasurement;
    ~WatchedMeasurement() override {
        if (onEnd) onEnd(this);
    }
    std::function<void(const tMeasureObj*)> onEnd;
};

} // namespace

// A new mode is one row and one registration: its button, its status text, its setup dialog and
// its panel appear in the main window, and go again with another mode, without a line of the
// window knowing it.
TEST_F(MainFormTest, ARegisteredModeBringsItsButtonStatusDialogAndPanel) {
    ModeRow row;
    row.mode = 20;
    row.kind = MeasurementKind::Other;
    row.form = Sample_2D;
    row.caption = {"Fake", "Attrappe"};
    row.button = 11;
    row.buttonOf = 20;
    row.status = {"Fake Measurement ", "Attrappenmessung "};
    row.statusForm = ModeStatusForm::SetupOnly;
    row.start = ModeStart::Continuous;
    row.progressPanel = "fake";
    row.setupDialog = "fake";
    // A panel still holding its measurement when that ends would reach into freed memory at its
    // next attach.
    FakePanel* panel = nullptr;
    int heldAtEnd = 0;
    registry.addMode(row, [&](const ModeRow&, const MeasureEnvironment& e) {
        auto m = std::make_unique<WatchedMeasurement>(
            e, test::FakeMeasurement::Shape{.handOverPoints = 0}, &log);
        m->onEnd = [&](const tMeasureObj* gone) { heldAtEnd += panel && panel->attached == gone; };
        return m;
    });
    ModeDisplays displays;
    std::vector<tMeasureObj*> setups;
    displays.addSetup("fake", [&](const SetupRequest& r) {
        setups.push_back(&r.measurement);
        return true;
    });
    displays.addPanel("fake", [](QWidget* parent) { return new FakePanel(parent); });

    TMainForm form(
        sound, {}, registry, [this] { return now; }, &displays);
    ASSERT_TRUE(form.FormCreate());
    QToolButton* button = form.modeButton(20);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Fake"));
    EXPECT_TRUE(button->isEnabled());
    panel = dynamic_cast<FakePanel*>(form.modePanel("fake"));
    ASSERT_NE(panel, nullptr);

    button->click();
    ASSERT_NE(form.measurement(), nullptr);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(form.panelText(4), "BFake Measurement Setup:  default");
    EXPECT_TRUE(form.setupButton()->isVisibleTo(&form));
    EXPECT_TRUE(panel->isVisibleTo(&form));
    EXPECT_EQ(panel->attached, form.measurement());
    form.setupButton()->click();
    EXPECT_EQ(setups, std::vector<tMeasureObj*>{form.measurement()});
    form.startClick();
    EXPECT_TRUE(form.measurement()->getMeasRun());
    EXPECT_EQ(panel->starts, 0); // a continuous start is no stepped one

    form.setLang(kLangGerman);
    EXPECT_EQ(button->text(), QStringLiteral("Attrappe"));
    EXPECT_EQ(form.panelText(4), "BAttrappenmessung Setup:  default");
    EXPECT_EQ(panel->lang, kLangGerman);

    // The 2D FFT has no setup dialog in this set and no panel.
    form.setMeasuringModeF(1);
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(form.modeButton(1)->isChecked());
    EXPECT_FALSE(form.setupButton()->isVisibleTo(&form));
    EXPECT_FALSE(panel->isVisibleTo(&form));
    EXPECT_EQ(panel->attached, nullptr);
    EXPECT_EQ(heldAtEnd, 0);
    EXPECT_TRUE(form.mainClose());
}
