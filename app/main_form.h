// The main window and controller of the program: it owns the global settings, the correction
// tables and the one measurement object, loads the sound service at start-up, switches
// measuring modes, starts and stops measurements and the generator, and turns the sound
// service's callbacks (which arrive on the service's threads and only post events) into
// handlers on the GUI thread. Closing saves every setting and ends the service last.
#pragma once

#include "app/device_calibration.h"
#include "app/main_settings.h"
#include "app/presets.h"
#include "app/program_sound.h"
#include "binding/mixer.h"
#include "dsp/filter_block.h"
#include "measure/core/measurement_session.h"
#include "measure/core/registry.h"

#include <QImage>
#include <QMainWindow>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QBoxLayout;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QPrinter;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace tonalyx {

class Tdiafrm;
class TSoundODlgF;
class TFilterForm;
class tFilterBlock;
class ModeDisplays;
class ModePanel;
class TChild3D;
class Tview3dset;
class TEichDlg;
class CalibrationFeed;

// Event numbers of the main window (the sound service's callbacks post them; new data goes to
// the measurement session).
inline constexpr int kMsgInRun = 0x414;
inline constexpr int kMsgOutRun = 0x415;
inline constexpr int kMsgInError = 0x416;
inline constexpr int kMsgOutError = 0x417;
inline constexpr int kMsgSoundToggle = 0x41F;
// The calibration dialog's input error and new data (main_calibration.cpp).
inline constexpr int kMsgCalInError = 0x418;
inline constexpr int kMsgCalData = 0x419;

// The new-data procedure of the sound service (callback channel 5): posts kMsgNewData to the
// main window's measurement session.
inline void* mainDataProc() {
    return MeasurementSession::dataProc();
}

// The mixer system of one direction, replaced when its device moves to another back-end; a
// mixer keeps the slot for its lifetime. Empty: no device.
class MixerSystemSlot final : public mixer::MixerSystem {
  public:
    void set(std::unique_ptr<mixer::MixerSystem> system) { system_ = std::move(system); }
    bool empty() const { return !system_; }
    int deviceCount() const override { return system_ ? system_->deviceCount() : 0; }
    std::unique_ptr<mixer::MixerDevice> open(int n) override {
        return system_ ? system_->open(n) : nullptr;
    }

  private:
    std::unique_ptr<mixer::MixerSystem> system_;
};

// Which controls a measuring mode shows, from its row.
struct VisualModeState {
    int32_t downButton = 0; // mode of the speed button held down (0: none)
    bool generatorControls = false;
    bool averaging = false;
    bool sweepDisplay = false;
    bool analyseMenus = false;
    bool recalculate = false;
};
VisualModeState VisualModeSettings(const ModeRow& row, bool asyncIps);
// The same for a built-in mode.
VisualModeState VisualModeSettings(int32_t mode, bool asyncIps);

// Actions of windows and dialogs that other parts of the program provide. The main window's
// menu items for them stay disabled, with a hint, while their hook is unset.
struct MainHooks {
    std::function<void()> saveCurves;       // the diagram's curves into a curve file
    std::function<void()> loadCurves;       // curves from a curve file into the diagram
    std::function<void()> analyseCurves;    // the curve-analysis tool, modal
    std::function<void()> timeDomainFilter; // the filter design window on the input blocks
    std::function<void()> calibration;      // the calibration dialog
    std::function<void()> dcOffset;         // the input's DC-offset dialog
    std::function<void()> generatorSetup;   // the output-signal dialog
    std::function<void()> testVsReference;  // the diagram compared with its reference curve
};

// What a file dialog is asked for.
struct FileRequest {
    bool save = false;
    std::string title;
    std::string startName; // a file name or a folder
    std::string filter;    // Qt's filter form
    std::string extension; // the default extension, without the dot
};

// Language codes of setLang.
inline constexpr int kLangGerman = 68;
inline constexpr int kLangEnglish = 69;

class TMainForm final : public QMainWindow {
    Q_OBJECT
  public:
    using Clock = std::function<double()>; // milliseconds, monotonic

    // `clock` defaults to a steady clock, `displays` (the modes' dialogs and panels) to those of
    // the built-in modes.
    TMainForm(ProgramSound& sound, std::filesystem::path settingsFile,
              const MeasurementRegistry& registry, Clock clock = {},
              const ModeDisplays* displays = nullptr);
    ~TMainForm() override;

