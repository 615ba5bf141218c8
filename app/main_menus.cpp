// The main window's menu bar and the commands behind it: presets, the settings dialogs with
// their Apply loop, correction files, exports, print, clipboard and help. The items of actions
// other windows provide go through MainHooks and stay disabled, with a hint, while unset.
#include "app/main_form.h"

#include "binding/sound_binding.h"
#include "display/diagram_window/diagram_window.h"
#include "display/dialogs/analysis_dialog.h"
#include "display/dialogs/misc_dialog.h"
#include "display/help.h"
#include "display/kor_edit.h"
#include "display/modes/fft/fft_display.h"
#include "display/picture_export.h"
#include "display/view3d/child3d.h"
#include "measure/level_units.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/version.h"
#include "soundservice/boundary_records.h"
#include "soundservice/varnel_api.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>

#include <system_error>

namespace tonalyx {

namespace {

// Every caption of the menu bar, by the object name of its menu or item, in both languages.
struct MenuText {
    // The object name that applyMenuTexts looks up with findChild, as a menu first and then as an
    // action. A name with no matching object is skipped without notice, so a menu entry and its
    // row here must use the same spelling.
    const char* name;
    const char* english;
    const char* german;
};
constexpr MenuText kMenuTexts[] = {
    {"mnFile", "&File", "&Datei"},
    {"miSaveFreqText", "&Save freq. diagram as text file",
     "&Speichern des Freq.diagrammes als Text (2D)"},
    {"miSaveFreqTextNow", "Save freq. diagram as text (last name)",
     "Freq.diagramm als Text (letzter Name)"},
    {"miSaveTimeText", "Save time diagram as text file", "Zeitdiagramm als Text speichern"},
    {"miSavePicture", "Save diagram to BMP/JPG-File", "Diagramm als BMP/JPG speichern"},
    {"miSaveCurves", "Save curves...", "Kurven speichern..."},
    {"miLoadCurves", "Load curves...", "Kurven laden..."},
    {"miPrint", "&Print", "&Drucken"},
    {"miPrinterSetup", "Printer &Setup", "Drucker&einrichtung"},
    {"miCopy", "&Copy diagram to clipboard", "&Diagramm in Zwischenablage"},
    {"miExit", "&Exit", "&Beenden"},
    {"mnMeasure", "&Measure", "&Messen"},
    {"miStart", "Start Measure", "Messung starten"},
    {"miSound", "Sound On", "Ton an/aus"},
    {"miTestVsRef", "Test vs. Reference", "Test gegen Referenz"},
    {"mnAnalyze", "&Analyze", "&Analyse"},
    {"miAnalyzeDialog", "&Analyze Dialog", "&Analysedialog"},
    {"miFFT", "&FFT", "&FFT"},
    {"miTimeFilter", "Time Domain Filter [Input]", "Zeitbereichsfilter [Eingang]"},
    {"miAnalyseCurves", "Analyse measured curves", "Gemessene Kurven analysieren"},
    {"mnLevelUnits", "Level Units", "Pegeleinheit"},
    {"mnCorrection", "&Correction", "&Korrektur"},
    {"miOpenInCor", "Open &Input Correction File", "Lade &Eingangskorrekturdatei"},
    {"miInCorActive", "Input Correction active", "Eingangskorrektur aktiv"},
    {"miEditInCor", "Edit Input Correction File", "Bearbeite Eingangskorrekturdatei"},
    {"miOpenOutCor", "Open &Output Correction File", "Lade &Ausgangskorrekturdatei"},
    {"miOutCorActive", "Output Correction active", "Ausgangskorrektur aktiv"},
    {"miEditOutCor", "Edit Output Correction File", "Bearbeite Ausgangskorrekturdatei"},
    {"miTestCor", "Test Correction Files", "Teste Korrekturdateien"},
    {"mnPresets", "&Presets", "&Presets"},
    {"miLoadPreset", "Load Preset", "Preset laden"},
    {"miSavePreset", "Save Preset", "Preset speichern"},
    {"mnCalibration", "Ca&libration", "Ka&librierung"},
    {"miCalibration", "&Calibration", "&Kalibrierung"},
    {"miDCOffset", "Audio-In DC-Offset", "Audio-In DC-Offset"},
    {"miMisc", "&Miscellaneous", "&Verschiedenes"},
    {"mnAudio", "&Audio", "&Audio"},
    {"miInDevice", "Audio-In-Device", "Audio-Eingangsger\u00e4t"},
    {"miInParameter", "Audio-In-Parameter", "Audio-Eingangsparameter"},
    {"miOutDevice", "Audio-Out-Device", "Audio-Ausgangsger\u00e4t"},
    {"miOutParameter", "Audio-Out-Parameter", "Audio-Ausgangsparameter"},
    {"miLinkDialogs", "Link Audio-In/Out-Dialogs", "Audio-Ein-/Ausgangsdialoge verbinden"},
    {"mnHelp", "&Help", "&Hilfe"},
    {"miHelpContents", "&Contents", "&Inhalt"},
    {"miHelpMode", "Help for this mode", "Hilfe zu dieser Messart"},
    {"miAbout", "Inf&o...", "Inf&o..."},
};

// Index k is the dialog number that openSoundDialog receives. updateMenus treats k < 2 as input
// dialogs and the rest as output dialogs, so this order has to stay: in-device, in-parameter,
// out-device, out-parameter.
const char* const kSoundDialogItems[] = {"miInDevice", "miInParameter", "miOutDevice",
                                         "miOutParameter"};

// The hint on a disabled item whose hook is unset, or whose mode the registry does not make. It
// serves as both tooltip and status tip.
QString notAvailable(bool german) {
    return german ? QStringLiteral("noch nicht verf\u00fcgbar")
                  : QStringLiteral("not available yet");
}

} // namespace

// Only the language is compared, not the country, so every German locale (for example Austrian or
// Swiss German) gives kLangGerman.
int TMainForm::systemLanguage() {
    return QLocale::system().language() == QLocale::German ? kLangGerman : kLangEnglish;
}

// findChild searches the window's children recursively and returns the first object with that
// name. Menus and items made in buildMenus hang below the menu bar, so they are found; the result
// is null for an unknown name.
QAction* TMainForm::menuAction(const QString& name) const {
    return findChild<QAction*>(name);
}

// Every menu and item is created with an empty caption. applyMenuTexts fills the captions in later
// by object name, so the object names given here are the only link between this function and
// kMenuTexts.
void TMainForm::buildMenus() {
    QMenuBar* bar = menuBar();
    // Each menu calls updateMenus just before it opens, so enabled states and check marks reflect
    // the sound status and hooks of that moment, not of start-up.
    const auto menu = [&](const char* name) {
        QMenu* m = bar->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        m->setToolTipsVisible(true);
        connect(m, &QMenu::aboutToShow, this, [this] { updateMenus(); });
        return m;
    };
    // The connection uses this as its context object, so it ends with the window. A key is set
    // only when one is given.
    const auto item = [this](QMenu* m, const char* name, auto&& act,
                             QKeySequence key = QKeySequence()) {
        QAction* a = m->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, act);
        return a;
    };
    // The hook is read when the item fires, not when the menu is built. Hooks set after buildMenus
    // (attachBuiltInTools, tests) therefore take effect, and an unset hook makes the item do
    // nothing; updateMenus also disables it.
    const auto hooked = [&](QMenu* m, const char* name, std::function<void()> MainHooks::*hook,
                            QKeySequence key = QKeySequence()) {
        return item(
            m, name,
            [this, hook] {
                if (hooks_.*hook) (hooks_.*hook)();
            },
            key);
    };

