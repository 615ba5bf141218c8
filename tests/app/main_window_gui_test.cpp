// The main window a user drives: every menu item by name and when it acts, the Apply loop of the
// settings dialogs, analysis settings that stay, presets that are only read when loaded, the
// generator's typed values and arrows, and the pictures, print and help it hands out.
#include "app/main_form.h"

#include "display/diagram_window/diagram_window.h"
#include "display/dialogs/analysis_dialog.h"
#include "display/dialogs/fft_dialog.h"
#include "display/dialogs/misc_dialog.h"
#include "display/help.h"
#include "measure/fft/fft_measurement.h"
#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "soundservice/varnel_api.h"
#include "tests/support/fake_measurement.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include <cmath>
#include <fstream>
#include <memory>

using namespace tonalyx;

namespace {

// The sound service as the window sees it: 48 kHz both ways, two channels, nothing recorded.
class QuietSound final : public ProgramSound {
  public:
    // The window sees a fixed 48 kHz on both input and output, whatever a test does.
    uint32_t inputRate() override { return 48000; }
    uint32_t outputRate() override { return 48000; }
    bool channelCounts(int32_t& in, int32_t& out) override {
        in = out = 2;
        return true;
    }
    std::vector<std::string> inputChannelNames() override { return {"left", "right"}; }
    int32_t startInput(bool run) override { return run ? 1 : 0; }
    // Adding the bool counts only the calls that start output, so a call that stops it leaves
    // outputStarts alone; the first-start test expects this count to stay 0.
    int32_t startOutput(bool run) override {
        outputStarts += run;
        return run ? 2 : 0;
    }
    // Tests set statusWord to sdapi::kStatusInRunning to make the form believe the input runs,
    // then set it back to 0.
    uint32_t status() override { return statusWord; }
    void setDataNotification(bool) override {}
    int32_t setFuturePara(int32_t, uint32_t) override { return 0; }
    // Returning 0 means no block is ever handed over, so nothing is recorded.
    int64_t fetchNewest(Tsamplemem* const*, int32_t) override { return 0; }
    // The form reads and writes these members through the returned pointers, which is how the
    // generator test inspects the values it plays in sound.go.
    TrecISample* inputRequest() override { return &isa; }
    TrecWaveGO* generator() override { return &go; }
    // The assignment yields true, so loading always succeeds and loaded() reports it until deinit.
    bool start(std::string&) override { return loaded_ = true; }
    int32_t deinit() override {
        loaded_ = false;
        return 0;
    }
    bool loaded() const override { return loaded_; }
    void setCallBack(int32_t, void*) override {}
    uint32_t panelStatus(bool) override { return 0; }
    std::string errorText(int32_t) override { return "no error"; }
    std::string deviceErrorText(bool, int32_t) override { return "no error"; }
    std::string formatText(bool) override { return "48000Hz 16Bit"; }
    std::string deviceText(bool) override { return "Bench"; }
    void loadSettings(IniDocument&) override {}
    bool saveSettings(IniDocument&) override { return true; }
    // Each dialog kind asked for is recorded so a test can check which dialog a menu item opened
    // and whether any opened at all.
    int32_t soundDialog(uint32_t kind) override {
        dialogs.push_back(kind);
        return 1;
    }

    uint32_t statusWord = 0;
    int outputStarts = 0;
    std::vector<uint32_t> dialogs;
    TrecISample isa{};
    TrecWaveGO go{};