    // Start-up: settings, the sound service, the controls. False when there is no sound
    // service (the program ends).
    bool FormCreate();
    // The first activation creates the measurement of the stored mode.
    void firstActivation();

    void setMeasuringModeF(int32_t MM);
    void releaseFuncMM(int32_t MM);
    void BBdStartClick();
    // The start button's action of the current mode.
    void startClick();
    // Unattended runs: the generator plays a sine of `hz` at `dBFS` (the sound switched on), and
    // the measurement of the mode starts unless it runs already.
    void playSine(double hz, double dBFS);
    void startIfStopped();
    // Start and stop of the stepped modes (the start button's action there).
    void BBsweepStart();
    // The setup button: the settings dialog of the mode (nothing while it refuses).
    void setupClick();
    // The generator's setup button: the output-signal dialog on the live generator record and
    // the output filter chains (nothing without a generator record).
    void soundSetupClick();
    // The filter design window on the input chains (0 left, 1 right).
    void inputFilterClick();
    // Points the hooks of the menus and buttons at the program's own windows and the diagram's
    // actions; tests leave them unset or set their own.
    void attachBuiltInTools();
    TSoundODlgF& generatorDialog();
    // The output filter chains the output hook runs (0 left, 1 right).
    tFilterBlock& outputFilter(int side) { return filters_[2 + static_cast<size_t>(side)]; }
    QPushButton* soundSetupButton() const { return butSoundSetup_; }
    void SetLevelUnit(edBModi unit);
    void ShowModeStatus();
    void ShowGeneratorPara();
    // Captions of the window and the status texts it writes from now on: kLangGerman or
    // kLangEnglish; any other code changes nothing.
    void setLang(int code);
    void SetMainLang(int code) { setLang(code); }
    int lang() const { return lang_; }
    // The language at start-up: German when the system's locale is German, else English.
    static int systemLanguage();

    // Presets. execPresetN loads the preset `Fname` (a bare name is looked up beside the current
    // preset): 0 loaded, 1 no name, 2 a name with "*", 3 no such file; the preset file is only
    // read. savePreset writes the whole state into `file`; a failed write only warns.
    int32_t execPresetN(std::string& Fname);
    void LoadPresetClick();
    void SavePresetClick();
    bool savePreset(const std::string& file);
    // Forgets the preset in use (the status bar shows " default").
    void ClearPresets(int32_t para);
    Trecent* recentList() const { return recent_.get(); }

    // Dialogs of the menus. Each dialog runs through runDialog, so the Apply loop (result 4:
    // take the settings and show the dialog again) is the same for all.
    void fftDialogClick();
    void analyzeDialogClick();
    void miscDialogClick();
    std::function<int(QDialog& dialog)> runDialog;
    // A file chosen for a dialog's request; empty when cancelled. Default: Qt's file dialog.
    std::function<std::string(const FileRequest& request)> chooseFile;

    // Correction files: the tables are rebuilt from their names and active flags and handed to
    // the measurement.
    void openCorrection(bool input);
    void toggleCorrection(bool input);
    void editCorrection(bool input);
    void rebuildCorrections();
    void PassCorsToMeasurement();
    // The display correction: the pink-noise tilt while the diagram compensates pink noise.
    void RebuildDispCor();
    const Tcorri& inputCorrection() const { return inCor_; }

    // Exports. `kind` 'f' the frequency diagram, 't' the time diagram; `ask` false writes under
    // the last name when there is one. True when a file was written.
    bool saveDiagramText(char kind, bool ask);
    bool saveDiagramPicture();
    bool printDiagram(QPrinter& printer);
    void printClick();
    void printerSetupClick();
    void copyDiagram();
    // F5: the diagram against its reference, where a window provides it; else says why not.
    void testVsReferenceClick();
    QImage diagramImage();
    // The help page of `topic`; the current mode's for F1.
    void showHelpTopic(int topic);

    // The generator's arrows: +1 up, -1 down.
    void generatorArrow(int direction);
    // Takes the typed generator value (Enter, leaving the field); a refused value shows why in
    // the status bar and the field shows what plays.
    void applyGeneratorValue();

    // The time-domain filter blocks: input left, input right, output left, output right. The
    // filter window edits them and then calls NewTimeDomainFilter or NewOutFilter.
    std::array<tFilterBlock, 4>& timeDomainFilters() { return filters_; }
    void NewTimeDomainFilter();
    void NewOutFilter();