    QMenu* file = menu("mnFile");
    item(
        file, "miSaveFreqText", [this] { saveDiagramText('f', true); }, QKeySequence("Ctrl+F2"));
    item(
        file, "miSaveFreqTextNow", [this] { saveDiagramText('f', false); }, QKeySequence("Alt+F2"));
    item(file, "miSaveTimeText", [this] { saveDiagramText('t', true); });
    item(
        file, "miSavePicture", [this] { saveDiagramPicture(); }, QKeySequence(Qt::Key_F2));
    file->addSeparator();
    hooked(file, "miSaveCurves", &MainHooks::saveCurves);
    hooked(file, "miLoadCurves", &MainHooks::loadCurves);
    file->addSeparator();
    item(
        file, "miPrint", [this] { printClick(); }, QKeySequence(QKeySequence::Print));
    item(file, "miPrinterSetup", [this] { printerSetupClick(); });
    item(
        file, "miCopy", [this] { copyDiagram(); }, QKeySequence("Ctrl+Ins"));
    file->addSeparator();
    item(file, "miExit", [this] { close(); });

    QMenu* measure = menu("mnMeasure");
    // A sorted copy of the rows. stable_sort keeps registry order among rows with equal buttons.
    // Rows with button <= 0 get no item: buttons 3, 1, 0, 1 give items for the second row, the
    // fourth, then the first.
    std::vector<ModeRow> rows = registry_.rows();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ModeRow& a, const ModeRow& b) { return a.button < b.button; });
    for (const ModeRow& r : rows) {
        if (r.button <= 0) continue;
        const int32_t mode = r.mode;
        QAction* a = measure->addAction(QString());
        a->setObjectName(QStringLiteral("miMode_") + QString::fromLatin1(r.key));
        a->setCheckable(true);
        // Choosing a mode by hand first forgets the loaded preset, so the status bar no longer
        // names it.
        connect(a, &QAction::triggered, this, [this, mode] {
            ClearPresets(0);
            setMeasuringModeF(mode);
        });
    }
    measure->addSeparator();
    item(
        measure, "miStart", [this] { startClick(); }, QKeySequence(Qt::Key_F4));
    item(
        measure, "miSound", [this] { onSoundToggle(); }, QKeySequence(Qt::Key_F3));
    item(
        measure, "miTestVsRef", [this] { testVsReferenceClick(); }, QKeySequence(Qt::Key_F5));
    // The plain keys of start and sound; a field being typed into takes its letters first.
    auto* keyS = new QShortcut(QKeySequence(Qt::Key_S), this);
    connect(keyS, &QShortcut::activated, this, [this] { startClick(); });
    auto* keyR = new QShortcut(QKeySequence(Qt::Key_R), this);
    connect(keyR, &QShortcut::activated, this, [this] { onSoundToggle(); });
    auto* keyF1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // F1 reads the help topic of the current mode at the moment of the key press, so it follows
    // mode changes.
    connect(keyF1, &QShortcut::activated, this, [this] { showHelpTopic(row().helpTopic); });

    QMenu* analyze = menu("mnAnalyze");
    item(analyze, "miAnalyzeDialog", [this] { analyzeDialogClick(); });
    item(analyze, "miFFT", [this] { fftDialogClick(); });
    hooked(analyze, "miTimeFilter", &MainHooks::timeDomainFilter);
    hooked(analyze, "miAnalyseCurves", &MainHooks::analyseCurves);
    analyze->addSeparator();
    QMenu* units = analyze->addMenu(QString());
    units->setObjectName(QStringLiteral("mnLevelUnits"));
    // A QActionGroup is exclusive by default, so at most one level unit is checked. Only units
    // flagged inUnitBox get an item.
    auto* unitGroup = new QActionGroup(this);
    for (const LevelUnitRow& u : levelUnits()) {
        if (!u.inUnitBox) continue;
        QAction* a = units->addAction(QString::fromLatin1(u.name));
        a->setObjectName(QStringLiteral("miUnit_") + QString::fromLatin1(u.name));
        a->setCheckable(true);
        a->setActionGroup(unitGroup);
        const edBModi unit = u.unit;
        connect(a, &QAction::triggered, this, [this, unit] { SetLevelUnit(unit); });
    }

    QMenu* cor = menu("mnCorrection");
    item(cor, "miOpenInCor", [this] { openCorrection(true); });
    // The check mark shows whether the table is in effect, not what was requested; updateMenus
    // sets it from inCor_.getaktiv().
    item(cor, "miInCorActive", [this] { toggleCorrection(true); })->setCheckable(true);
    item(cor, "miEditInCor", [this] { editCorrection(true); });
    cor->addSeparator();
    item(cor, "miOpenOutCor", [this] { openCorrection(false); });
    item(cor, "miOutCorActive", [this] { toggleCorrection(false); })->setCheckable(true);
    item(cor, "miEditOutCor", [this] { editCorrection(false); });
    cor->addSeparator();
    // Shows both correction tables in the diagram; the output table is passed first.
    item(cor, "miTestCor", [this] { diagram_->showCors(outCor_, inCor_, true); });

    // Kept so that rebuildRecentMenu can add the recent presets below this separator.
    presetMenu_ = menu("mnPresets");
    item(presetMenu_, "miLoadPreset", [this] { LoadPresetClick(); });
    item(presetMenu_, "miSavePreset", [this] { SavePresetClick(); });
    presetMenu_->addSeparator();

    QMenu* cal = menu("mnCalibration");
    hooked(cal, "miCalibration", &MainHooks::calibration);
    hooked(cal, "miDCOffset", &MainHooks::dcOffset);

    // A bare action on the bar, not a menu: clicking it opens the dialog directly. applyMenuTexts
    // finds it as an action, since no menu has this name.
    QAction* misc = bar->addAction(QString());
    misc->setObjectName(QStringLiteral("miMisc"));
    connect(misc, &QAction::triggered, this, [this] { miscDialogClick(); });

    audioMenu_ = menu("mnAudio");
    // k is captured by value, so each of the four items opens its own dialog number.
    for (uint32_t k = 0; k < 4; ++k)
        item(audioMenu_, kSoundDialogItems[k], [this, k] { openSoundDialog(k); });
    audioMenu_->addSeparator();
    QAction* link = item(audioMenu_, "miLinkDialogs", [this] {
        // Toggles between 0 and 10. updateMenus shows any nonzero value as checked.
        // CheckMixers(true) then re-binds the mixers under the new link setting.
        settings_.ioDlgLink = settings_.ioDlgLink != 0 ? 0 : 10;
        updateMenus();
        CheckMixers(true);
    });
    link->setCheckable(true);

    QMenu* help = menu("mnHelp");
    item(help, "miHelpContents", [this] { showHelpTopic(kHelpContents); });
    item(help, "miHelpMode", [this] { showHelpTopic(row().helpTopic); });
    // The version text is joined to the string literal at compile time.
    item(help, "miAbout", [] {
        notifier().information(std::string("Tonalyx  V " TONALYX_VERSION_TEXT "\n") +
                                   "Sound card measurement: spectra, sweeps, impulse responses.",
                               "Info");
    });
}

