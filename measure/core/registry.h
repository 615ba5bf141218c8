// Everything the program knows about a measuring mode, one row per mode, and the factories that
// make each mode's measurement object. The built-in rows are written once here; each measurement
// folder registers the factory of its kind (or a whole new mode with its row), and the front ends
// ask the registry for a mode's object and facts instead of testing mode numbers.
#pragma once

#include "measure/core/measure_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonalyx {

struct TrecWaveGO;

enum class MeasurementKind : uint8_t { None, FFT, Sweep, Impulse, Scope, PowerDistortion, Other };

// A text of the user interface in both languages (UTF-8).
struct ModeText {
    const char* english = "";
    const char* german = "";
    const char* in(bool germanText) const { return germanText ? german : english; }
};

// When a mode shows a group of the generator's controls.
enum class ModeGenerator : uint8_t {
    Never,
    Always,
    // Only while the impulse comes from the own generator (not asyncIps).
    UnlessExternalImpulse,
};

// How the description of status panel 4 is put together (after the row's status text).
enum class ModeStatusForm : uint8_t {
    NoMode,    // the status text alone
    FFT,       // "[N Points, Window: W ]  " + zustr + "Setup: " + name
    Setup,     // zustr + "Setup: " + name
    SetupOnly, // "Setup: " + name
    Impulse,   // the impulse's signal, then zustr + "Setup: " + name
};

// What the start button does: a continuous measurement restarts the frame clock, a stepped one
// (sweep, power series) takes every block and clears the diagram's remark.
enum class ModeStart : uint8_t { None, Continuous, Stepped };

// Which axis units a mode's curves carry beyond the level unit of the settings.
enum class ModeUnits : uint8_t {
    Level,
    // The second curve may be a phase or a group delay.
    Impulse,
    Distortion, // % or dB, as the analysis settings say
    Decibel,    // a decay in dB
};

// Types of the panel above the frequency diagram, as SecondaryPanelSink::OpenSecundaryWindow
// takes them.
inline constexpr int32_t kPanelNone = 9999;
inline constexpr int32_t kPanelTimeDiagram = 1;
inline constexpr int32_t kPanelLoudspeaker = 8;
inline constexpr int32_t kPanelScope = 9;
inline constexpr int32_t kPanelReverb = 11;

// The built-in modes by name; their rows below are made from these, and a front end that drives
// one mode names it so rather than by its number.
// The mode without a measurement (selected while the program closes).
inline constexpr int32_t kModeNone = 0;
inline constexpr int32_t kModeFFT2D = 1;
inline constexpr int32_t kModeFFT3D = 2;
inline constexpr int32_t kModeSweep = 3;
inline constexpr int32_t kModeImpulse2D = 4;
inline constexpr int32_t kModeImpulse3D = 5;
inline constexpr int32_t kModeImpedance = 6;
inline constexpr int32_t kModeDistortion = 7;
inline constexpr int32_t kModeLoudspeaker = 8;
inline constexpr int32_t kModeScope = 9;
inline constexpr int32_t kModePowerDistortion = 10;
inline constexpr int32_t kModeRT60 = 11;
// The 2D FFT with a VU meter in place of the time diagram.
inline constexpr int32_t kModeFFT2DMeter = 12;
// The mode the program starts in when none worth restoring was stored.
inline constexpr int32_t kStartMode = kModeFFT2D;

