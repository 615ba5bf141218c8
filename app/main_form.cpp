/*
 * TMainForm is the main window: the mode buttons, the measurement and generator controls, the
 * diagram or 3D view and a five-panel status bar. The constructor only stores its collaborators;
 * FormCreate then loads the settings, builds the MeasurementSession around the window's fft_, ana_
 * and correction objects, starts the sound service, takes the input device's calibration and
 * builds the controls. The sound service's callbacks run on its threads and only post custom
 * events, which event() turns into the onInputRunState, onOutputRunState, onInputError and
 * onOutputError handlers on the GUI thread. A mode change goes through setMeasuringModeF, which
 * releases the old measurement before the session makes the new one. mainClose stores every
 * setting and then shuts the service down.
 */
#include "app/main_form.h"

#include "binding/sound_binding.h"
#include "binding/sound_devices.h"
#include "binding/sound_helpers.h"
#include "binding/tone.h"
#include "display/diagram_window/diagram_window.h"
#include "display/filter_design/filter_form.h"
#include "display/generator/sound_out_dialog.h"
#include "display/help.h"
#include "display/meter/level_bar_graph.h"
#include "display/modes/mode_displays.h"
#include "display/restyle.h"
#include "display/view3d/child3d.h"
#include "dsp/output_filter_hook.h"
#include "measure/level_units.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"
#include "platform/text.h"
#include "platform/version.h"
#include "soundservice/shared_fields.h"
#include "soundservice/varnel_api.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <atomic>
#include <chrono>
#include <cmath>