// Sets every caption in the current language, then refreshes the enabled states. It needs
// buildMenus to have run first, because it only finds objects that already exist.
void TMainForm::applyMenuTexts() {
    const bool german = lang_ == kLangGerman;
    for (const MenuText& t : kMenuTexts) {
        const QString text = QString::fromUtf8(german ? t.german : t.english);
        const QString name = QString::fromLatin1(t.name);
        if (QMenu* m = findChild<QMenu*>(name))
            m->setTitle(text);
        else if (QAction* a = findChild<QAction*>(name))
            a->setText(text);
    }
    // Mode captions come from the registry row in the current language, not from kMenuTexts.
    for (const ModeRow& r : registry_.rows())
        if (QAction* a = menuAction(QStringLiteral("miMode_") + QString::fromLatin1(r.key)))
            a->setText(QString::fromUtf8(r.caption.in(german)));
    // The Pa item was created with the bare unit name; here it gets a fuller caption in either
    // language.
    if (QAction* a = menuAction(QStringLiteral("miUnit_Pa")))
        a->setText(german ? QStringLiteral("Pa (Schallpegel)")
                          : QStringLiteral("Pa (Sound Level)"));
    updateMenus();
}

// The sound status is read once and used for every decision in this call. The function
// dereferences butSoundSetup_ and diagram_, so the controls must already have been built.
void TMainForm::updateMenus() {
    const bool german = lang_ == kLangGerman;
    const ModeRow& r = row();
    const uint32_t status = sound_.status();
    // An unknown name is ignored. An enabled item gets its tooltip and status tip cleared; a
    // disabled one gets the reason.
    const auto set = [this](const char* name, bool enabled, const QString& why = {}) {
        if (QAction* a = menuAction(QString::fromLatin1(name))) {
            a->setEnabled(enabled);
            a->setToolTip(enabled ? QString() : why);
            a->setStatusTip(enabled ? QString() : why);
        }
    };
    // Each of these items is enabled exactly when its hook is set.
    const std::pair<const char*, const std::function<void()>*> hooked[] = {
        {"miSaveCurves", &hooks_.saveCurves},       {"miLoadCurves", &hooks_.loadCurves},
        {"miAnalyseCurves", &hooks_.analyseCurves}, {"miTimeFilter", &hooks_.timeDomainFilter},
        {"miCalibration", &hooks_.calibration},     {"miDCOffset", &hooks_.dcOffset},
    };
    for (const auto& [name, hook] : hooked)
        set(name, bool(*hook), notAvailable(german));
    // The generator's setup button follows the generatorSetup hook in the same way as the hooked
    // menu items.
    butSoundSetup_->setEnabled(bool(hooks_.generatorSetup));
    butSoundSetup_->setToolTip(hooks_.generatorSetup
                                   ? QString()
                                   : (german ? QStringLiteral("Ausgangssignal-Dialog: ")
                                             : QStringLiteral("Output-signal dialog: ")) +
                                         notAvailable(german));
    const bool inputRuns = (status & kStatusInRunning) != 0;
    const bool outputRuns = (status & kStatusOutRunning) != 0;
    const QString stopFirst = german ? QStringLiteral("Erst die Messung stoppen")
                                     : QStringLiteral("Stop the measurement first");
    const QString soundOffFirst = german ? QStringLiteral("Erst den Ton ausschalten")
                                         : QStringLiteral("Switch the sound off first");
    // Items 0 and 1 are disabled while input runs, 2 and 3 while output runs. For example, with
    // only kStatusOutRunning set, the input items stay enabled and the output items show "Switch
    // the sound off first".
    for (uint32_t k = 0; k < 4; ++k)
        set(kSoundDialogItems[k], !(k < 2 ? inputRuns : outputRuns),
            k < 2 ? stopFirst : soundOffFirst);
    if (QAction* a = menuAction(QStringLiteral("miLinkDialogs")))
        a->setChecked(settings_.ioDlgLink);
    const QString noAnalysis = german ? QStringLiteral("In dieser Messart nicht verf\u00fcgbar")
                                      : QStringLiteral("Not available in this mode");
    // The analysis runs on the GUI thread between two blocks: it may change while it measures.
    set("miAnalyzeDialog", r.analyseMenus, noAnalysis);
    set("miFFT", measurement() != nullptr && (!inputRuns || r.setupWhileRunning),
        inputRuns ? stopFirst : noAnalysis);
    if (QMenu* units = findChild<QMenu*>(QStringLiteral("mnLevelUnits")))
        units->setEnabled(r.analyseMenus);
    // Checks the item whose unit equals fft_.fdbMode. Units without an item (not inUnitBox) find
    // no action and are skipped.
    for (const LevelUnitRow& u : levelUnits())
        if (QAction* a = menuAction(QStringLiteral("miUnit_") + QString::fromLatin1(u.name)))
            a->setChecked(u.unit == fft_.fdbMode);
    set("miStart", measurement() != nullptr, noAnalysis);
    set("miSound", sound_.generator() != nullptr,
        german ? QStringLiteral("Kein Ausgang") : QStringLiteral("No output"));
    set("miSaveTimeText", diagram_->hasTimeDiagram(),
        german ? QStringLiteral("Diese Messart zeigt kein Zeitdiagramm")
               : QStringLiteral("This mode shows no time diagram"));
    // The "active" toggles need a file name first. Their check marks mirror whether the built
    // table is in effect, so a file that failed to read shows unchecked.
    const QString noFile =
        german ? QStringLiteral("Erst eine Datei laden") : QStringLiteral("Open a file first");
    set("miInCorActive", !settings_.inCorName.empty(), noFile);
    set("miOutCorActive", !settings_.outCorName.empty(), noFile);
    if (QAction* a = menuAction(QStringLiteral("miInCorActive"))) a->setChecked(inCor_.getaktiv());
    if (QAction* a = menuAction(QStringLiteral("miOutCorActive")))
        a->setChecked(outCor_.getaktiv());
    // The checked item is the one whose mode equals the current row's buttonOf, so a mode shown
    // under another mode's button checks that item. Modes the registry cannot make stay disabled,
    // with a hint.
    for (const ModeRow& m : registry_.rows())
        if (QAction* a = menuAction(QStringLiteral("miMode_") + QString::fromLatin1(m.key))) {
            a->setChecked(m.mode == r.buttonOf);
            const bool made = registry_.makes(m.mode);
            a->setEnabled(made);
            a->setToolTip(made ? QString() : notAvailable(german));
            a->setStatusTip(made ? QString() : notAvailable(german));
        }
}