struct ModeRow {
    int32_t mode = kModeNone;
    MeasurementKind kind = MeasurementKind::None;
    // Diagram form the object is set to before Init (FFT: 2D or 3D).
    eSampleMode form = SampleOff;
    // The historic short name ("fft2d").
    const char* key = "";
    // Caption of the mode button and the menu item.
    ModeText caption;
    // Position of the mode's button among the mode buttons (1 first); 0: no button.
    int32_t button = 0;
    // The mode whose button is shown held down while this mode is selected (0: none).
    int32_t buttonOf = 0;
    // Status panel 4: "B" + this text + the form's part.
    ModeText status;
    ModeStatusForm statusForm = ModeStatusForm::FFT;
    ModeStart start = ModeStart::None;
    // The generator's quick controls (kind, value, level, sound on).
    ModeGenerator generator = ModeGenerator::Never;
    // The generator's value edit (frequency, dirac length, MLS order).
    ModeGenerator generatorEdit = ModeGenerator::Always;
    bool averaging = false;
    // The mode's progress panel beside the start button, by name (null: none).
    const char* progressPanel = nullptr;
    // "Analyze", "Analyze Dialog" and the level units.
    bool analyseMenus = false;
    // The "Recalculate" button.
    bool recalculate = false;
    bool levelMeter = true;
    int32_t secondaryPanel = kPanelNone;
    ModeUnits units = ModeUnits::Level;
    // Option word of the FFT dialog, and the one used while the generator plays a dirac, an MLS
    // or a burst.
    uint16_t fftOptions = 0;
    uint16_t fftOptionsPulsed = 0;
    // Option value of the analysis dialog.
    int32_t analysisOptions = 6;
    // The analysis dialog offers the result and measurement text settings (the modes whose
    // diagram shows result lines).
    bool resultTextSettings = false;
    int32_t helpTopic = 2;
    // The mode's setup dialog, by name (null: none).
    const char* setupDialog = nullptr;
    // The settings may be opened while the input runs.
    bool setupWhileRunning = false;
    // Selecting the mode gives the diagram a fresh start (no remark, no old curves).
    bool freshDiagram = false;
    // Selecting the mode empties the level meter and resets the diagram.
    bool freshLevels = false;
    // The mode is remembered as the one to start with.
    bool restorable = false;
};

// The built-in row of a measuring mode; a mode outside the table answers the row of mode 0
// (which makes no object).
const ModeRow& measurementOfMode(int32_t mode);
// The built-in rows, mode 0 first.
const std::vector<ModeRow>& builtInModes();

// The option word the FFT dialog gets in `row`'s mode while the generator plays `signalKind`.
uint16_t fftDialogOptions(const ModeRow& row, int32_t signalKind);

// What the mode description needs besides the row.
struct ModeStatusInput {
    const cFFTdat& fft;
    const TrecWaveGO* generator = nullptr;
    std::string zustr = ".";
    std::string setupName = " default";
    bool german = false;
};
// "B..." description of the mode for status panel 4.
std::string modeStatusText(const ModeRow& row, const ModeStatusInput& in);

using MeasurementFactory =
    std::function<std::unique_ptr<tMeasureObj>(const ModeRow& row, const MeasureEnvironment& env)>;

class MeasurementRegistry {
  public:
    // Starts with the built-in rows and no factory.
    MeasurementRegistry();

    // The factory of every row of `kind`; a later registration of the same kind replaces it.
    void add(MeasurementKind kind, MeasurementFactory factory);
    // A mode of its own: adds `row` (or replaces the row of its number) with its factory.
    void addMode(const ModeRow& row, MeasurementFactory factory);
    // True when some mode of `kind` has a factory.
    bool has(MeasurementKind kind) const;
    // True when `mode` makes an object.
    bool makes(int32_t mode) const;
    // The row of `mode`; an unknown mode answers the row of mode 0.
    const ModeRow& row(int32_t mode) const;
    // Every row, in the order of their numbers.
    std::vector<ModeRow> rows() const;
    // The object for `mode`, made by its factory; null when the mode makes none. `env` must
    // outlive the object.
    std::unique_ptr<tMeasureObj> create(int32_t mode, const MeasureEnvironment& env) const;

  private:
    struct Entry {
        ModeRow row;
        MeasurementFactory factory;
    };
    const Entry* find(int32_t mode) const;
    std::vector<Entry> entries_;
};

// The program-wide registry the front ends fill at start-up.
MeasurementRegistry& measurementRegistry();

} // namespace tonalyx