  private:
    bool loaded_ = false;
};

// Hashes the whole file so the preset test can prove that loading a preset left its bytes
// unchanged.
std::string sha256(const std::filesystem::path& file) {
    return QCryptographicHash::hash(QByteArray::fromStdString(test::readAll(file)),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Every form made by one test shares the same ini path, so a second makeForm reads what the first
// wrote on mainClose; the restart checks rely on this.
class MainWindowTest : public ::testing::Test {
  protected:
    // Registers the real FFT measurement and puts a counting fake behind the sweep kind, so sweep
    // modes can be switched to without real stepped measuring.
    void SetUp() override {
        test::guiApp();
        // The FFT modes measure for real; the stepped modes only count.
        registerFFTMeasurement(registry);
        registry.add(MeasurementKind::Sweep, [](const ModeRow&, const MeasureEnvironment& e) {
            return std::make_unique<test::FakeMeasurement>(
                e, test::FakeMeasurement::Shape{.handOverPoints = 0});
        });
        // The generator starts as kind 0 at 1000 Hz on both sides.
        sound.go.modeL = sound.go.modeR = 0;
        sound.go.GenFreqL = sound.go.GenFreqR = 1000;
    }

    // Hooks are set after FormCreate but before firstActivation, so the first activation already
    // uses them. With no onDialog set, every dialog answers 2; chooseFile records each request and
    // answers `chosen`, which is empty until a test sets it.
    std::unique_ptr<TMainForm> makeForm() {
        auto f = std::make_unique<TMainForm>(sound, ini, registry, [] { return 0.0; });
        EXPECT_TRUE(f->FormCreate());
        f->runDialog = [this](QDialog& d) { return onDialog ? onDialog(d) : 2; };
        f->chooseFile = [this](const FileRequest& r) {
            requests.push_back(r);
            return chosen;
        };
        f->firstActivation();
        return f;
    }

    // Fixture members are built in declaration order, so ini is a path inside the fresh temporary
    // folder.
    test::TempFolder folder;
    std::filesystem::path ini = folder / "q.ini";
    QuietSound sound;
    MeasurementRegistry registry;
    std::function<int(QDialog&)> onDialog;
    std::vector<FileRequest> requests;
    std::string chosen;
};

// Each row names one menu action and whether it must be enabled in the FFT mode, in the sweep mode
// and in the FFT mode while the input runs.
TEST_F(MainWindowTest, EveryMenuItemExistsAndIsEnabledWhereItCanAct) {
    auto form = makeForm();
    struct Case {
        const char* item;
        bool fft, sweep, fftRunning;
    } cases[] = {
        {"miSaveFreqText", true, true, true},
        {"miSaveFreqTextNow", true, true, true},
        {"miSaveTimeText", true, false, true},
        {"miSavePicture", true, true, true},
        {"miPrint", true, true, true},
        {"miPrinterSetup", true, true, true},
        {"miCopy", true, true, true},
        {"miExit", true, true, true},
        {"miMode_fft2d", true, true, true},
        {"miMode_sweep", true, true, true},
        {"miStart", true, true, true},
        {"miSound", true, true, true},
        // Answers in the status bar: F5 never goes unanswered.
        {"miTestVsRef", true, true, true},
        {"miAnalyzeDialog", true, true, true},
        {"miFFT", true, true, false},
        {"miOpenInCor", true, true, true},
        {"miInCorActive", false, false, false},
        {"miEditInCor", true, true, true},
        {"miOpenOutCor", true, true, true},
        {"miOutCorActive", false, false, false},
        {"miEditOutCor", true, true, true},
        {"miTestCor", true, true, true},
        {"miLoadPreset", true, true, true},
        {"miSavePreset", true, true, true},
        {"miMisc", true, true, true},
        {"miInDevice", true, true, false},
        {"miInParameter", true, true, false},
        {"miOutDevice", true, true, true},
        {"miOutParameter", true, true, true},
        {"miLinkDialogs", true, true, true},
        // The test's sound service offers no mixer control.
        {"miMixerSupport", false, false, false},
        {"miHelpContents", true, true, true},
        {"miHelpMode", true, true, true},
        {"miAbout", true, true, true},
        // Provided by other windows: disabled with a hint until they are there.
        {"miSaveCurves", false, false, false},
        {"miLoadCurves", false, false, false},
        {"miAnalyseCurves", false, false, false},
        {"miTimeFilter", false, false, false},
        {"miCalibration", false, false, false},
        {"miDCOffset", false, false, false},
    };
    // Every item of the bar is in the table, or one of the generated families; every disabled
    // one of them says why.
    const auto named = [&](const QString& name) {
        // Linear search of the table by object name.
        for (const Case& c : cases)
            if (name == QLatin1String(c.item)) return true;
        return false;
    };
    // Checks every named leaf action of the menu bar: generated families (modes, units, recent
    // files, mixer sources) may be absent from the table, but every visible disabled action must
    // carry a tooltip.
    const auto everyItem = [&](const char* phase) {
        for (QAction* a : form->menuBar()->findChildren<QAction*>()) {
            const QString name = a->objectName();
            if (a->isSeparator() || a->menu() || name.isEmpty()) continue;
            if (!name.startsWith(QStringLiteral("miMode_")) &&
                !name.startsWith(QStringLiteral("miUnit_")) &&
                !name.startsWith(QStringLiteral("miRecent")) &&
                !name.startsWith(QStringLiteral("Mix"))) {
                EXPECT_TRUE(named(name)) << name.toStdString() << " is missing in the table";
            }
            // A hidden item (a recording source the device does not have) shows nothing to explain.
            if (!a->isEnabled() && a->isVisible()) {
                EXPECT_FALSE(a->toolTip().isEmpty()) << name.toStdString() << " " << phase;
            }
        }
    };
    // The member pointer picks which column of the table is expected; updateMenus runs first so
    // enabled states reflect the current mode and status word.
    const auto check = [&](const char* phase, bool Case::*want) {
        form->updateMenus();
        everyItem(phase);
        for (const Case& c : cases) {
            QAction* a = form->menuAction(QString::fromLatin1(c.item));
            ASSERT_NE(a, nullptr) << c.item;
            EXPECT_EQ(a->isEnabled(), c.*want) << c.item << " " << phase;
            if (!a->isEnabled()) {
                EXPECT_FALSE(a->toolTip().isEmpty()) << c.item << " " << phase;
            }
        }
    };
    // Mode 1 is the one miMode_fft2d selects and mode 3 the one miMode_sweep selects, as
    // MenuItemsDoTheirAction shows.
    form->setMeasuringModeF(1);
    check("fft", &Case::fft);
    // With the input reported running, miFFT, miInDevice and miInParameter must turn disabled
    // while the rest keep their FFT column.
    sound.statusWord = sdapi::kStatusInRunning;
    check("fft running", &Case::fftRunning);
    sound.statusWord = 0;
    form->setMeasuringModeF(3);
    check("sweep", &Case::sweep);

    // Without a generatorSetup hook the button is disabled and explains why in its tooltip.
    auto* generatorSetup = form->findChild<QPushButton*>(QStringLiteral("generatorSetup"));
    ASSERT_NE(generatorSetup, nullptr);
    EXPECT_FALSE(generatorSetup->isEnabled());
    EXPECT_FALSE(generatorSetup->toolTip().isEmpty());

    // Both hooks bump one counter, so a count of 1 after triggering miCalibration shows only the
    // calibration hook ran.
    int calls = 0;
    form->hooks().calibration = [&] { ++calls; };
    form->hooks().generatorSetup = [&] { ++calls; };
    form->updateMenus();
    EXPECT_TRUE(generatorSetup->isEnabled());
    QAction* cal = form->menuAction(QStringLiteral("miCalibration"));
    EXPECT_TRUE(cal->isEnabled());
    cal->trigger();
    EXPECT_EQ(calls, 1);
    form->mainClose();
}

TEST_F(MainWindowTest, MenuItemsDoTheirAction) {
    auto form = makeForm();
    form->menuAction(QStringLiteral("miMode_sweep"))->trigger();
    EXPECT_EQ(form->fftSettings().MeasuringModeF, 3);
    // F5 is pressed by users: with no comparison it says why instead of doing nothing.
    form->menuAction(QStringLiteral("miTestVsRef"))->trigger();
    // A status-bar text starting with "R" is what these tests treat as a refusal or warning.
    EXPECT_EQ(form->panelText(4).substr(0, 1), "R");
    EXPECT_NE(form->panelText(4).find("Test vs. Reference"), std::string::npos);
    bool compared = false;
    form->hooks().testVsReference = [&] { compared = true; };
    form->menuAction(QStringLiteral("miTestVsRef"))->trigger();
    EXPECT_TRUE(compared);
    form->hooks().testVsReference = {};
    form->menuAction(QStringLiteral("miMode_fft2d"))->trigger();
    EXPECT_EQ(form->fftSettings().MeasuringModeF, 1);

    form->menuAction(QStringLiteral("miUnit_dBV"))->trigger();
    EXPECT_EQ(form->fftSettings().fdbMode, dbMode_dBV);

    form->menuAction(QStringLiteral("miLinkDialogs"))->trigger();
    form->menuAction(QStringLiteral("miOutDevice"))->trigger();
    // With the dialogs linked, the output-device item makes exactly one sound dialog call, of kind
    // 12.
    ASSERT_EQ(sound.dialogs.size(), 1u);
    EXPECT_EQ(sound.dialogs[0], 12u);

    // A device item while that direction runs says why in the status bar.
    sound.statusWord = sdapi::kStatusInRunning;
    // While the input runs, the request is refused before the service is asked, so the recorded
    // dialogs stay at one.
    form->openSoundDialog(0);
    EXPECT_EQ(sound.dialogs.size(), 1u);
    EXPECT_EQ(form->panelText(4).substr(0, 1), "R");
    EXPECT_NE(form->panelText(4).find("Stop the measurement"), std::string::npos);
    sound.statusWord = 0;

    // Records each dialog's class name and answers 2 without touching it; the trigger order below
    // fixes the order expected in the list.
    std::vector<std::string> dialogs;
    onDialog = [&](QDialog& d) {
        dialogs.push_back(d.metaObject()->className());
        return 2;
    };
    for (const char* item : {"miAnalyzeDialog", "miFFT", "miMisc", "miPrint", "miPrinterSetup"})
        form->menuAction(QString::fromLatin1(item))->trigger();
    EXPECT_EQ(dialogs,
              (std::vector<std::string>{"tonalyx::TAnaly", "tonalyx::TFFT2ddia",
                                        "tonalyx::TmiscDLg", "QPrintDialog", "QPageSetupDialog"}));

    // The help opener is replaced so pages are recorded instead of opened; the mode is still 1 at
    // this point, hence fft2d.html for miHelpMode.
    std::vector<std::string> pages;
    setHelpOpener([&](const std::filesystem::path& p) {
        pages.push_back(p.filename().string());
        return true;
    });
    form->menuAction(QStringLiteral("miHelpMode"))->trigger();
    form->menuAction(QStringLiteral("miHelpContents"))->trigger();
    // A right click on a mode button asks for that mode's page.
    QToolButton* sweep = form->modeButton(3);
    ASSERT_NE(sweep, nullptr);
    emit sweep->customContextMenuRequested({});
    // Clearing the opener before the checks keeps a failed expectation from leaving the capturing
    // lambda behind for later tests.
    setHelpOpener({});
    EXPECT_EQ(pages, (std::vector<std::string>{"fft2d.html", "index.html", "sweep.html"}));
    form->mainClose();
}

// Every help topic a mode row or a dialog names has its page among those shipped, in English
// and in German.
TEST(HelpPages, EveryTopicHasItsPage) {
    test::guiApp();
    const std::filesystem::path folder = helpFolder();
    ASSERT_FALSE(folder.empty());
    // The listed numbers are topics named by dialogs; each mode row adds its own helpTopic.
    std::vector<int> topics{kHelpContents, 41, 43, TAnaly::kHelpContext, 23};
    for (const ModeRow& r : builtInModes())
        topics.push_back(r.helpTopic);
    for (int topic : topics) {
        // Each topic must exist as a regular file in the English folder and in its "de" subfolder.
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / helpPage(topic))) << topic;
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "de" / helpPage(topic))) << topic;
    }
}