namespace tonalyx {

namespace {

// The window the sound service's callbacks post to, and whether it still takes events. The
// callbacks run on the service's threads.
std::atomic<QObject*> g_mainWindow{nullptr};
// Starts as true, so nothing is posted before FormCreate has finished; FormCreate clears it at its
// end, and mainClose and the destructor set it again.
std::atomic<bool> g_closing{true};

// Nothing is posted once closing has begun or while no window is registered; Qt takes ownership of
// the posted QEvent and delivers it to event() on the GUI thread.
void post(int type) {
    if (g_closing.load()) return;
    if (QObject* w = g_mainWindow.load())
        QCoreApplication::postEvent(w, new QEvent(QEvent::Type(type)));
}

// The callbacks ignore both arguments the service passes; all work waits for the event.
void PostInRun(void*, void*) {
    post(kMsgInRun);
}
void PostOutRun(void*, void*) {
    post(kMsgOutRun);
}
void PostInErrorCheck(void*, void*) {
    post(kMsgInError);
}
void PostOutErrorCheck(void*, void*) {
    post(kMsgOutError);
}

// setCallBack takes its procedure as an untyped pointer.
void* proc(void (*f)(void*, void*)) {
    return reinterpret_cast<void*>(f);
}

constexpr uint32_t kColRunning = 0xD0FF90; // RGB 144, 255, 208 as 0x00BBGGRR
constexpr uint32_t kColIdle = 0xF0F0F0;
constexpr uint32_t kColFiltered = 0x80FFF0; // RGB 240, 255, 128

// The low byte of the value is red and goes first: 0x80FFF0 gives "f0", "ff" and "80", so
// "#f0ff80".
QString css(uint32_t bgr) {
    return QStringLiteral("background-color: #%1%2%3;")
        .arg(bgr & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// Every text of the window in both languages, so that a language switch cannot miss one.
enum class Txt {
    AudioMenu,
    InDevice,
    InParameter,
    OutDevice,
    OutParameter,
    Start,
    Stop,
    Average,
    LevelUnits,
    UnitPa,
    Sine,
    Square,
    WhiteNoise,
    PinkNoise,
    FreqHz,
    Samples,
    Order,
    SoundOn,
    SoundOff,
    Overload,
    InPanel,
    OutPanel,
    CorrectionFile,
    Setup,
    // Not a text: it sizes kTexts, which the static_assert below checks.
    Count
};

struct TextPair {
    Txt id;
    const char* english;
    const char* german; // UTF-8
};
// Indexed by the Txt value, so the entries must stay in the order of Txt; both static_asserts
// enforce the count and the order.
constexpr TextPair kTexts[] = {
    {Txt::AudioMenu, "&Audio", "&Audio"},
    {Txt::InDevice, "Audio-In-Device", "Audio-Eingangsger\u00e4t"},
    {Txt::InParameter, "Audio-In-Parameter", "Audio-Eingangsparameter"},
    {Txt::OutDevice, "Audio-Out-Device", "Audio-Ausgangsger\u00e4t"},
    {Txt::OutParameter, "Audio-Out-Parameter", "Audio-Ausgangsparameter"},
    {Txt::Start, "Start", "Start"},
    {Txt::Stop, "Stop", "Stopp"},
    {Txt::Average, "Average", "Mittelung"},
    {Txt::LevelUnits, "Level Units", "Pegeleinheit"},
    {Txt::UnitPa, "Pa (Sound Level)", "Pa (Schallpegel)"},
    {Txt::Sine, "sine", "Sinus"},
    {Txt::Square, "square", "Rechteck"},
    {Txt::WhiteNoise, "white noise", "wei\u00dfes Rauschen"},
    {Txt::PinkNoise, "pink noise", "rosa Rauschen"},
    {Txt::FreqHz, "Freq. (Hz)", "Freq. (Hz)"},
    {Txt::Samples, "samples", "Abtastwerte"},
    {Txt::Order, "order", "Ordnung"},
    {Txt::SoundOn, "Sound on", "Ton an"},
    {Txt::SoundOff, "Sound off", "Ton aus"},
    {Txt::Overload, "Inp. Level: OVER !", "Eingangspegel: OVER !"},
    {Txt::InPanel, "In: ", "Ein: "},
    {Txt::OutPanel, "Out: ", "Aus: "},
    {Txt::CorrectionFile, "Correction File: ", "Korrekturdatei: "},
    {Txt::Setup, "Setup", "Einstellung"},
};
static_assert(std::size(kTexts) == static_cast<size_t>(Txt::Count));

// Checks at compile time that the entry at each index carries the id of that index, which uiText
// relies on when it indexes directly.
constexpr bool textsInOrder() {
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (kTexts[i].id != static_cast<Txt>(i)) return false;
    return true;
}
static_assert(textsInOrder(), "kTexts must list the texts in the order of Txt");

// Returns the German text only when german is true, otherwise the English one.
std::string uiText(Txt id, bool german) {
    const TextPair& t = kTexts[static_cast<size_t>(id)];
    return german ? t.german : t.english;
}

// The order of the signal combo box: item i is stored as generator mode i by onSignalKind, and
// ShowGeneratorPara selects item modeR for modes 0 to 3.
constexpr Txt kSignalKinds[] = {Txt::Sine, Txt::Square, Txt::WhiteNoise, Txt::PinkNoise};

} // namespace

namespace {
// Always shows; UnlessExternalImpulse shows only while asyncIps is off; any other value hides.
bool shown(ModeGenerator g, bool asyncIps) {
    return g == ModeGenerator::Always || (g == ModeGenerator::UnlessExternalImpulse && !asyncIps);
}
} // namespace

// The row's flags copied into the state the window applies; sweepDisplay is true whenever the row
// names a progress panel.
VisualModeState VisualModeSettings(const ModeRow& row, bool asyncIps) {
    VisualModeState s;
    s.downButton = row.buttonOf;
    s.generatorControls = shown(row.generator, asyncIps);
    s.averaging = row.averaging;
    s.sweepDisplay = row.progressPanel != nullptr;
    s.analyseMenus = row.analyseMenus;
    s.recalculate = row.recalculate;
    return s;
}

VisualModeState VisualModeSettings(int32_t mode, bool asyncIps) {
    return VisualModeSettings(measurementOfMode(mode), asyncIps);
}

// Only stores its collaborators: nothing reaches the sound service before FormCreate. A null
// displays pointer uses modeDisplays().
TMainForm::TMainForm(ProgramSound& sound, std::filesystem::path settingsFile,
                     const MeasurementRegistry& registry, Clock clock, const ModeDisplays* displays)
    : sound_(sound), settingsFile_(std::move(settingsFile)), registry_(registry),
      displays_(displays ? *displays : modeDisplays()), clock_(std::move(clock)) {
    if (!clock_) {
        // The default clock counts milliseconds of the steady clock as a double; a caller can give
        // its own.
        clock_ = [] {
            using namespace std::chrono;
            return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
        };
    }
    setWindowTitle(QStringLiteral("Tonalyx  V " TONALYX_VERSION_TEXT " "));
    // runDialog and chooseFile are replaceable members; by default dialogs run modally.
    runDialog = [](QDialog& d) { return d.exec(); };
    chooseFile = [this](const FileRequest& r) {
        const QString title = QString::fromStdString(r.title);
        // A name with "*" is no choice yet: the dialog starts in its folder.
        const std::filesystem::path name(r.startName);
        const QString start = QString::fromStdString(
            r.startName.find('*') != std::string::npos ? name.parent_path().string() : r.startName);
        QFileDialog dialog(this, title, start, QString::fromStdString(r.filter));
        dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QString::fromStdString(r.extension));
        // A cancelled dialog or one with no selection gives an empty string.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::string();
        return dialog.selectedFiles().front().toStdString();
    };
    // Six presets, numbered 1 to 6.
    for (int32_t n = 1; n <= 6; ++n)
        presets_.emplace_back(n);
}

TMainForm::~TMainForm() {
    // The global is cleared only while it still names this window, so a window registered later
    // keeps its callbacks.
    if (g_mainWindow.load() == this) {
        g_closing.store(true);
        g_mainWindow.store(nullptr);
    }
    // The panels were attached to measurements of session_, so they let go before the session is
    // destroyed.
    for (auto& [name, panel] : modePanels_)
        panel->attach(nullptr);
    session_.reset();
}

void TMainForm::trace(const std::string& step) {
    // Steps are recorded only when a trace list has been set.
    if (trace_) trace_->push_back(step);
}

bool TMainForm::FormCreate() {
    // Both gates stay closed during the whole start, so handlers and callbacks fired meanwhile do
    // nothing; when the service fails to start they stay closed.
    bMainClosing = true;
    g_closing.store(true);
    g_mainWindow.store(this);
    // Without a settings file the defaults stay, no preset is loaded and recent_ remains null.
    if (!settingsFile_.empty()) {
        auto ini = IniDocument::open(settingsFile_);
        settings_.load(*ini, settingsFile_.parent_path(), defaultSoundLibrary());
        settings_.loadIndividual(*ini);
        // The analysis settings belong to the program: every mode works on them.
        ana_.LoadAnafromIniL(*ini, "ANALYSE");
        for (Tpreset& p : presets_)
            p.LoadfromIni(*ini, "MAIN", settingsFile_.parent_path());
        recent_ = std::make_unique<Trecent>(settingsFile_.parent_path() / "PresetHist.ini");
        loadFilters(*ini);
    }
    // The language of the system, whatever language was shown last time.
    lang_ = systemLanguage();
    // The corrections are built before the session, which is given them with fft_ and ana_ as its
    // globals.
    rebuildCorrections();
    fft_.AvgType = static_cast<eAVGtype>(settings_.avgType);
    fft_.NahConti = settings_.nahConti;
    session_ = std::make_unique<MeasurementSession>(
        registry_, MeasureGlobals{fft_, ana_, inCor_, outCor_, dispCor_}, clock_);
    MeasureEnvironment& env = session_->environment();
    env.calibration = settings_.cal;
    env.frameInterval_ms = settings_.frameInterval_ms;
    env.settingsFile = settingsFile_;
    env.sound = &sound_;
    // Each new block: the overload panel, whatever the frame gate then decides.
    session_->onData = [this](uint32_t status) {
        // A red overload text while the block's status has the overload bit, otherwise "G ", a
        // green blank.
        setPanel(2, (status & kStatusOverload) != 0
                        ? "R" + uiText(Txt::Overload, lang_ == kLangGerman)
                        : std::string("G "));
    };

    createMixers();
    // A sound library that cannot start ends FormCreate with false, and main then exits with 1.
    if (!sound_.start(settings_.soundDllName)) return false;
    feedSoundDLL();
    // The file is read again once the service runs: the service's own settings, the device list,
    // and then the calibration of the input device now open; changed values go into the
    // environment and are written at once.
    if (!settingsFile_.empty()) {
        const auto ini = IniDocument::open(settingsFile_);
        sound_.loadSettings(*ini);
        devCal_.load(*ini);
        if (devCal_.adopt(sound_.deviceText(true), settings_, *ini)) {
            env.calibration = settings_.cal;
            saveCalibrationNow(*ini);
        }
    }

    // buildControls creates diagram_ and child3d_, so the environment's display pointers can be
    // set only after it.
    buildControls();
    env.diagram = diagram_;
    env.panel = diagram_;
    env.meter = diagram_->levelMeter();
    env.view3d = child3d_;
    // Each secondary panel type gets its panel made from the diagram and the environment.
    for (const auto& [typ, make] : displays_.secondaryPanels())
        diagram_->setModePanel(typ, make(diagram_, env));
    // The size is clipped before the placement resizes the window with it.
    limitToScreen();
    applyWindowPlacement();
    rebuildRecentMenu();
    NewTimeDomainFilter();
    NewOutFilter();

    // Opened only here, after everything they may touch exists.
    bMainClosing = false;
    g_closing.store(false);
    CheckMixers(true);
    session_->open();
    // The start button's colour and text are painted from the service's status once the loop runs.
    post(kMsgInRun);
    return true;
}

void TMainForm::feedSoundDLL() {
    // Each half of the service is set up and given status callbacks only when it offers that
    // record; the channel flags are cleared on both.
    if (TrecISample* isa = sound_.inputRequest()) {
        isa->wfs.cpL = isa->wfs.cpR = isa->wfs.mono = isa->wfs.chch = false;
        registerStatusCallbacks(true, false);
    }
    if (TrecWaveGO* go = sound_.generator()) {
        go->wfs.cpL = go->wfs.cpR = go->wfs.mono = go->wfs.chch = false;
        go->wfs.monoOver = true;
        registerStatusCallbacks(false, true);
    }
}

void TMainForm::limitToScreen() {
    // A size beyond the screen is a broken file: the window would be made (and saved) that
    // large, costing memory and start time for pixels nobody sees.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() : QSize();
    const std::shared_ptr<IniDocument> ini =
        settingsFile_.empty() ? nullptr : IniDocument::open(settingsFile_);
    // Clips the size to the screen and warns when it differs from what the file held: a stored
    // 3000 on a 1920-pixel-wide screen becomes 1920 and the warning names both. Without a screen
    // nothing is clipped, but a size the table already changed is still reported.
    const auto limit = [&](int32_t& size, int available, const char* key) {
        if (available > 0) size = std::min(size, static_cast<int32_t>(available));
        // The table has kept the size within what any window may have; the one warning names
        // what the file held.
        const int64_t stored = ini ? ini->readInt64("MAIN", key, size) : size;
        if (stored != size)
            warnSettingReplaced("MAIN", key, std::to_string(stored), std::to_string(size),
                                "outside the screen");
    };
    limit(settings_.width, room.width(), "MDiaInMWwidth");
    limit(settings_.height, room.height(), "MDiaInMWheight");
}

void TMainForm::registerStatusCallbacks(bool input, bool output) {
    // Only the run and error callbacks of the requested sides are set; the other side keeps
    // whatever it has.
    if (input) {
        sound_.setCallBack(sdapi::kChannelInRun, proc(&PostInRun));
        sound_.setCallBack(sdapi::kChannelInError, proc(&PostInErrorCheck));
    }
    if (output) {
        sound_.setCallBack(sdapi::kChannelOutRun, proc(&PostOutRun));
        sound_.setCallBack(sdapi::kChannelOutError, proc(&PostOutErrorCheck));
    }
}

void TMainForm::buildControls() {
    buildMenus();
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 0);