// A set hook does the comparison. Without one, F5 explains in the status bar how to compare by
// hand.
void TMainForm::testVsReferenceClick() {
    if (hooks_.testVsReference) {
        hooks_.testVsReference();
        return;
    }
    // F5 is a documented key: pressed by a user, it has to answer, and the curve dialog's
    // difference of two curves does what the comparison would.
    setStatusNote(lang_ == kLangGerman
                      ? "RTest gegen Referenz: kein Referenzvergleich in dieser Version; die "
                        "Referenz als Kurve laden und im Kurvendialog die Differenz bilden"
                      : "RTest vs. Reference: no reference comparison in this version; load the "
                        "reference as a curve and take the difference in the curve dialog");
}

// Status notes go to panel 4. Every caller here starts the text with an 'R' or a 'G' before the
// message, and setPanel receives the whole string.
void TMainForm::setStatusNote(const std::string& text) {
    setPanel(4, text);
}

// ---- Presets

void TMainForm::ClearPresets(int32_t) {
    settings_.presetPath = (settingsFile_.parent_path() / "*.txp").string();
}

// Old recent items are found by their "miRecent" prefix. They are removed with deleteLater,
// because the action that fires may be one of them: a recent item loads a preset, and loading
// rebuilds this menu.
void TMainForm::rebuildRecentMenu() {
    if (!presetMenu_) return;
    for (QAction* a : presetMenu_->actions())
        if (a->objectName().startsWith(QStringLiteral("miRecent"))) {
            presetMenu_->removeAction(a);
            a->deleteLater();
        }
    if (!recent_) return;
    const std::vector<std::string>& list = recent_->Liste();
    // Entries 0 to 9 get the shortcuts Ctrl+0 to Ctrl+9; later entries get none. An '&' in a path
    // is doubled so that it shows as itself.
    for (size_t i = 0; i < list.size(); ++i) {
        // "&" would be taken as the accelerator mark.
        QString caption = QString::fromStdString(list[i]);
        caption.replace(QStringLiteral("&"), QStringLiteral("&&"));
        QAction* a = presetMenu_->addAction(caption);
        a->setObjectName(QStringLiteral("miRecent%1").arg(i));
        if (i < 10) a->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i)));
        const std::string name = list[i];
        // The name is captured by copy, and a fresh copy goes into execPresetN because that call
        // may rewrite its argument. Only kPresetMissing is reported; the other refusals are
        // silent.
        connect(a, &QAction::triggered, this, [this, name] {
            std::string n = name;
            if (execPresetN(n) == kPresetMissing)
                setStatusNote("R" + name +
                              (lang_ == kLangGerman ? " nicht gefunden" : " not found"));
        });
    }
}