// German chosen in the miscellaneous dialog: F1 and the dialogs' Help buttons open the German
// pages; back in English the English ones.
TEST_F(MainWindowTest, HelpFollowsTheLanguage) {
    // The misc dialog's Help button is clicked before the language changes, so each round opens
    // the help in the language still in use: English misc page first, then German fft2d, German
    // misc page, English fft2d.
    auto form = makeForm();
    form->setMeasuringModeF(1);
    std::vector<std::filesystem::path> pages;
    setHelpOpener([&](const std::filesystem::path& p) {
        pages.push_back(p);
        return true;
    });
    const auto miscDialog = [&](int language) {
        // language is captured by value so the stored handler does not hold a reference to the
        // outer lambda's parameter.
        onDialog = [&, language](QDialog& d) {
            auto* misc = dynamic_cast<TmiscDLg*>(&d);
            if (!misc) return 2;
            d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
            misc->CBlanguage->setCurrentIndex(misc->CBlanguage->findData(language));
            misc->takeFields();
            // takeFields copies the combo choice into the dialog's data before Accepted hands it
            // to the form.
            return int(QDialog::Accepted);
        };
        form->menuAction(QStringLiteral("miMisc"))->trigger();
    };
    miscDialog(kLangGerman);
    form->menuAction(QStringLiteral("miHelpMode"))->trigger();
    miscDialog(kLangEnglish);
    form->menuAction(QStringLiteral("miHelpMode"))->trigger();
    setHelpOpener({});
    const std::filesystem::path folder = helpFolder();
    EXPECT_EQ(pages, (std::vector<std::filesystem::path>{
                         folder / "misc-dialog.html", folder / "de" / "fft2d.html",
                         folder / "de" / "misc-dialog.html", folder / "fft2d.html"}));
    form->mainClose();
}