    auto* modes = new QHBoxLayout;
    // Sorted by button number; stable_sort keeps registry order among equal numbers, and rows with
    // no positive number get no button.
    std::vector<ModeRow> rows = registry_.rows();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ModeRow& a, const ModeRow& b) { return a.button < b.button; });
    for (const ModeRow& row : rows) {
        if (row.button <= 0) continue;
        auto* button = new QToolButton(central);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // Modes whose measurement is not part of this build stay disabled.
        button->setEnabled(registry_.makes(row.mode));
        const int32_t mode = row.mode;
        button->setObjectName(QStringLiteral("mode_") + QString::fromLatin1(row.key));
        // A mode chosen by hand leaves the active preset first.
        connect(button, &QToolButton::clicked, this, [this, mode] {
            ClearPresets(0);
            setMeasuringModeF(mode);
        });
        // A right click opens the help of the button's mode.
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        const int32_t topic = row.helpTopic;
        connect(button, &QToolButton::customContextMenuRequested, this,
                [this, topic] { showHelpTopic(topic); });
        modes->addWidget(button);
        // applyTexts and applyVisualModeSettings find the buttons through these pairs.
        modeButtons_.emplace_back(mode, button);
    }
    modes->addStretch(1);
    column->addLayout(modes);

    auto* controls = new QHBoxLayout;
    butSampleIn_ = new QPushButton(central);
    connect(butSampleIn_, &QPushButton::clicked, this, [this] { startClick(); });
    controls->addWidget(butSampleIn_);
    butSetupInp_ = new QPushButton(central);
    connect(butSetupInp_, &QPushButton::clicked, this, [this] { setupClick(); });
    controls->addWidget(butSetupInp_);
    // A mode's progress panel gets a row of its own, so that the window stays as narrow with it
    // as without it (a sweep's panel beside the controls pushed the window past 1024 pixels).
    auto* panels = new QHBoxLayout;
    for (const auto& [name, make] : displays_.panels()) {
        // A maker may give no panel; the others start hidden until their mode shows them, and
        // their failures go red into panel 4.
        ModePanel* panel = make(central);
        if (!panel) continue;
        panel->hide();
        panel->showFailure = [this](const std::string& why) { setPanel(4, "R" + why); };
        panels->addWidget(panel);
        modePanels_.emplace_back(name, panel);
    }
    panels->addStretch(1);
    laAver_ = new QLabel(central);
    seAverVal_ = new QSpinBox(central);
    seAverVal_->setRange(1, 1000);
    seAverVal_->setValue(fft_.AveValue);
    connect(seAverVal_, &QSpinBox::valueChanged, this, [this](int v) {
        // A new average count restarts the counters and drops the averaged memory.
        fft_.AveValue = fft_.AveCounter = v;
        fft_.ClearAvemem();
    });
    // The running count beside the field, so the field keeps the user's value.
    laAverCount_ = new QLabel(central);
    laAverCount_->setMinimumWidth(36);
    controls->addWidget(laAver_);
    controls->addWidget(seAverVal_);
    controls->addWidget(laAverCount_);
    auto* inputMixer = new QHBoxLayout;
    controls->addLayout(inputMixer);
    controls->addSpacing(12);
    unitBox_ = new QComboBox(central);
    // Only units marked for the box are listed; each item carries its edBModi value, and
    // applyTexts fills in the names.
    for (const LevelUnitRow& row : levelUnits())
        if (row.inUnitBox) unitBox_->addItem(QString(), static_cast<int>(row.unit));
    connect(unitBox_, &QComboBox::activated, this,
            [this](int i) { SetLevelUnit(static_cast<edBModi>(unitBox_->itemData(i).toInt())); });
    laUnits_ = new QLabel(central);
    controls->addWidget(laUnits_);
    controls->addWidget(unitBox_);
    controls->addStretch(1);

    // The generator's quick controls.
    laWaveOut_ = new QLabel(central);
    signalKind_ = new QComboBox(central);
    // Empty items: applyTexts names them in the current language.
    for (size_t i = 0; i < std::size(kSignalKinds); ++i)
        signalKind_->addItem(QString());
    connect(signalKind_, &QComboBox::activated, this, [this](int i) { onSignalKind(i); });
    spSoundPara_ = new QLineEdit(central);
    spSoundPara_->setFixedWidth(90);
    spSoundPara_->setObjectName(QStringLiteral("generatorValue"));
    // A typed value plays once it is complete: on Enter and on leaving the field.
    connect(spSoundPara_, &QLineEdit::editingFinished, this, [this] { applyGeneratorValue(); });
    paraUp_ = new QToolButton(central);
    paraUp_->setArrowType(Qt::UpArrow);
    paraUp_->setObjectName(QStringLiteral("generatorUp"));
    paraDown_ = new QToolButton(central);
    paraDown_->setArrowType(Qt::DownArrow);
    paraDown_->setObjectName(QStringLiteral("generatorDown"));
    for (QToolButton* b : {paraUp_, paraDown_}) {
        b->setFixedSize(18, 12);
        // Auto-repeat steps the value again for as long as an arrow is held.
        b->setAutoRepeat(true);
    }
    connect(paraUp_, &QToolButton::clicked, this, [this] { generatorArrow(1); });
    connect(paraDown_, &QToolButton::clicked, this, [this] { generatorArrow(-1); });
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(paraUp_);
    arrows->addWidget(paraDown_);
    laWOunit_ = new QLabel(central);
    level_ = new QDoubleSpinBox(central);
    level_->setRange(-120, 0);
    level_->setDecimals(1);
    level_->setSuffix(QStringLiteral(" dBFS"));
    connect(level_, &QDoubleSpinBox::valueChanged, this, [this](double v) { onLevelEdited(v); });
    butSoundOn_ = new QPushButton(central);
    // The toggle is posted rather than called, so it runs from event() like the service's
    // notifications.
    connect(butSoundOn_, &QPushButton::clicked, this, [] { post(kMsgSoundToggle); });
    butSoundSetup_ = new QPushButton(central);
    butSoundSetup_->setObjectName(QStringLiteral("generatorSetup"));
    connect(butSoundSetup_, &QPushButton::clicked, this, [this] {
        // Does nothing until attachBuiltInTools has set the hook.
        if (hooks_.generatorSetup) hooks_.generatorSetup();
    });
    // The generator's controls have a row of their own: beside the measurement's they made the
    // window about 1150 pixels wide at least, too wide for a 1024-pixel screen.
    auto* generator = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{laWaveOut_, signalKind_, spSoundPara_})
        generator->addWidget(w);
    generator->addLayout(arrows);
    for (QWidget* w :
         std::initializer_list<QWidget*>{laWOunit_, level_, butSoundOn_, butSoundSetup_})
        generator->addWidget(w);
    auto* outputMixer = new QHBoxLayout;
    generator->addLayout(outputMixer);
    generator->addStretch(1);
    column->addLayout(controls);
    column->addLayout(generator);
    column->addLayout(panels);

    // Created before bindTimePicks and the 3D view, which both reach into it.
    diagram_ = new Tdiafrm(central);
    column->addWidget(diagram_, 1);
    bindTimePicks();
    // Mode 2 shows the waterfall in the diagram's place; the measurement shows and hides it
    // through its 3D sink, and its spectra still arrive through the diagram's hand-over.
    view3dTool_ = new Tview3dset(this);
    view3dTool_->setWindowFlag(Qt::Tool);
    child3d_ = new TChild3D(view3dTool_, central);
    child3d_->switch3D();
    child3d_->hide();
    column->addWidget(child3d_, 1);
    // The diagram forwards 3D hand-overs to the waterfall view.
    diagram_->OnData3D = [this](const TGdata& g) { child3d_->takeHandOver(g); };
    diagram_->OnParaChange = [this] { RebuildDispCor(); };
    setCentralWidget(central);
    buildMixerControls(inputMixer, outputMixer);

    // Least widths only: each panel is as wide as its text where the window allows, so the
    // mode's line on the right is not cut at 1024 pixels while the device panels hold room to
    // spare.
    constexpr int kWidths[] = {150, 150, 48, 40, 150};
    for (size_t i = 0; i < panelLabels_.size(); ++i) {
        panelLabels_[i] = new QLabel(this);
        panelLabels_[i]->setMinimumWidth(kWidths[i]);
        // Only the mode's panel, the fifth, takes the spare width.
        statusBar()->addWidget(panelLabels_[i], i == 4 ? 1 : 0);
    }
    setPanel(2, "G ");
    for (QPushButton* b : {butSampleIn_, butSoundOn_, butSetupInp_})
        restyle(b, css(kColIdle));
    // Last, once every control it names exists.
    applyTexts();
}

