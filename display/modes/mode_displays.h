// The display side of the measuring modes: each mode's setup dialog and the panel it shows
// beside the start button, registered by name from the mode's own folder (display/modes/<mode>/)
// and found through the names its row gives. The main window builds its controls from these and
// from the rows, so a new mode adds no line to it.
#pragma once

#include <QFrame>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QDialog;

namespace tonalyx {

class cAnaPara;
class cFFTdat;
class tMeasureObj;
class MeasurementRegistry;

// A mode's panel beside the start button (the progress of a stepped measurement). The host
// makes one of each registered panel and shows the one the selected mode's row names.
class ModePanel : public QFrame {
    Q_OBJECT
  public:
    using QFrame::QFrame;
    // 68 German, 69 English.
    virtual void setLang(int code) = 0;
    // After every mode switch: the measurement of the selected mode when its row names this
    // panel, else null. The panel follows a measurement it knows and shows an idle display
    // otherwise.
    virtual void attach(tMeasureObj* measurement) = 0;
    // The measurement was started: a failure is reported anew.
    virtual void started() = 0;
    // Set by the host: shows why a measurement ended early.
    std::function<void(const std::string& why)> showFailure;
};

// What a setup dialog works on; it edits copies and takes them over on OK.
struct SetupRequest {
    tMeasureObj& measurement;
    cAnaPara& analysis;
    int lang;
    QWidget* parent;
    // The program's FFT settings, the input rate and the FFT dialog's option word of the mode
    // (for the dialogs that edit them).
    cFFTdat* fft = nullptr;
    int32_t sampleRate = 0;
    uint16_t fftOptions = 0;
    // Opens a help topic (the dialogs' Help buttons); null: no help.
    std::function<void(int topic)> help;
    // Runs a dialog and answers its result; null: exec().
    std::function<int(QDialog& dialog)> run;
};
// True when the settings were taken over.
using SetupDialog = std::function<bool(const SetupRequest&)>;
using PanelFactory = std::function<ModePanel*(QWidget* parent)>;
// A panel the diagram window shows above its diagram for the measuring modes whose row names
// it (the loudspeaker parameters, the oscilloscope). The factory may bind the panel into the
// measurements' environment (the oscilloscope is the measurement's screen).
struct MeasureEnvironment;
using SecondaryPanelFactory = std::function<QWidget*(QWidget* parent, MeasureEnvironment& env)>;

class ModeDisplays {
  public:
    // A later registration of the same name replaces the earlier one.
    void addSetup(const std::string& name, SetupDialog dialog);
    // A setup dialog of one type of measurement: refused (false) for an object of another type.
    // Instantiate it where M is a complete type.
    template <class M>
    void addSetupFor(const std::string& name, std::function<bool(M&, const SetupRequest&)> dialog) {
        addSetup(name, [dialog = std::move(dialog)](const SetupRequest& r) {
            auto* m = dynamic_cast<M*>(&r.measurement);
            return m != nullptr && dialog(*m, r);
        });
    }
    void addPanel(const std::string& name, PanelFactory factory);
    // Under the panel number the rows give (secondaryPanel).
    void addSecondaryPanel(int32_t typ, SecondaryPanelFactory factory);
    // Null for a null or unknown name.
    const SetupDialog* setup(const char* name) const;
    const std::map<std::string, PanelFactory>& panels() const { return panels_; }
    const std::map<int32_t, SecondaryPanelFactory>& secondaryPanels() const { return secondary_; }

  private:
    std::map<std::string, SetupDialog> setups_;
    std::map<std::string, PanelFactory> panels_;
    std::map<int32_t, SecondaryPanelFactory> secondary_;
};

// Registers the measurement of every built-in mode.
void registerModes(MeasurementRegistry& registry);
// The dialogs and panels of the built-in modes.
const ModeDisplays& modeDisplays();

} // namespace tonalyx