// A page not translated opens in English; an unknown topic opens the German contents.
TEST(HelpPages, AMissingGermanPageFallsBackToEnglish) {
    // Only fft2d.html lacks a German copy, and the help folder is redirected through
    // TONALYX_HELP_DIR to this temporary folder.
    test::guiApp();
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "de");
    for (const char* page :
         {"index.html", "fft2d.html", "sweep.html", "de/index.html", "de/sweep.html"})
        std::ofstream(folder / page) << "<html></html>";
    setenv("TONALYX_HELP_DIR", folder.path().c_str(), 1);
    setHelpGerman(true);
    // With German chosen, topic 2000 has no German page and falls back to English; -7 matches no
    // page and gives the German contents.
    EXPECT_EQ(helpFile(2000), folder / "fft2d.html");
    EXPECT_EQ(helpFile(2020), folder / "de" / "sweep.html");
    EXPECT_EQ(helpFile(-7), folder / "de" / "index.html");
    // The language and the environment variable are reset so other tests see English help from the
    // shipped folder.
    setHelpGerman(false);
    EXPECT_EQ(helpFile(2020), folder / "sweep.html");
    unsetenv("TONALYX_HELP_DIR");
}

// Returning 4 keeps the dialog loop going. Trace: open 1 sees `before`, sets 0x10; open 2 sees
// 0x10, sets 0x11; open 3 sees 0x11, sets 0x12 and returns Accepted, so run ends at 3.
TEST_F(MainWindowTest, AnalysisApplyLoopKeepsEveryApplyAndTheSettingsStay) {
    {
        auto form = makeForm();
        form->setMeasuringModeF(1);
        std::vector<int32_t> seen;
        const int32_t before = form->analysisSettings().Hx;
        int run = 0;
        onDialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<TAnaly&>(d);
            seen.push_back(form->analysisSettings().Hx);
            dialog.dANAdata.Hx = 0x10 + run;
            dialog.dANAdata.bIMmess = true;
            return ++run < 3 ? 4 : QDialog::Accepted;
        };
        form->analyzeDialogClick();
        EXPECT_EQ(run, 3);
        // Each Apply took the settings before the dialog came back.
        EXPECT_EQ(seen, (std::vector<int32_t>{before, 0x10, 0x11}));
        EXPECT_EQ(form->analysisSettings().Hx, 0x12);
        // A mode switch makes a new FFT measurement; it does not read the settings back.
        form->setMeasuringModeF(2);
        form->setMeasuringModeF(1);
        EXPECT_EQ(form->analysisSettings().Hx, 0x12);
        EXPECT_TRUE(form->analysisSettings().bIMmess);
        // mainClose stores the settings in the shared ini, which the second form reads back.
        ASSERT_TRUE(form->mainClose());
    }
    auto again = makeForm();
    EXPECT_EQ(again->analysisSettings().Hx, 0x12);
    EXPECT_TRUE(again->analysisSettings().bIMmess);
    again->mainClose();
}