QString TMainForm::tx(int id) const {
    return QString::fromUtf8(uiText(static_cast<Txt>(id), lang_ == kLangGerman));
}

void TMainForm::setLang(int code) {
    // Codes other than German and English are ignored; before the controls exist the code is only
    // stored.
    if (code != kLangGerman && code != kLangEnglish) return;
    lang_ = code;
    if (butSampleIn_) applyTexts();
}

void TMainForm::applyTexts() {
    const auto t = [this](Txt id) { return tx(static_cast<int>(id)); };
    setHelpGerman(lang_ == kLangGerman);
    applyMenuTexts();
    butSoundSetup_->setText(t(Txt::Setup));
    for (auto& [mode, button] : modeButtons_)
        button->setText(QString::fromUtf8(registry_.row(mode).caption.in(lang_ == kLangGerman)));
    laAver_->setText(t(Txt::Average));
    butSetupInp_->setText(t(Txt::Setup));
    butSoundSetup_->setText(t(Txt::Setup));
    if (soundDlg_) soundDlg_->setLang(lang_);
    for (auto& [name, panel] : modePanels_)
        panel->setLang(lang_);
    laUnits_->setText(t(Txt::LevelUnits));
    for (int i = 0; i < unitBox_->count(); ++i) {
        const auto unit = static_cast<edBModi>(unitBox_->itemData(i).toInt());
        unitBox_->setItemText(i, unit == dbMode_Pa ? t(Txt::UnitPa)
                                                   : QString::fromLatin1(levelUnitRow(unit)->name));
    }
    for (size_t i = 0; i < std::size(kSignalKinds); ++i)
        signalKind_->setItemText(static_cast<int>(i), t(kSignalKinds[i]));
    const uint32_t status = sound_.status();
    // The start and sound buttons are named from the service's live status, not from any stored
    // state.
    butSampleIn_->setText(t((status & kStatusInRunning) != 0 ? Txt::Stop : Txt::Start));
    butSoundOn_->setText(t((status & kStatusOutRunning) != 0 ? Txt::SoundOff : Txt::SoundOn));
    // Without a generator the kind counts as 0, so the unit reads Hz; kind 5 counts samples and 6
    // an order.
    const int32_t kind = sound_.generator() ? sound_.generator()->modeR : 0;
    laWOunit_->setText(t(kind == 5 ? Txt::Samples : kind == 6 ? Txt::Order : Txt::FreqHz));
    // The overload text is rewritten in the new language only while panel 2 shows it in red.
    if (!panels_[2].empty() && panels_[2][0] == 'R')
        setPanel(2, "R" + uiText(Txt::Overload, lang_ == kLangGerman));
    // Skipped while FormCreate is still running, before the session has a mode.
    if (!bMainClosing) {
        ShowModeStatus();
        PostIOErrorChecks(true, true);
    }
}

void TMainForm::setPanel(int i, const std::string& text) {
    // panels_ keeps the text with its leading colour letter; only the label gets it without.
    panels_[static_cast<size_t>(i)] = text;
    QLabel* l = panelLabels_[static_cast<size_t>(i)];
    if (!l) return;
    std::string shown = text.empty() ? std::string() : text.substr(1);
    QString style;
    // The first letter picks the colour and is not shown: "RStop ..." shows "Stop ..." in bold
    // red. An empty text shows nothing in black, and an unknown letter shows the whole text after
    // "int. Error" in red.
    switch (text.empty() ? 'S' : text[0]) {
    case 'B':
        style = QStringLiteral("color: blue;");
        break;
    case 'G':
        style = QStringLiteral("color: rgb(0,128,0);");
        break;
    case 'R':
        style = QStringLiteral("color: red; font-weight: bold;");
        break;
    case 'S':
        style = QStringLiteral("color: black;");
        break;
    case 'Y':
        style = QStringLiteral("color: rgb(200,160,0);");
        break;
    default:
        shown = "int. Error " + text;
        style = QStringLiteral("color: red;");
        break;
    }
    if (i == 4) style += QStringLiteral(" font-weight: bold;");
    restyle(l, style);
    l->setText(QString::fromStdString(shown));
    // A narrow window cuts the long texts; the whole text stays one hover away.
    l->setToolTip(QString::fromStdString(shown));
}

void TMainForm::firstActivation() {
    // Runs once, called from main after show() or from the first WindowActivate, whichever comes
    // first.
    if (bMainClosing || firstActivationDone_) return;
    firstActivationDone_ = true;
    PostIOErrorChecks(true, true);
    // Selects the mode stored in the settings.
    setMeasuringModeF(settings_.measuringMode);
    post(kMsgInRun);
    post(kMsgOutRun);
    session_->restartFrameClock();
    // A first start shows something live at once: the spectrum, and on the virtual bench the
    // generator's sine. A real card starts silent: a tone at -6 dBFS could drive speakers or a
    // device under test unasked.
    if (settings_.firstStart && measurement()) {
        // Level, THD and signal-to-noise measurement and the result texts of both channels are
        // switched on.
        ana_.bLevelmess = ana_.bTHDmess = ana_.bSignal2Noisemess = true;
        ana_.bResultTextLeft = ana_.bResultTextRight = true;
        TrecWaveGO* go = sound_.generator();
        if (go && sound_.outputIsVirtualBench()) {
            setSine(*go, 1000, -6);
            ShowGeneratorPara();
            onSoundToggle();
        }
        startClick();
    }
}

void TMainForm::playSine(double hz, double dBFS) {
    TrecWaveGO* go = sound_.generator();
    if (bMainClosing || !go) return;
    setSine(*go, hz, dBFS);
    ShowGeneratorPara();
    // Sound is switched on only while it is off, so a sine asked for while it plays does not stop
    // it.
    if ((sound_.status() & kStatusOutRunning) == 0) onSoundToggle();
}

void TMainForm::startIfStopped() {
    if (tMeasureObj* m = measurement(); m && !m->getMeasRun()) startClick();
}

void TMainForm::releaseFuncMM(int32_t) {
    // A panel unhooks itself from its measurement when it lets go, so it lets go first.
    for (auto& [name, panel] : modePanels_)
        panel->attach(nullptr);
    if (session_) session_->release();
    // The status text cannot travel as a 32-bit value; the service only needs the call.
    sound_.setFuturePara(1, 0);
}