// The order matters. The old measurement is released before anything changes, the settings are
// reloaded, the filters and corrections are rebuilt, and only then is the mode's new measurement
// created, reading from the preset.
int32_t TMainForm::execPresetN(std::string& Fname) {
    std::filesystem::path preset;
    // Any result other than kPresetLoaded returns at once, with the state untouched and Fname
    // unchanged.
    const PresetResult result = resolvePreset(Fname, settings_.presetPath, preset);
    if (result != kPresetLoaded) return result;
    Fname = preset.string();
    auto ini = IniDocument::open(preset);
    // Another program may have written it since it was last read here.
    ini->reload();
    // The measurement in use saves into the settings file before the preset is read, so the
    // preset file itself is never written by loading it.
    releaseFuncMM(fft_.MeasuringModeF);
    // The preset's general settings, but the window stays where it is and the library in use.
    const MainSettings kept = settings_;
    settings_.load(*ini, settingsFile_.parent_path(), kept.soundDllName);
    settings_.soundDllName = kept.soundDllName;
    settings_.left = kept.left;
    settings_.top = kept.top;
    settings_.width = kept.width;
    settings_.height = kept.height;
    settings_.windowState = kept.windowState;
    settings_.monitor = kept.monitor;
    settings_.firstStart = false;
    settings_.presetPath = preset.string();
    ana_.LoadAnafromIniL(*ini, "ANALYSE");
    loadFilters(*ini);
    // Both the input and the output filter chains are republished from the filter blocks just
    // loaded.
    NewTimeDomainFilter();
    NewOutFilter();
    if (recent_) {
        recent_->Add2RecentFileList(preset.string());
        rebuildRecentMenu();
    }
    PostIOErrorChecks(true, true);
    rebuildCorrections();
    // Both the frame interval and the settings file are passed to the session's environment before
    // the mode is set.
    MeasureEnvironment& env = session_->environment();
    env.frameInterval_ms = settings_.frameInterval_ms;
    // The new measurement reads its sections from the preset, then saves to the settings file.
    env.settingsFile = preset;
    setMeasuringModeF(settings_.measuringMode);
    // The environment goes back to the settings file right after the new measurement has read the
    // preset. Later saves then land in the settings file, not in the preset.
    env.settingsFile = settingsFile_;
    // The service's own settings are read only when a service is loaded.
    if (sound_.loaded()) sound_.loadSettings(*ini);
    diagram_->clearCurves();
    ShowGeneratorPara();
    PassCorsToMeasurement();
    ShowModeStatus();
    return kPresetLoaded;
}