// The first case sets 16384; "5000" and "abc" are not taken, so the length stays 16384, while "64"
// is accepted. The dialog must be opened with option word 0x082 each time.
TEST_F(MainWindowTest, SetupOfTheFFTModeOpensTheFFTDialogWithItsOptionWord) {
    auto form = makeForm();
    form->setMeasuringModeF(1);
    struct Case {
        const char* typed;
        int32_t length;
    } cases[] = {{"16384", 16384}, {"5000", 16384}, {"abc", 16384}, {"64", 64}};
    for (const Case& c : cases) {
        uint16_t options = 0;
        onDialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<TFFT2ddia&>(d);
            options = dialog.Options;
            dialog.CBfftpoints->setEditText(QString::fromLatin1(c.typed));
            dialog.CBfftwin->setCurrentIndex(1);
            return 1;
        };
        // setupClick in mode 1 opens the FFT dialog; the handler's answer 1 makes the form take
        // the typed length and window 1.
        form->setupClick();
        EXPECT_EQ(options, 0x082) << c.typed;
        EXPECT_EQ(form->fftSettings().SamplesFFT, c.length) << c.typed;
        EXPECT_EQ(form->fftSettings().FFTwin, 1);
        EXPECT_NE(form->panelText(4).find("[" + std::to_string(c.length) + " Points, Window: "),
                  std::string::npos)
            << form->panelText(4);
    }
    form->mainClose();
}