void TMainForm::setMeasuringModeF(int32_t MM) {
    if (!session_) return;
    // The old measurement is released before the session sets the new mode.
    releaseFuncMM(fft_.MeasuringModeF);
#ifdef __GLIBC__
    // What the old mode freed goes back to the system before the new one takes its own.
    malloc_trim(0);
#endif
    // A newly selected measurement does not run yet.
    butSampleIn_->setText(tx(static_cast<int>(Txt::Start)));
    session_->setMode(MM, [this](int32_t cmd, intptr_t para) { measCallback(cmd, para); });
    // The mode the session settled on is remembered when it set one, otherwise the mode asked for.
    settings_.measuringMode = fft_.MeasuringModeF != kModeNone ? fft_.MeasuringModeF : MM;
    const ModeRow& selected = registry_.row(MM);
    // Only for rows that ask for a fresh diagram: the remark and the curves are cleared.
    if (measurement() && selected.freshDiagram) {
        diagram_->diagram().Frem1.clear();
        diagram_->reset();
    }
    // Only the panel the row names is attached to the new measurement; every other panel is
    // detached.
    for (auto& [name, panel] : modePanels_)
        panel->attach(selected.progressPanel && name == selected.progressPanel ? measurement()
                                                                               : nullptr);
    if (selected.freshLevels) {
        diagram_->levelMeter()->LevelLR(-1000, -1000);
        diagram_->reset();
    }
    diagram_->setMMmode(static_cast<uint16_t>(MM));
    // The waterfall takes the diagram's place.
    diagram_->setVisible(!(measurement() && selected.form == Sample_3D));
    applyVisualModeSettings(selected);
    showUnitTexts();
    if (measurement()) RebuildDispCor();
    // The new measurement learns the current channel counts when the service can tell them.
    if (tMeasureObj* m = measurement()) {
        int32_t in = 0, out = 0;
        if (sound_.channelCounts(in, out)) m->SetChannels(in, out);
    }
    {
        // Blocked so that showing the mode's average count does not reach the handler that clears
        // the averaging memory.
        const QSignalBlocker block(seAverVal_);
        seAverVal_->setValue(fft_.AveValue);
    }
    laAverCount_->clear();
    setPanel(4, "G ");
    // The mode-none step of a close shows no status and touches no generator controls.
    if (MM != kModeNone) {
        ShowModeStatus();
        ShowGeneratorPara();
    }
}

void TMainForm::applyVisualModeSettings(const ModeRow& mode) {
    const VisualModeState s = VisualModeSettings(mode, fft_.asyncIps);
    // Exactly the button of the row's downButton mode is checked, which need not be the row's own.
    for (auto& [m, button] : modeButtons_)
        button->setChecked(m == s.downButton);
    for (QWidget* w : std::initializer_list<QWidget*>{butSoundOn_, laWaveOut_, signalKind_,
                                                      spSoundPara_, laWOunit_, level_}) {
        w->setVisible(s.generatorControls);
        w->setEnabled(s.generatorControls);
    }
    seAverVal_->setVisible(s.averaging);
    laAver_->setVisible(s.averaging);
    laAverCount_->setVisible(s.averaging);
    butSoundSetup_->setVisible(s.generatorControls);
    for (auto& [name, panel] : modePanels_)
        panel->setVisible(mode.progressPanel && name == mode.progressPanel);
    // Only the setup dialogs this build has.
    butSetupInp_->setVisible(displays_.setup(mode.setupDialog) != nullptr);
    // The unit box is enabled only for modes whose row allows the analysis menus.
    unitBox_->setEnabled(s.analyseMenus);
}

void TMainForm::measCallback(int32_t cmd, intptr_t para) {
    switch (cmd) {
    // The count comes at every frame; a spin box repaints itself and the window behind it
    // even when it is given the value it shows.
    // The field keeps the user's value; the count of blocks still missing goes beside it.
    case kCmdAverageDone:
        if (!laAverCount_->text().isEmpty()) laAverCount_->clear();
        break;
    case kCmdAverageCount: {
        // A count is shown only strictly between 0 and the average value: with 10 to average, 3
        // gives "(3)" and 10 gives nothing.
        const QString count =
            para > 0 && para < fft_.AveValue ? QStringLiteral("(%1)").arg(para) : QString();
        if (laAverCount_->text() != count) laAverCount_->setText(count);
        break;
    }
    case kCmdDiagramBuilt:
        // The box follows the unit the diagram was built with.
        for (int i = 0; i < unitBox_->count(); ++i)
            if (unitBox_->itemData(i).toInt() == fft_.fdbMode) unitBox_->setCurrentIndex(i);
        showCalibrate();
        break;
    case kCmdRemark:
        // The remark text for the parameter is placed as the diagram's first remark and the
        // diagram repainted.
        diagram_->diagram().Frem1 = std::string(remarkText(para));
        diagram_->reset();
        break;
    case kCmdFFTLengthChanged:
        ShowModeStatus();
        break;
    default:
        break;
    }
}

void TMainForm::showUnitTexts() {
    tMeasureObj* m = measurement();
    // A measurement that shows its own unit texts keeps them; otherwise the units come from fft_.
    if (!m || !m->showUnitTexts()) diagram_->setUnit2selCurves(getUnitStr(fft_), getUnitStr2(fft_));
}

void TMainForm::showCalibrate() {
    // dBFS and an unknown unit need no calibration: the panel shows a green blank.
    if (fft_.fdbMode == dBMode_dbFS || fft_.fdbMode == dBmode_unknown) {
        setPanel(3, "G ");
        return;
    }
    const bool german = lang_ == kLangGerman;
    // Calibrated means the input level stored at calibration equals the one the card has now;
    // changing the card's level turns the panel red.
    const bool calibrated = settings_.inMixLev4Cal == currentInputLevel();
    setPanel(3, calibrated ? (german ? "GPegel kalibriert" : "GLevel calibrated")
                           : (german ? "RPegel unkalibriert" : "RLevel uncalibrated"));
}

void TMainForm::SetLevelUnit(edBModi unit) {
    fft_.setdBMode(unit);
    showUnitTexts();
    showCalibrate();
    diagram_->reset();
}

void TMainForm::ShowModeStatus() {
    const bool german = lang_ == kLangGerman;
    std::string status = modeStatusText(
        row(), {fft_, sound_.generator(), zustr, presetSetupName(settings_.presetPath), german});
    // Active correction files are named; an inactive side adds an empty name.
    if (inCor_.getaktiv() || outCor_.getaktiv())
        status += "  [" + uiText(Txt::CorrectionFile, german) +
                  (inCor_.getaktiv() ? settings_.inCorName : std::string()) + " " +
                  (outCor_.getaktiv() ? settings_.outCorName : std::string()) + "]";
    if (dispCor_.getaktiv()) status += "  [Pink Noise Filter active]";
    setPanel(4, status);
}

void TMainForm::ShowGeneratorPara() {
    TrecWaveGO* go = sound_.generator();
    if (!go) return;
    // Guards applyGeneratorValue while the field is refilled.
    suppressParaEdit_ = true;
    const bool editShown = shown(row().generatorEdit, fft_.asyncIps);
    const int32_t kind = go->modeR;
    // Kinds 2, 3, 9 and 11 have no value to show, and neither does any kind while the row hides
    // the edit.
    const bool valueShown = editShown && kind != 2 && kind != 3 && kind != 9 && kind != 11;
    spSoundPara_->setVisible(valueShown);
    // A formula is shown, not typed here: the output-signal dialog edits it.
    spSoundPara_->setReadOnly(kind == 12);
    paraUp_->setVisible(valueShown && kind != 12);
    paraDown_->setVisible(valueShown && kind != 12);
    // Kind 12 shows its formula, 5 the sample count, 6 the MLS order, any kind but 4 the frequency
    // with four decimals; kind 4 leaves the field as it was.
    if (kind == 12)
        spSoundPara_->setText(QString::fromStdString(utf16ToUtf8(std::u16string_view(
            go->WaF.functionStr, std::char_traits<char16_t>::length(go->WaF.functionStr)))));
    else if (kind == 5)
        spSoundPara_->setText(QString::number(go->OShotsamples));
    else if (kind == 6)
        spSoundPara_->setText(QString::number(go->MLSsize));
    else if (kind != 4)
        spSoundPara_->setText(QString::fromStdString(formatReal("%1.4f", go->GenFreqR)));
    laWaveOut_->setText(QString::fromStdString(signalKindName(kind, go->dualTfunc)));
    laWOunit_->setText(tx(static_cast<int>(kind == 5   ? Txt::Samples
                                           : kind == 6 ? Txt::Order
                                                       : Txt::FreqHz)));
    // Only kinds 0 to 3 have a combo box item.
    if (kind >= 0 && kind < 4) signalKind_->setCurrentIndex(kind);
    {
        const QSignalBlocker block(level_);
        // A non-finite generator level shows as -6; the blocker keeps this from writing the value
        // back to the generator.
        level_->setValue(std::isfinite(go->voldB_R) ? go->voldB_R : -6);
    }
    suppressParaEdit_ = false;
    ShowModeStatus();
    PostIOErrorChecks(true, true);
}