// Every refusal, including no name and a wildcard name, is reported as "not found".
void TMainForm::LoadPresetClick() {
    std::string file;
    if (!fileChosen({false, lang_ == kLangGerman ? "Preset laden" : "Loading Preset",
                     settings_.presetPath, "Setup File (*.txp);;All Files (*)", "txp"},
                    file))
        return;
    if (execPresetN(file) != kPresetLoaded)
        setStatusNote("R" + file + (lang_ == kLangGerman ? " nicht gefunden" : " not found"));
}

// The dialog starts at the current preset path, which is a wildcard in the settings folder after
// ClearPresets.
void TMainForm::SavePresetClick() {
    std::string file;
    if (!fileChosen({true, lang_ == kLangGerman ? "Preset speichern" : "Saving Preset",
                     settings_.presetPath, "Setup File (*.txp)", "txp"},
                    file))
        return;
    savePreset(file);
}

// An empty name, or one containing '*', returns false without a warning and without touching any
// state.
bool TMainForm::savePreset(const std::string& file) {
    if (file.empty() || file.find('*') != std::string::npos) return false;
    const std::filesystem::path path(file);
    auto ini = IniDocument::open(path);
    // A preset is a whole copy of the state: nothing of an older preset under that name stays.
    ini->clear();
    settings_.presetPath = path.string();
    settings_.avgType = fft_.AvgType;
    settings_.save(*ini, "Quarvel");
    // Each preset record writes itself into the MAIN section.
    for (const Tpreset& p : presets_)
        p.SaveToIni(*ini, "MAIN");
    settings_.saveIndividual(*ini);
    ana_.SaveAnatoIniL(*ini, "ANALYSE");
    saveFilters(*ini);
    if (sound_.loaded()) sound_.saveSettings(*ini);
    // The measurement writes into the same file after the ini has been flushed. Its save runs even
    // when the ini write failed, and the result is false when either part failed.
    bool written = ini->updateFile();
    if (tMeasureObj* m = measurement()) written = m->saveToINI(path) && written;
    if (recent_) {
        recent_->Add2RecentFileList(path.string());
        rebuildRecentMenu();
    }
    // A failed write only warns: the recent list has already been updated, and presetPath already
    // names the file.
    if (!written)
        notifier().warning("The preset " + path.string() + " could not be written.", "Save Preset");
    ShowModeStatus();
    return written;
}

// ---- Dialogs

void TMainForm::fftDialogClick() {
    // bMainClosing is initialised true, so this and the other dialogs do nothing until it has been
    // cleared. Without a measurement there is nothing to set up.
    if (bMainClosing || !measurement()) return;
    const TrecWaveGO* go = sound_.generator();
    // The dialog's options depend on the mode's row and on the generator's modeR, which is 0
    // without a generator record.
    const uint16_t options = fftDialogOptions(row(), go ? go->modeR : 0);
    if (runFFTDialog(
            fft_, static_cast<int32_t>(sound_.inputRate()), options, lang_, this,
            [](int topic) { showHelp(topic); }, runDialog))
        afterFFTSettings();
}

// The average memory is cleared first, since the block size may have changed. The diagram then
// gets the new point count and rate before it resets. The generator display is refreshed only when
// asyncIps is off.
void TMainForm::afterFFTSettings() {
    fft_.ClearAvemem();
    diagram_->setFFTpoints(fft_.SamplesFFT);
    diagram_->setSF(static_cast<int32_t>(sound_.inputRate()));
    showUnitTexts();
    diagram_->reset();
    applyVisualModeSettings(row());
    ShowModeStatus();
    if (!fft_.asyncIps) ShowGeneratorPara();
}

// The dialog starts from the current analysis settings and the current mode.
void TMainForm::analyzeDialogClick() {
    if (bMainClosing) return;
    TAnaly dialog(this);
    dialog.setLang(lang_);
    dialog.SetDlgData(ana_, fft_.MeasuringModeF);
    connect(&dialog, &TAnaly::helpRequested, &dialog, [](int topic) { showHelp(topic); });
    // Apply takes the settings and shows the dialog again.
    for (;;) {
        const int result = runDialog(dialog);
        // Result 4 is Apply: the settings are taken and the dialog reopens. Accepted takes them
        // and ends the loop. Any other result ends without taking anything.
        if (result != QDialog::Accepted && result != 4) break;
        ana_.copyfrom(dialog.dANAdata);
        afterAnalysisSettings();
        if (result != 4) break;
    }
}

// Writes the ANALYSE section into the settings file at once, unless the settings file path is
// empty, then redraws the diagram.
void TMainForm::afterAnalysisSettings() {
    diagram_->setResultTextSize(ana_.iResultTextSize);
    // The analysis belongs to the program, not to a mode: kept at once, so neither a mode
    // switch nor a crash loses it.
    if (!settingsFile_.empty()) {
        auto ini = IniDocument::open(settingsFile_);
        ana_.SaveAnatoIniL(*ini, "ANALYSE");
        ini->updateFile();
    }
    diagram_->reset();
}