// The preset is saved with mode 1, 8192 points and Hx 7, then the form is moved away to mode 3,
// 2048 and 0x1F so a successful load is visible.
TEST_F(MainWindowTest, PresetsLoadWithoutWritingTheirFileAndShowTheirName) {
    const auto preset = folder / "loud.txp";
    std::string presetHash;
    {
        auto form = makeForm();
        form->setMeasuringModeF(1);
        form->fftSettings().SamplesFFT = 8192;
        form->analysisSettings().Hx = 0x7;
        ASSERT_TRUE(form->savePreset(preset.string()));
        presetHash = sha256(preset);
        form->setMeasuringModeF(3);
        form->fftSettings().SamplesFFT = 2048;
        form->analysisSettings().Hx = 0x1F;

        struct Case {
            std::string name;
            int32_t result;
        } cases[] = {{"", kPresetNoName},
                     {(folder / "a*.txp").string(), kPresetWildcard},
                     {(folder / "missing.txp").string(), kPresetMissing},
                     {preset.string(), kPresetLoaded}};
        // Empty name, a wildcard and a missing file each give their own code and change nothing;
        // only the last case loads.
        for (Case& c : cases)
            EXPECT_EQ(form->execPresetN(c.name), c.result) << c.name;
        EXPECT_EQ(form->fftSettings().MeasuringModeF, 1);
        EXPECT_EQ(form->fftSettings().SamplesFFT, 8192);
        EXPECT_EQ(form->analysisSettings().Hx, 0x7);
        EXPECT_NE(form->panelText(4).find("Setup: loud.txp"), std::string::npos)
            << form->panelText(4);
        ASSERT_NE(form->recentList(), nullptr);
        EXPECT_EQ(form->recentList()->Liste().front(), preset.string());
        EXPECT_NE(form->menuAction(QStringLiteral("miRecent0")), nullptr);
        // A mode chosen by hand forgets the preset.
        form->menuAction(QStringLiteral("miMode_sweep"))->trigger();
        EXPECT_NE(form->panelText(4).find("Setup:  default"), std::string::npos);
        ASSERT_TRUE(form->mainClose());
    }
    // Loading and closing must leave the preset file byte-for-byte as saved, and the ini must not
    // remember it as cfgTXPname.
    EXPECT_EQ(sha256(preset), presetHash);
    EXPECT_TRUE(std::filesystem::exists(ini));
    EXPECT_NE(IniDocument::fromText(test::readAll(ini))->readString("MAIN", "cfgTXPname", ""),
              preset.string());
}

// The folder does not exist, so saving fails and reports through a notice instead of aborting.
TEST_F(MainWindowTest, APresetThatCannotBeWrittenOnlyWarns) {
    auto form = makeForm();
    test::CapturedNotices notices;
    EXPECT_FALSE(form->savePreset((folder / "no-folder" / "x.txp").string()));
    EXPECT_FALSE(notices.notes.notices.empty());
    EXPECT_TRUE(form->mainClose());
}