void TMainForm::applyGeneratorValue() {
    TrecWaveGO* go = sound_.generator();
    // Ignored while the field is being refilled, without a generator, or for a read-only formula.
    if (suppressParaEdit_ || !go || spSoundPara_->isReadOnly()) return;
    const std::string typed = spSoundPara_->text().toStdString();
    const auto value = parseReal(trimBlanks(typed));
    const int32_t kind = go->modeR;
    const bool german = lang_ == kLangGerman;
    std::string refusal;
    if (!value || !std::isfinite(*value)) {
        refusal = german ? "keine Zahl: " + typed : "not a number: " + typed;
    } else if (kind == 5) {
        // The count is clamped into 1 to 40 and truncated.
        storeShared(go->OShotsamples, static_cast<int32_t>(std::clamp(*value, 1.0, 40.0)));
    } else if (kind == 6) {
        // Truncated; with an order of 14 set, a typed 13 becomes 12, with 12 set it becomes 14,
        // and the result must lie in 12 to 16.
        int32_t order = static_cast<int32_t>(*value);
        // 13 typed next to 12 or 14 is a step over the order the arrows skip.
        if (order == 13 && go->MLSsize == 14)
            order = 12;
        else if (order == 13 && go->MLSsize == 12)
            order = 14;
        if (order >= 12 && order <= 16)
            storeShared(go->MLSsize, order);
        else
            refusal = german ? "MLS-Ordnung 12 bis 16" : "MLS order 12 to 16";
    } else if (kind == 2 || kind == 3 || kind == 4 || kind == 9 || kind > 10) {
        // Nothing to type for these signals.
    } else if (const double nyquist = sound_.outputRate() / 2.0; *value > 0 && *value < nyquist) {
        storeShared(go->GenFreqR, *value);
        storeShared(go->GenFreqL, *value);
    } else {
        refusal = (german ? "Frequenz muss \u00fcber 0 und unter "
                          : "Frequency must be above 0 and below ") +
                  formatReal("%1.0f", nyquist) + " Hz";
    }
    // Shown again either way, so a refused entry is replaced by the stored value and the refusal
    // goes red into panel 4.
    ShowGeneratorPara();
    if (!refusal.empty()) setPanel(4, "R" + refusal);
}

void TMainForm::generatorArrow(int direction) {
    TrecWaveGO* go = sound_.generator();
    if (!go || bMainClosing) return;
    const int32_t kind = go->modeR;
    std::string refusal;
    if (kind == 5) {
        storeShared(go->OShotsamples, std::clamp(go->OShotsamples + direction, 1, 400));
    } else if (kind == 6) {
        // The order steps within 12 to 16 and skips 13: up from 12 goes to 14, down from 14 to 12.
        int32_t order = std::clamp(go->MLSsize + direction, 12, 16);
        if (order == 13) order = direction > 0 ? 14 : 12;
        storeShared(go->MLSsize, order);
    } else if (kind == 2 || kind == 3 || kind == 4 || kind == 9 || kind > 10) {
        // Only shown again.
    } else {
        // The frequency steps by 1 Hz from the right channel's value, both channels get the
        // result, and a step outside 0 to half the output rate is refused.
        const double f = go->GenFreqR + direction;
        const double nyquist = sound_.outputRate() / 2.0;
        if (f > 0 && f < nyquist) {
            storeShared(go->GenFreqR, f);
            storeShared(go->GenFreqL, f);
        } else {
            refusal = (lang_ == kLangGerman ? "Frequenz muss \u00fcber 0 und unter "
                                            : "Frequency must be above 0 and below ") +
                      formatReal("%1.0f", nyquist) + " Hz";
        }
    }
    ShowGeneratorPara();
    if (!refusal.empty()) setPanel(4, "R" + refusal);
}

void TMainForm::onLevelEdited(double dB) {
    if (TrecWaveGO* go = sound_.generator()) {
        // Both channels take the same level.
        storeShared(go->voldB_L, dB);
        storeShared(go->voldB_R, dB);
    }
}

void TMainForm::onSignalKind(int index) {
    if (TrecWaveGO* go = sound_.generator()) {
        // The combo box index is the generator mode, for both channels.
        storeShared(go->modeL, static_cast<int32_t>(index));
        storeShared(go->modeR, static_cast<int32_t>(index));
        ShowGeneratorPara();
    }
}

TSoundODlgF& TMainForm::generatorDialog() {
    // Made on first use and kept; later language switches reach it through applyTexts.
    if (!soundDlg_) {
        soundDlg_ = std::make_unique<TSoundODlgF>(this);
        soundDlg_->soundStatus = [this] { return sound_.status(); };
        soundDlg_->setLang(lang_);
    }
    return *soundDlg_;
}

void TMainForm::soundSetupClick() {
    if (bMainClosing || !sound_.generator()) return;
    // The dialog edits the live generator and the output filter chains 2 and 3 directly, and
    // reports back through the two callbacks.
    GeneratorDialogRequest r;
    r.live = sound_.generator();
    r.outputRate = sound_.outputRate();
    r.impulseMode = row().kind == MeasurementKind::Impulse;
    r.outLeft = &filters_[2];
    r.outRight = &filters_[3];
    r.outputFiltersChanged = [this] { NewOutFilter(); };
    diagram_->diagram().getfirstsecondColLine(r.colorFirst, r.colorSecond);
    r.applied = [this] { ShowGeneratorPara(); };
    runGeneratorDialog(generatorDialog(), r);
}

void TMainForm::inputFilterClick() {
    if (bMainClosing) return;
    // The filter form is made on first use and kept; a change is applied through
    // NewTimeDomainFilter.
    if (!inputFilterForm_) inputFilterForm_ = std::make_unique<TFilterForm>(this);
    InputFilterRequest r;
    r.left = &filters_[0];
    r.right = &filters_[1];
    r.link = &settings_.linkInFilters;
    r.inputRate = sound_.inputRate();
    diagram_->diagram().getfirstsecondColLine(r.colorL, r.colorR);
    r.applied = [this] { NewTimeDomainFilter(); };
    editInputFilters(*inputFilterForm_, r);
}

// Needs diagram_, so it runs after FormCreate; only the diagram actions that exist get a hook.
void TMainForm::attachBuiltInTools() {
    hooks_.generatorSetup = [this] { soundSetupClick(); };
    hooks_.timeDomainFilter = [this] { inputFilterClick(); };
    hooks_.calibration = [this] { Eichen1Click(); };
    hooks_.dcOffset = [this] { DCOffset1Click(); };
    const DiagramActions& a = diagram_->actions();
    if (a.saveCurve) hooks_.saveCurves = [act = a.saveCurve] { act->trigger(); };
    if (a.loadCurves) hooks_.loadCurves = [act = a.loadCurves] { act->trigger(); };
    if (a.analyzeCurve) hooks_.analyseCurves = [act = a.analyzeCurve] { act->trigger(); };
    updateMenus();
}

bool TMainForm::publishOutputFilters() {
    // The rate is recorded even when nothing is published, so onOutputRunState republishes only
    // after the rate has changed; the result says whether any chain filters.
    publishedOutRate_ = sound_.outputRate();
    const bool applied = filters_[2].anyApplied() || filters_[3].anyApplied();
    if (applied && publishedOutRate_ > 0)
        outputFilterRunner().publish(filters_[2], filters_[3], publishedOutRate_);
    return applied;
}