// The values are copied into the dialog, and on Accepted back into the settings, both diagrams and
// the session's frame interval. Cancel changes nothing.
void TMainForm::miscDialogClick() {
    if (bMainClosing) return;
    TmiscDLg dialog(this);
    dialog.setLang(lang_);
    TDiagramm& dia = diagram_->diagram();
    dialog.textSep = settings_.textSep;
    dialog.FPrec = dia.FPrec;
    dialog.FDigits = dia.FDigits;
    dialog.FTlines = dia.FTlines;
    dialog.OriSizeLines = dia.OriSizeLines;
    dialog.frameInterval_ms = settings_.frameInterval_ms;
    dialog.autoNamed = settings_.autoNamed;
    dialog.language = lang_;
    dialog.activate();
    connect(&dialog, &TmiscDLg::helpRequested, &dialog, [](int topic) { showHelp(topic); });
    if (runDialog(dialog) != QDialog::Accepted) return;
    settings_.textSep = dialog.textSep;
    settings_.frameInterval_ms = dialog.frameInterval_ms;
    session_->environment().frameInterval_ms = dialog.frameInterval_ms;
    settings_.autoNamed = dialog.autoNamed;
    dia.FPrec = dialog.FPrec;
    dia.FDigits = dialog.FDigits;
    dia.FTlines = dialog.FTlines;
    dia.OriSizeLines = dialog.OriSizeLines;
    if (TDiagramm* time = diagram_->timeDiagram()) {
        time->FPrec = dialog.FPrec;
        time->FDigits = dialog.FDigits;
        time->FTlines = dialog.FTlines;
        time->OriSizeLines = dialog.OriSizeLines;
    }
    // The language comes last, because setLang rewrites the captions of the window.
    setLang(dialog.language);
}

// Without a chooseFile function every request counts as cancelled.
bool TMainForm::fileChosen(const FileRequest& request, std::string& file) {
    file = chooseFile ? chooseFile(request) : std::string();
    return !file.empty();
}

// ---- Correction files

void TMainForm::rebuildCorrections() {
    // The separator is the first character of textSep, or ';' when textSep is empty.
    const char sep = settings_.textSep.empty() ? ';' : settings_.textSep[0];
    // Each table is rebuilt from scratch, so a cleared name leaves a fresh table. A table is in
    // effect only when it was requested active and its file was read.
    const auto build = [sep](Tcorri& table, const std::string& name, bool active) {
        table = Tcorri();
        if (name.empty()) return;
        const bool read = table.makeCorrArr(name, sep);
        table.setapplDir(1);
        table.setaktiv(active && read);
    };
    build(inCor_, settings_.inCorName, settings_.inCorActive);
    build(outCor_, settings_.outCorName, settings_.outCorActive);
}

// The display table is rebuilt only while the diagram compensates pink noise. In every case all
// three tables go to the measurement again.
void TMainForm::RebuildDispCor() {
    dispCor_ = Tcorri();
    if (diagram_->diagram().FcompPink && dispCor_.makeCorrArrPinkNoise()) {
        dispCor_.setapplDir(1);
        dispCor_.setaktiv(true);
    }
    PassCorsToMeasurement();
}

// Without a measurement only the status and the menus are refreshed; the tables are handed over
// when a measurement exists.
void TMainForm::PassCorsToMeasurement() {
    if (tMeasureObj* m = measurement()) m->SetCors(inCor_, outCor_, dispCor_);
    ShowModeStatus();
    updateMenus();
}

// The chosen file becomes the table's name and is requested active. After the rebuild, the setting
// keeps whether the table actually read, and an unreadable file leaves a status note.
void TMainForm::openCorrection(bool input) {
    std::string& last = input ? settings_.asInCorFname : settings_.asOutCorFname;
    std::string file;
    if (!fileChosen({false,
                     input ? (lang_ == kLangGerman ? "Lade Eingangskorrekturdatei"
                                                   : "Open Input Correction File")
                           : (lang_ == kLangGerman ? "Lade Ausgangskorrekturdatei"
                                                   : "Open Output Correction File"),
                     last,
                     input ? "Correction File (*.cor);;Text File (*.txt);;All Files (*)"
                           : "Correction File (*.cor)",
                     "cor"},
                    file))
        return;
    last = file;
    (input ? settings_.inCorName : settings_.outCorName) = file;
    (input ? settings_.inCorActive : settings_.outCorActive) = true;
    rebuildCorrections();
    const Tcorri& table = input ? inCor_ : outCor_;
    if (!table.getaktiv())
        setStatusNote(
            "R" + file +
            (lang_ == kLangGerman ? ": keine Korrekturtabelle" : ": no correction table"));
    (input ? settings_.inCorActive : settings_.outCorActive) = table.getaktiv();
    PassCorsToMeasurement();
}

// An active table is switched off; an inactive one is switched on if a name exists. The setting
// then follows the rebuilt table. For example, with a name set but an unreadable file, active
// becomes true, the rebuild fails, and active goes back to false.
void TMainForm::toggleCorrection(bool input) {
    bool& active = input ? settings_.inCorActive : settings_.outCorActive;
    const std::string& name = input ? settings_.inCorName : settings_.outCorName;
    Tcorri& table = input ? inCor_ : outCor_;
    if (table.getaktiv()) {
        active = false;
    } else if (!name.empty()) {
        active = true;
    }
    rebuildCorrections();
    active = table.getaktiv();
    PassCorsToMeasurement();
}