// The cases below are read only through these effects: a frequency outside the accepted range,
// such as 0 or 24000, or arrows past 1 or 23999, is refused with an "R" message; "23999,5" with a
// comma is taken.
TEST_F(MainWindowTest, GeneratorValuesPlayOnlyWithinTheirLimits) {
    auto form = makeForm();
    form->setMeasuringModeF(1);
    TrecWaveGO& go = sound.go;
    struct Case {
        int32_t kind;
        double start;
        const char* typed; // null: an arrow
        int arrow;
        double plays;
        bool refused;
    } cases[] = {
        {0, 1000, "440", 0, 440, false},   {0, 1000, "0", 0, 1000, true},
        {0, 1000, "24000", 0, 1000, true}, {0, 1000, "23999,5", 0, 23999.5, false},
        {0, 1000, "abc", 0, 1000, true},   {0, 23999, nullptr, 1, 23999, true},
        {0, 1, nullptr, -1, 1, true},      {0, 1000, nullptr, 1, 1001, false},
        {5, 400, nullptr, 1, 400, false},  {5, 1, nullptr, -1, 1, false},
        {5, 10, "100", 0, 40, false},      {6, 12, nullptr, 1, 14, false},
        {6, 14, nullptr, -1, 12, false},   {6, 16, nullptr, 1, 16, false},
        {6, 14, "13", 0, 12, false},       {6, 12, "13", 0, 14, false},
        {6, 15, "13", 0, 13, false},       {6, 15, "11", 0, 15, true},
    };
    // Each case sets only its own kind's field from start and the others to fixed values, then
    // ShowGeneratorPara loads the field before typing or an arrow.
    for (const Case& c : cases) {
        go.modeL = go.modeR = c.kind;
        go.GenFreqL = go.GenFreqR = c.kind == 0 ? c.start : 1000;
        go.OShotsamples = c.kind == 5 ? static_cast<int32_t>(c.start) : 10;
        // For kind 6 the cases step by two: 12 up gives 14, 14 down gives 12, 16 up stays 16;
        // typed 13 lands on 12, 14 or 13 depending on the start, and typed 11 from 15 is refused.
        go.MLSsize = c.kind == 6 ? static_cast<int32_t>(c.start) : 14;
        form->ShowGeneratorPara();
        if (c.typed) {
            form->generatorEdit()->setText(QString::fromLatin1(c.typed));
            form->applyGeneratorValue();
        } else {
            form->generatorArrow(c.arrow);
        }
        // Kind 0 plays GenFreqR, kind 5 OShotsamples and any other kind MLSsize; for kind 0 both
        // sides must hold the same value.
        const double plays = c.kind == 0 ? go.GenFreqR : c.kind == 5 ? go.OShotsamples : go.MLSsize;
        const std::string what = std::to_string(c.kind) + " " + (c.typed ? c.typed : "arrow");
        EXPECT_EQ(plays, c.plays) << what;
        if (c.kind == 0) {
            EXPECT_EQ(go.GenFreqL, go.GenFreqR) << what;
        }
        EXPECT_EQ(form->panelText(4).substr(0, 1) == "R", c.refused) << what;
        // The field shows what plays.
        EXPECT_EQ(parseReal(form->generatorEdit()->text().toStdString()).value_or(-1), c.plays)
            << what;
    }
    form->mainClose();
}

// On a service that is not the bench, the first start must run the spectrum within ten seconds and
// never start output.
TEST_F(MainWindowTest, TheFirstStartPlaysNothingOnARealCard) {
    auto form = makeForm();
    // The fake is no virtual bench: the generator stays off, the spectrum runs.
    ASSERT_NE(form->measurement(), nullptr);
    EXPECT_TRUE(test::runEventsUntil([&] { return form->measurement()->getMeasRun(); }, 10000));
    EXPECT_EQ(sound.outputStarts, 0);
    form->mainClose();
}

TEST_F(MainWindowTest, ACorrectionFileSwitchedOnIsNamedAndHandedOn) {
    const auto cor = folder / "mic.cor";
    // All three points carry 1.5, so the value at 1000 Hz is 1.5 whatever the interpolation.
    std::ofstream(cor) << "20;1.5\n1000;1.5\n20000;1.5\n";
    auto form = makeForm();
    // chooseFile returns this path, so miOpenInCor opens it without a real file dialog.
    chosen = cor.string();
    form->menuAction(QStringLiteral("miOpenInCor"))->trigger();
    EXPECT_TRUE(form->inputCorrection().getaktiv());
    EXPECT_NEAR(form->inputCorrection().getCorVal(1000), 1.5, 0.01);
    EXPECT_NE(form->panelText(4).find("mic.cor"), std::string::npos);
    form->menuAction(QStringLiteral("miInCorActive"))->trigger();
    EXPECT_FALSE(form->inputCorrection().getaktiv());
    EXPECT_EQ(form->panelText(4).find("mic.cor"), std::string::npos);
    // The diagram's pink-noise compensation is named too.
    form->diagramWindow().diagram().FcompPink = true;
    // Changing FcompPink alone does not update the panel; RebuildDispCor does.
    form->RebuildDispCor();
    EXPECT_NE(form->panelText(4).find("[Pink Noise Filter active]"), std::string::npos);
    form->mainClose();
}