void TMainForm::PostIOErrorChecks(bool out, bool in) {
    // The checks are posted and run later from event().
    if (in) post(kMsgInError);
    if (out) post(kMsgOutError);
}

void TMainForm::BBdStartClick() {
    // Does nothing while closing or without a measurement.
    tMeasureObj* m = measurement();
    if (bMainClosing || !m) return;
    // The frame clock and the held input error start over with each start.
    session_->restartFrameClock();
    registerStatusCallbacks(true, false);
    inErrorHeld_ = false;
    PostIOErrorChecks(false, true);
    ShowModeStatus();
    sound_.setFuturePara(1, 0);
    m->Mstart(1);
}

void TMainForm::startClick() {
    // Stepped modes start as a sweep, every other mode as a plain start.
    if (row().start == ModeStart::Stepped)
        BBsweepStart();
    else
        BBdStartClick();
}

void TMainForm::BBsweepStart() {
    tMeasureObj* m = measurement();
    if (bMainClosing || !m) return;
    registerStatusCallbacks(true, false);
    inErrorHeld_ = false;
    PostIOErrorChecks(false, true);
    ShowModeStatus();
    sound_.setFuturePara(1, 0);
    // A sweep's earlier remark is cleared, and its progress panel is told the sweep started.
    diagram_->diagram().Frem1.clear();
    m->Mstart(1);
    if (const char* shownPanel = row().progressPanel) {
        if (ModePanel* panel = modePanel(shownPanel)) panel->started();
    }
}

void TMainForm::setupClick() {
    if (bMainClosing) return;
    tMeasureObj* m = measurement();
    const SetupDialog* dialog = displays_.setup(row().setupDialog);
    // Modes without a measurement or without a setup dialog in this build open nothing.
    if (!m || !dialog) return;
    const TrecWaveGO* go = sound_.generator();
    const SetupRequest request{*m,
                               ana_,
                               lang_,
                               this,
                               &fft_,
                               static_cast<int32_t>(sound_.inputRate()),
                               fftDialogOptions(row(), go ? go->modeR : 0),
                               [](int topic) { showHelp(topic); },
                               runDialog};
    // Only an accepted dialog applies the new FFT and analysis settings.
    if ((*dialog)(request)) {
        afterFFTSettings();
        afterAnalysisSettings();
    }
}

QToolButton* TMainForm::modeButton(int32_t mode) const {
    // A linear search; null when the mode has no button.
    for (const auto& [m, button] : modeButtons_)
        if (m == mode) return button;
    return nullptr;
}

ModePanel* TMainForm::modePanel(const std::string& name) const {
    // A linear search; null when no panel has the name.
    for (const auto& [n, panel] : modePanels_)
        if (n == name) return panel;
    return nullptr;
}

void TMainForm::onNewData() {
    // Blocks arriving during a close or before the session exists are dropped.
    if (bMainClosing || !session_) return;
    session_->onNewData();
}

void TMainForm::onInputRunState() {
    if (bMainClosing) return;
    if (sound_.status() & kStatusInRunning) {
        // A filtered input shows in another colour, so a forgotten filter cannot go unseen.
        const bool filtered = session_->environment().inputFilters[0] != nullptr;
        // Running without input filters shows the running colour, running with them the filtered
        // colour and a tooltip.
        restyle(butSampleIn_, css(filtered ? kColFiltered : kColRunning));
        butSampleIn_->setToolTip(filtered ? QStringLiteral("Time domain filter applied !")
                                          : QString());
        butSampleIn_->setText(tx(static_cast<int>(Txt::Stop)));
    } else {
        restyle(butSampleIn_, css(kColIdle));
        butSampleIn_->setText(tx(static_cast<int>(Txt::Start)));
    }
    // The settings stay closed while a measurement records.
    const bool setup = (sound_.status() & kStatusInRunning) == 0 || row().setupWhileRunning;
    butSetupInp_->setEnabled(setup);
    restyle(butSetupInp_, css(setup ? kColRunning : kColIdle));
    // A start that succeeds clears the error of an earlier one: the panel reads the library anew.
    // A stop keeps what the panel shows (the error that stopped it).
    if (sound_.status() & kStatusInRunning) onInputError();
}

void TMainForm::onOutputRunState() {
    if (bMainClosing) return;
    if (sound_.status() & kStatusOutRunning) {
        // Chains designed for another output rate would filter at the wrong frequencies.
        if (publishedOutRate_ != sound_.outputRate()) publishOutputFilters();
        restyle(butSoundOn_, css(kColRunning));
        butSoundOn_->setText(tx(static_cast<int>(Txt::SoundOff)));
    } else {
        restyle(butSoundOn_, css(kColIdle));
        butSoundOn_->setText(tx(static_cast<int>(Txt::SoundOn)));
    }
    if (sound_.status() & kStatusOutRunning) onOutputError();
}

void TMainForm::onInputError() {
    if (bMainClosing) return;
    const uint32_t status = sound_.panelStatus(true);
    // A code that is still queued does not count as an error.
    const auto code = static_cast<int32_t>(sdapi::resultCode(status));
    const bool error = (status & kStatusInError) != 0 && code != kStillQueued;
    // The library reports an error once. Checks queued before it struck (at the start click,
    // a generator change) are handled after it and read "no error": they must not paint over
    // it until the input runs again or another start or device is chosen.
    if (error) {
        setPanel(1, "R" + sound_.deviceErrorText(true, code));
        inErrorHeld_ = true;
    } else if (!inErrorHeld_ || (sound_.status() & kStatusInRunning) != 0) {
        setPanel(1, "G" + uiText(Txt::InPanel, lang_ == kLangGerman) + sound_.formatText(true) +
                        " | " + sound_.deviceText(true));
        inErrorHeld_ = false;
    }
}

void TMainForm::onOutputError() {
    if (bMainClosing) return;
    const uint32_t status = sound_.panelStatus(false);
    const auto code = static_cast<int32_t>(sdapi::resultCode(status));
    // Decided by the text: any text containing "no error" shows format and device in green,
    // anything else the device's error in red.
    const std::string text =
        (status & kStatusOutError) != 0 ? sound_.errorText(code) : "Sound: no error";
    if (text.find("no error") != std::string::npos)
        setPanel(0, "G" + uiText(Txt::OutPanel, lang_ == kLangGerman) + sound_.formatText(false) +
                        " | " + sound_.deviceText(false));
    else
        setPanel(0, "R" + sound_.deviceErrorText(false, code));
}

void TMainForm::onSoundToggle() {
    if (bMainClosing) return;
    TrecWaveGO* go = sound_.generator();
    if (!go) return;
    registerStatusCallbacks(false, true);
    ShowModeStatus();
    storeShared(go->ToneDura_ms, int32_t{-1});
    // Switches the output to the opposite of its current state, and the posted check repaints the
    // button.
    sound_.startOutput((sound_.status() & kStatusOutRunning) == 0);
    post(kMsgOutRun);
}