    MainHooks& hooks() { return hooks_; }
    // A menu item by object name ("miFFT", "miMode_fft2d", ...); null when there is none.
    QAction* menuAction(const QString& name) const;
    // Enables the menu items for the current state (mode, running directions, hooks).
    void updateMenus();
    // The line edit of the generator's value and its arrows.
    QLineEdit* generatorEdit() const { return spSoundPara_; }

    // The event handlers, callable directly (tests) and from the posted events.
    void onNewData();
    void onInputRunState();
    void onOutputRunState();
    void onInputError();
    void onOutputError();
    void onSoundToggle();
    // Device and format dialogs of the service (0 .. 3); nothing while that direction runs.
    void openSoundDialog(uint32_t k);

    // Saves every setting and ends the service. False when a settings file could not be
    // written: the service has been stopped and ended all the same, and the program must exit
    // with a failure.
    bool mainClose();
    bool closeFailed() const { return closeFailed_; }

    const std::string& panelText(int i) const { return panels_[static_cast<size_t>(i)]; }
    tMeasureObj* measurement() const { return session_ ? session_->measurement() : nullptr; }
    cFFTdat& fftSettings() { return fft_; }
    void bindTimePicks();
    cAnaPara& analysisSettings() { return ana_; }
    MainSettings& settings() { return settings_; }
    Tdiafrm& diagramWindow() { return *diagram_; }
    // The 3D window: the view of mode 2, in place of the diagram window.
    TChild3D& window3D() { return *child3d_; }
    const FrameThrottle& throttle() const { return session_->throttle(); }
    MeasurementSession& session() { return *session_; }
    QPushButton* startButton() const { return butSampleIn_; }
    QPushButton* setupButton() const { return butSetupInp_; }
    // The mode button of `mode`; null when it has none.
    QToolButton* modeButton(int32_t mode) const;
    // The panel a mode row names (made at start-up); null when no mode registered it.
    ModePanel* modePanel(const std::string& name) const;
    // Every step of start-up and close, for checks ("SaveToIni", "SaveIndivToIni").
    void setTrace(std::vector<std::string>* trace) { trace_ = trace; }

    // The mixers of the input and the output device (main_mixers.cpp): re-bound by device name
    // after every device choice, the recording source menu "Mix0" .. "Mix18", the level sliders.
    void CheckMixers(bool Full);
    int makeInChannelRadio(bool onlyIndex);
    void SetaudioInChannel(int i);
    void SetaudioOut();
    void setActChaInVolume(int percent);
    void setVolumeControls(int value, QSlider* slider);
    void setMixControls(bool on);
    void MixSelInchange();
    void MixVolInchange(TsrcCtr& control);
    void MixVolOutchange();
    void TBinVolChange(int position);
    void TBoutVolChange(int position);
    void MixerSupport1Click();
    void WaveInChannel1Click();
    Tmixu& inputMixer() { return *mixIn_; }
    Tmixu& outputMixer() { return *mixOut_; }
    QSlider* inputSlider() const { return TBinVol_; }
    QSlider* outputSlider() const { return TBoutVol_; }
    QLabel* sourceLabel() const { return LmixChannel_; }
    // The input level the status bar compares with the calibrated one (percent).
    int currentInputLevel();

    // Calibration (main_calibration.cpp): the calibration dialog with the values in and out,
    // the DC-offset dialog on the input record, the values kept per input device.
    void Eichen1Click();
    void DCOffset1Click();
    TEichDlg* calibrationDialog() const { return eichDlg_; }
    const DeviceCalibrations& deviceCalibrations() const { return devCal_; }
    // The input device changed: its own calibration values come into use.
    void inputDeviceChanged();

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void buildControls();
    void buildMenus();
    void applyMenuTexts();
    void rebuildRecentMenu();
    void setStatusNote(const std::string& text);
    void afterFFTSettings();
    void afterAnalysisSettings();
    void applyWindowPlacement();
    void loadFilters(const IniDocument& ini);
    void saveFilters(IniDocument& ini) const;
    bool fileChosen(const FileRequest& request, std::string& file);
    void applyTexts();
    QString tx(int id) const;
    void setPanel(int i, const std::string& text);
    void feedSoundDLL();
    void registerStatusCallbacks(bool input, bool output);
    // The stored window size, no larger than the screen (with a warning).
    void limitToScreen();
    void PostIOErrorChecks(bool out, bool in);
    void showCalibrate();
    void measCallback(int32_t cmd, intptr_t para);
    void applyVisualModeSettings(const ModeRow& row);
    // The measurement's axis units: one that labels its own (a sweep: ohm, degrees, distortion)
    // does; otherwise the level unit of the settings.
    void showUnitTexts();
    // The row of the mode the settings hold.
    const ModeRow& row() const { return registry_.row(fft_.MeasuringModeF); }
    void onLevelEdited(double dB);
    void onSignalKind(int index);
    // Puts the output chains into effect at the output rate (the audio thread takes them at its
    // next frame).
    bool publishOutputFilters(); // true when a chain does something
    void trace(const std::string& step);
    void createMixers();
    void buildMixerControls(QBoxLayout* inputRow, QBoxLayout* outputRow);
    void applyCalibration();
    void saveCalibrationNow(IniDocument& ini);