// With no file name, editing falls back to opening a file.
void TMainForm::editCorrection(bool input) {
    const std::string& name = input ? settings_.inCorName : settings_.outCorName;
    if (name.empty()) {
        openCorrection(input);
        return;
    }
    (input ? settings_.inCorActive : settings_.outCorActive) = true;
    rebuildCorrections();
    Tcorri& table = input ? inCor_ : outCor_;
    // The editor works on the live table and is deleted when it closes. Each of its test signals
    // hands all the tables to the measurement again.
    auto* editor = new TKorEdit(this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setLang(lang_);
    editor->openFor(&table, name, settings_.textSep.empty() ? ';' : settings_.textSep[0]);
    connect(editor, &TKorEdit::testKorrekt, this, [this](bool) { PassCorsToMeasurement(); });
    connect(editor, &TKorEdit::helpRequested, this, [](int topic) { showHelp(topic); });
    editor->show();
    PassCorsToMeasurement();
}

// ---- Exports

bool TMainForm::saveDiagramText(char kind, bool ask) {
    const bool time = kind == 't' || kind == 'T';
    std::string file;
    const bool german = lang_ == kLangGerman;
    if (settings_.autoNamed && ask) {
        file = autoExportName(settings_.asTextFname, time ? "TimeDiaAsTxt" : "FreqDiaAsTxt", ".txt",
                              QDateTime::currentDateTime())
                   .string();
    } else if (!ask && !unsetExportName(settings_.asTextFname)) {
        file = settings_.asTextFname;
    } else if (!fileChosen({true,
                            time ? "time diagram values to text file"
                                 : (german ? "Diagrammwerte als Textdatei"
                                           : "frequency diagram values to text file"),
                            settings_.asTextFname, "Text File (*.txt);;Correction File (*.cor)",
                            "txt"},
                           file)) {
        return false;
    }
    // The stored name is kept for generated names, so the auto-name base stays the same from
    // export to export.
    if (!settings_.autoNamed || !ask) settings_.asTextFname = file;
    // A true result from SaveAsText is treated as failure here.
    if (diagram_->SaveAsText(file, time ? 't' : 'f')) {
        notifier().error(file + (german ? " konnte nicht erzeugt werden" : " could not created"),
                         "Error");
        return false;
    }
    setStatusNote("G" + file);
    return true;
}

// While the 3D window is visible it is grabbed; otherwise the diagram window supplies the image.
QImage TMainForm::diagramImage() {
    if (child3d_ && child3d_->isVisible()) return child3d_->grab().toImage();
    return diagram_->getFormImage();
}

bool TMainForm::saveDiagramPicture() {
    const bool german = lang_ == kLangGerman;
    std::string file;
    bool viaDialog = false;
    // An auto name keeps the extension of the last picture name, or ".bmp" when that name has
    // none.
    if (settings_.autoNamed) {
        std::string ext = std::filesystem::path(settings_.asDiaFname).extension().string();
        if (ext.empty()) ext = ".bmp";
        file =
            autoExportName(settings_.asDiaFname, "FreqDiaAsPic", ext, QDateTime::currentDateTime())
                .string();
    } else {
        if (!fileChosen({true, german ? "Diagramm als Bild" : "Diagram as picture",
                         settings_.asDiaFname, "Bitmap (*.bmp);;JPEG (*.jpg)", "bmp"},
                        file))
            return false;
        settings_.asDiaFname = file;
        viaDialog = true;
    }
    PictureInfo info;
    info.copyright = windowTitle().trimmed().toStdString();
    info.software = "Tonalyx " TONALYX_VERSION_TEXT;
    const std::string why = savePicture(diagramImage(), file, viaDialog ? &info : nullptr);
    if (!why.empty()) {
        notifier().error(file + (german ? " konnte nicht erzeugt werden" : " could not created") +
                             "\n" + why,
                         "Error");
        return false;
    }
    setStatusNote("G" + file);
    return true;
}

bool TMainForm::printDiagram(QPrinter& printer) {
    return printPicture(printer, diagramImage());
}

// Nothing is printed unless the dialog is accepted; a failed print leaves a status note.
void TMainForm::printClick() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (runDialog(dialog) != QDialog::Accepted) return;
    if (!printDiagram(printer))
        setStatusNote(lang_ == kLangGerman ? "RDrucken fehlgeschlagen" : "RPrinting failed");
}

void TMainForm::printerSetupClick() {
    QPrinter printer(QPrinter::HighResolution);
    QPageSetupDialog dialog(&printer, this);
    runDialog(dialog);
}

void TMainForm::copyDiagram() {
    QApplication::clipboard()->setImage(diagramImage());
}

// Help pages that cannot be shown leave a status note instead of an error box.
void TMainForm::showHelpTopic(int topic) {
    if (!showHelp(topic))
        setStatusNote(lang_ == kLangGerman ? "RHilfeseiten nicht gefunden"
                                           : "RThe help pages were not found");
}

} // namespace tonalyx