void TMainForm::openSoundDialog(uint32_t k) {
    // k below 2 means the input, anything else the output; k is added to the stored dialog link.
    const uint32_t running = k < 2 ? kStatusInRunning : kStatusOutRunning;
    if (bMainClosing) return;
    if ((sound_.status() & running) != 0) {
        // Said, not swallowed: the device cannot change under a running stream.
        const bool german = lang_ == kLangGerman;
        setPanel(4, k < 2 ? (german ? "RErst die Messung stoppen, dann das Ger\u00e4t w\u00e4hlen"
                                    : "RStop the measurement before changing the input device")
                          : (german ? "RErst den Ton ausschalten, dann das Ger\u00e4t w\u00e4hlen"
                                    : "RSwitch the sound off before changing the output device"));
        return;
    }
    // The return value says whether the dialog was accepted; the steps up to the device checks run
    // either way.
    const bool accepted = sound_.soundDialog(static_cast<uint32_t>(settings_.ioDlgLink) + k) != 0;
    // Channels and rate may have changed either way: mono and stereo take effect at once.
    if (tMeasureObj* m = measurement()) {
        int32_t in = 0, out = 0;
        if (sound_.channelCounts(in, out)) m->SetChannels(in, out);
    }
    const int32_t rate = static_cast<int32_t>(sound_.inputRate());
    // The analysis range and both displays follow the input rate.
    ana_.lfbis = rate / 2;
    diagram_->setSF(rate);
    child3d_->setSF(rate);
    // A device dialog may have changed the card, accepted or not: the mixers follow it, and
    // the input's own calibration comes into use.
    if (k == 0 || k == 2) {
        // k 0 is the input device dialog, k 2 the output's; only the input's brings its
        // calibration in.
        if (k == 0) inputDeviceChanged();
        CheckMixers(true);
    }
    if (!accepted) return;
    // An accepted input dialog drops the held error so the panel can show the new device.
    if (k < 2) inErrorHeld_ = false;
    PostIOErrorChecks(true, true);
    ShowModeStatus();
}

bool TMainForm::event(QEvent* e) {
    switch (static_cast<int>(e->type())) {
    case kMsgInRun:
        onInputRunState();
        return true;
    case kMsgOutRun:
        onOutputRunState();
        return true;
    case kMsgInError:
        onInputError();
        return true;
    case kMsgOutError:
        onOutputError();
        return true;
    case kMsgSoundToggle:
        onSoundToggle();
        return true;
    case QEvent::WindowActivate:
        // Activation also reaches QMainWindow::event after the first-activation check.
        if (!firstActivationDone_) firstActivation();
        break;
    default:
        break;
    }
    return QMainWindow::event(e);
}

namespace {
// The section of each filter by its index in filters_: inputs left and right, then outputs left
// and right.
constexpr std::string_view kFilterSections[] = {"Inpleft", "Inpright", "Outleft", "Outright"};
}

void TMainForm::loadFilters(const IniDocument& ini) {
    settings_.loadFilterLinks(ini);
    for (size_t i = 0; i < filters_.size(); ++i)
        filters_[i].LoadfromIniMem(ini, kFilterSections[i]);
}

void TMainForm::saveFilters(IniDocument& ini) const {
    settings_.saveFilterLinks(ini);
    for (size_t i = 0; i < filters_.size(); ++i)
        filters_[i].SavetoIniMem(ini, kFilterSections[i]);
}

void TMainForm::NewTimeDomainFilter() {
    // With linked inputs the right filter becomes a copy of the left before anything is applied.
    if (settings_.linkInFilters) filters_[1] = filters_[0];
    // Neutral blocks cost every block a pass for nothing: the measurements get none then.
    const bool applied = filters_[0].anyApplied() || filters_[1].anyApplied();
    session_->environment().inputFilters =
        applied ? std::array<tFilterBlock*, 2>{&filters_[0], &filters_[1]}
                : std::array<tFilterBlock*, 2>{};
    // The start button is repainted so the filtered colour follows the change.
    post(kMsgInRun);
}

void TMainForm::NewOutFilter() {
    // With linked outputs the right chain becomes a copy of the left; without a generator nothing
    // is hooked.
    if (settings_.linkOutFilters) filters_[3] = filters_[2];
    if (!sound_.generator()) return;
    // Neutral chains cost the audio thread a pass for nothing: no hook then.
    if (publishOutputFilters())
        sound_.setCallBack(sdapi::kChannelOutHook, reinterpret_cast<void*>(&outputFilterHook));
    else
        sound_.setCallBack(sdapi::kChannelOutHook, nullptr);
    // The sound button is repainted from the output's state.
    post(kMsgOutRun);
}

void TMainForm::applyWindowPlacement() {
    resize(settings_.width, settings_.height);
    // A stored place off every screen (a monitor gone) falls back to 200, 200.
    QPoint at(settings_.left, settings_.top);
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().adjusted(0, 0, -20, -20).contains(at);
    if (!onScreen) at = QPoint(200, 200);
    move(at);
    if (settings_.windowState == 2) setWindowState(windowState() | Qt::WindowMaximized);
}

bool TMainForm::mainClose() {
    // A second call returns the result of the first without doing anything again.
    if (closed_) return !closeFailed_;
    closed_ = true;
    bMainClosing = true;
    g_closing.store(true);
    if (session_) session_->close();
    // A mode that borrows the generator (a sweep steps its frequency and level) gives it back
    // when it ends: it ends before the settings are saved, so a close mid-sweep never stores the
    // sweep's tone as the generator's. The mode itself is remembered as it was.
    const int32_t lastMode = settings_.measuringMode;
    hide();
    // Releasing through mode none ends the running measurement and detaches every panel.
    setMeasuringModeF(kModeNone);
    settings_.measuringMode = lastMode;
    bool written = true;
    if (!settingsFile_.empty()) {
        auto ini = IniDocument::open(settingsFile_);
        settings_.width = width();
        settings_.height = height();
        settings_.avgType = fft_.AvgType;
        // Leaving the active preset before the settings are written.
        ClearPresets(0);
        settings_.left = x();
        settings_.top = y();
        settings_.windowState = isMaximized() ? 2 : 0;
        settings_.save(*ini, "Quarvel");
        for (const Tpreset& p : presets_)
            p.SaveToIni(*ini, "MAIN");
        ana_.SaveAnatoIniL(*ini, "ANALYSE");
        saveFilters(*ini);
        trace("SaveToIni");
        // The file is written twice: first the main settings, the presets, the analysis and the
        // filters, then the individual values, the device calibration and the mixer; a failure in
        // either marks the close as failed.
        written = ini->updateFile();
        settings_.saveIndividual(*ini);
        devCal_.save(settings_, *ini);
        if (mixIn_) mixIn_->SaveToFile(*ini);
        trace("SaveIndivToIni");
        written = ini->updateFile() && written;
        if (!written)
            notifier().error("Error writing Ini-File " + settingsFile_.string() + "\nAbort program",
                             "Error");
        // The service's own settings are saved after the error notice, so their failure sets the
        // result but shows no message.
        if (sound_.loaded()) written = sound_.saveSettings(*ini) && written;
    }
    // The cards get their mixer settings back while the service still has them open.
    if (mixIn_) mixIn_->DeIniMixer();
    if (mixOut_) mixOut_->DeIniMixer();
    if (sound_.loaded()) {
        // Output stopped, data callback removed, input stopped, then every callback removed before
        // the service is ended.
        sound_.setFuturePara(1, 0);
        sound_.startOutput(false);
        sound_.setCallBack(sdapi::kChannelInData, nullptr);
        sound_.startInput(false);
        sound_.setCallBack(sdapi::kChannelAll, nullptr);
        sound_.deinit();
    }
    recent_.reset();
    // main reads closeFailed() to choose its exit code.
    closeFailed_ = !written;
    return written;
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // A failed close ends the event loop with 1; the window closes either way.
    if (!mainClose()) QCoreApplication::exit(1);
    e->accept();
}

void TMainForm::bindTimePicks() {
    // The picks of the time diagram act on the measuring settings; a mode that keeps its
    // recording analyses it again from the picked point.
    TimePicks& p = diagram_->timePicks();
    p.triggerLevel = {[this] { return fft_.triggLevel; },
                      [this](double v) { fft_.triggLevel = v; }};
    p.echo_ms = {[this] { return fft_.echo_ms; }, [this](double v) { fft_.echo_ms = v; }};
    // A picked FFT begin is written as the manual begin and read back from the begin in use; modes
    // whose row allows it recalculate at once.
    p.fftBegin_samp = {[this] { return fft_.fftbeg_samp; },
                       [this](int32_t v) {
                           fft_.ManFFTbeg_samp = v;
                           if (tMeasureObj* m = measurement(); m && row().recalculate)
                               m->recalculate();
                       }};
}

} // namespace tonalyx