    ProgramSound& sound_;
    std::filesystem::path settingsFile_;
    const MeasurementRegistry& registry_;
    const ModeDisplays& displays_;
    Clock clock_;
    MainSettings settings_;
    cFFTdat fft_;
    cAnaPara ana_;
    Tcorri inCor_, outCor_, dispCor_;
    std::unique_ptr<MeasurementSession> session_;
    bool bMainClosing = true;
    bool closed_ = false;
    bool closeFailed_ = false;
    bool firstActivationDone_ = false;
    bool suppressParaEdit_ = false;
    std::string zustr = ".";
    int lang_ = kLangEnglish;
    std::array<std::string, 5> panels_{};
    // The input panel shows an error that no later "no error" reading may replace before the
    // next start or device choice.
    bool inErrorHeld_ = false;
    std::vector<std::string>* trace_ = nullptr;

    Tdiafrm* diagram_ = nullptr;
    TChild3D* child3d_ = nullptr;
    Tview3dset* view3dTool_ = nullptr; // a tool window of its own, deleted with the main window
    std::array<QLabel*, 5> panelLabels_{};
    std::vector<std::pair<int32_t, QToolButton*>> modeButtons_;
    QPushButton* butSampleIn_ = nullptr;
    QPushButton* butSetupInp_ = nullptr;
    std::vector<std::pair<std::string, ModePanel*>> modePanels_;
    QPushButton* butSoundOn_ = nullptr;
    QPushButton* butSoundSetup_ = nullptr;
    QComboBox* signalKind_ = nullptr;
    QLabel* laWaveOut_ = nullptr;
    QLineEdit* spSoundPara_ = nullptr;
    QLabel* laWOunit_ = nullptr;
    QDoubleSpinBox* level_ = nullptr;
    QSpinBox* seAverVal_ = nullptr;
    QLabel* laAver_ = nullptr;
    QComboBox* unitBox_ = nullptr;
    QLabel* laUnits_ = nullptr;
    QMenu* audioMenu_ = nullptr;
    QMenu* presetMenu_ = nullptr;
    QAction* recentAnchor_ = nullptr;
    QLabel* laAverCount_ = nullptr;
    QToolButton* paraUp_ = nullptr;
    QToolButton* paraDown_ = nullptr;
    std::unique_ptr<Trecent> recent_;
    std::vector<Tpreset> presets_;
    MainHooks hooks_;
    std::array<tFilterBlock, 4> filters_{};
    std::unique_ptr<TSoundODlgF> soundDlg_;
    std::unique_ptr<TFilterForm> inputFilterForm_;
    double publishedOutRate_ = 0; // the output rate the output chains were designed for

    // Mixers: each bound through a system that follows its device's back-end.
    MixerSystemSlot mixInSystem_, mixOutSystem_;
    std::unique_ptr<Tmixu> mixIn_, mixOut_;
    QSlider* TBinVol_ = nullptr;
    QSlider* TBoutVol_ = nullptr;
    QLabel* LmixChannel_ = nullptr;
    QLabel* LaMixOut_ = nullptr;
    QMenu* waveInChannel_ = nullptr;
    std::array<QAction*, 21> mixItems_{};
    bool mixersReady_ = false;
    TEichDlg* eichDlg_ = nullptr;        // a child of the window, made when first opened
    CalibrationFeed* calFeed_ = nullptr; // the dialog's input, a child as well
    DeviceCalibrations devCal_;
};

} // namespace tonalyx