TEST_F(MainWindowTest, ExportsTakeAutomaticNamesAndAskForUnsetOnes) {
    auto form = makeForm();
    // The window is shown at a set size before anything is exported from it.
    form->resize(900, 640);
    form->show();
    // Alt+F2 with no name yet asks for one.
    chosen = (folder / "Spectrum.txt").string();
    // The first export without a name asks once and writes to the chosen path; the second writes
    // there again without asking.
    EXPECT_TRUE(form->saveDiagramText('f', false));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder / "Spectrum.txt"));
    // Then it writes under that name without asking.
    EXPECT_TRUE(form->saveDiagramText('f', false));
    EXPECT_EQ(requests.size(), 1u);
    form->settings().autoNamed = true;
    EXPECT_TRUE(form->saveDiagramText('f', true));
    EXPECT_TRUE(form->saveDiagramPicture());
    EXPECT_EQ(requests.size(), 1u);
    int texts = 0, pictures = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
        const std::string n = e.path().filename().string();
        // Automatic text names must start with FreqDiaAsTxt_ and be exactly 36 characters long;
        // only one of each kind may appear.
        texts += n.rfind("FreqDiaAsTxt_", 0) == 0 && n.size() == 36;
        pictures += n.rfind("FreqDiaAsPic_", 0) == 0;
    }
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(pictures, 1);
    form->mainClose();
}

// The input's time-domain filter reaches the measurements when it filters, the right block
// follows the left while they are linked, and the blocks come back after a restart.
TEST_F(MainWindowTest, TimeDomainFiltersRunAndStay) {
    {
        auto form = makeForm();
        // With every block bypassed, the measurements get no input filter.
        EXPECT_EQ(form->session().environment().inputFilters[0], nullptr);
        tFilterBlock& left = form->timeDomainFilters()[0];
        left.bypass = false;
        ASSERT_TRUE(left.aEq[0].setTyp(2));
        ASSERT_TRUE(left.aEq[0].setFreq(1000));
        ASSERT_TRUE(left.anyApplied());
        // NewTimeDomainFilter hands the left block to the measurement environment and copies it
        // into block 1 while they are linked.
        form->NewTimeDomainFilter();
        EXPECT_EQ(form->session().environment().inputFilters[0], &form->timeDomainFilters()[0]);
        EXPECT_TRUE(form->timeDomainFilters()[1].anyApplied());
        ASSERT_TRUE(form->mainClose());
    }
    auto again = makeForm();
    EXPECT_TRUE(again->timeDomainFilters()[0].anyApplied());
    EXPECT_NE(again->session().environment().inputFilters[0], nullptr);
    // After a restart, block 0 is restored and handed on again, while block 2, never set, stays
    // unapplied.
    EXPECT_FALSE(again->timeDomainFilters()[2].anyApplied());
    again->mainClose();
}

// Stored values that mean nothing keep the value in use or load as their default.
TEST(MainSettingsLoad, MeaninglessStoredValuesAreNotTaken) {
    // Each case starts from 497 and 123 mV so a refused value shows as the old one; outVolume is
    // 20 when nothing is stored.
    struct Case {
        const char* text;
        double input, output;
        std::string sep;
        int32_t outVolume;
    } cases[] = {
        {"[EICH]\nINPUT=0\nOUTPUT=-5\n", 497, 123, ";", 20},
        {"[EICH]\nINPUT=nan\nOUTPUT=inf\n", 497, 123, ";", 20},
        {"[EICH]\nINPUT=250\nOUTPUT=1000\n[VOLUME]\nFGVOLUME=150\n", 250, 1000, ";", 100},
        {"[MAIN]\nTEXTSEP=\\t\n", 497, 123, "\t", 20},
        {"[MAIN]\nTEXTSEP=\n[VOLUME]\nFGVOLUME=-3\n", 497, 123, ";", 0},
        {"[MAIN]\nTEXTSEP=BLANK\n", 497, 123, " ", 20},
    };
    for (const Case& c : cases) {
        MainSettings m;
        m.cal.InCalVal_mV = 497;
        m.cal.OutCalVal_mV = 123;
        auto ini = IniDocument::fromText(c.text);
        // load and then loadIndividual both run, as they do for the form's own settings.
        m.load(*ini, "/data", "Varnel.so");
        m.loadIndividual(*ini);
        EXPECT_EQ(m.cal.InCalVal_mV, c.input) << c.text;
        EXPECT_EQ(m.cal.OutCalVal_mV, c.output) << c.text;
        EXPECT_EQ(m.textSep, c.sep) << c.text;
        EXPECT_EQ(m.outVolume, c.outVolume) << c.text;
        // What loads is written back the same way.
        auto back = IniDocument::fromText("");
        // Saving and loading again must give the same separator, so a tab or a space survives the
        // ini round trip.
        m.save(*back, "Quarvel");
        MainSettings again;
        again.load(*back, "/data", "Varnel.so");
        EXPECT_EQ(again.textSep, c.sep) << c.text;
    }
}

} // namespace
