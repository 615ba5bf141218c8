// The seams between a measurement and everything it shows or drives. The measurement layer owns
// these small interfaces; the diagram window, the 3D window, the level meter and the command line
// implement them above it, so a measurement never names a window class and runs unchanged under
// QCoreApplication with the recording implementations of recording_sinks.h.
//
// Thread contract: every call comes from the thread that runs the measurement (the program's GUI
// thread, the command line's main thread, a test) and returns without running a nested event
// loop. Nothing here is called from an audio thread.
#pragma once

#include "measure/analysis_params.h"
#include "measure/core/diagram_defaults.h"
#include "measure/core/hand_over.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

class Tsamplemem;
struct TrecISample;
struct TrecWaveGO;

// The 2D diagram window as a measurement sees it.
class DiagramSink {
  public:
    virtual ~DiagramSink() = default;

    // Lends the working set until the window answers through the hand-over. The window keeps
    // the hand-over, reads the data only while handOver.data() gives it, and answers exactly
    // once, also when it finds the data withdrawn. It never processes events inside this call
    // (a mode switch there would free the data being read); drawing from its own posted event
    // is the usual way.
    virtual void PutDiaData(HandOver handOver) = 0;
    // Whether the hand-overs should carry phases. A window that shows none (no value read-out,
    // no curve combined as complex values) spares the measurement computing them per frame.
    virtual bool wantsPhases() const { return true; }

    // Diagram settings of the window in section `topic` of `file`; `ds` (may be null) supplies
    // what the section does not hold yet.
    virtual void loadDia(const std::filesystem::path& file, std::string_view topic,
                         const tdiaset* ds) = 0;
    virtual bool saveDia(const std::filesystem::path& file, std::string_view topic) = 0;
    // Axis labels of the selected curves (first and second y axis).
    virtual void setUnit2selCurves(const std::string& unit1, const std::string& unit2) = 0;
    // The measurement state the window labels each hand-over's axes with (a sweep's ohm,
    // degrees and distortion units); a spectrum measurement sets the empty one.
    virtual void setUnitContext(const UnitLabelContext& ctx) = 0;
    // Unit text of the y axis of the frequency diagram ("mV" or "dB").
    virtual void setYUnitText(const std::string& unit) = 0;
    virtual void setFFTpoints(int32_t points) = 0;
    // The x axis of a measurement whose x is not a frequency (power in W, voltage in mV):
    // logarithmic from xmin to xmax with that unit. Windows that draw only frequencies ignore it.
    virtual void setXAxis(double /*xmin*/, double /*xmax*/, const std::string& /*unit*/) {}
    virtual void setSF(int32_t rate) = 0;
    // Markers of the first two selected curves: positions, and whether each is shown.
    virtual void setMarker(double x1, double y1, double x2, double y2, bool on1, bool on2) = 0;
    virtual void setMarkerOn(bool on1, bool on2) = 0;
    // Moves the curve selection by `count` slots (results so far stay visible).
    virtual void newcurves(int32_t count) = 0;
    virtual void setInputNames2CurveComments(const std::vector<std::string>& names) = 0;
    // Result lines below the diagram at `fontSize`; an empty list clears them.
    virtual void setLcomment(const std::vector<std::string>& lines, int32_t fontSize) = 0;
    // The y axis of the curve that shows channel `channel` of the hand-overs: the range lo .. hi
    // (the axis keeps its range when either is not finite) on a logarithmic or linear scale.
    virtual void setCurveAxis(int32_t /*channel*/, double /*lo*/, double /*hi*/, bool /*log*/) {}
    virtual void reset() = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
};

// The panel above the frequency diagram: the time diagram, the loudspeaker-parameter panel (8)
// or the oscilloscope (9).
class SecondaryPanelSink {
  public:
    static constexpr int32_t kNoPanel = 9999;
    virtual ~SecondaryPanelSink() = default;

    // Attaches the panel of measuring mode `typ`; kNoPanel detaches the attached one.
    virtual void OpenSecundaryWindow(int32_t typ) = 0;
    void closeSecondary() { OpenSecundaryWindow(kNoPanel); }
    // True while the attached panel is the time diagram.
    virtual bool hasTimeDiagram() const = 0;
    // x range of the time diagram, 0 .. ms.
    virtual void setTimeRange_ms(double ms) = 0;
    // Range lines around an FFT start and the impulse centring of the time diagram.
    virtual void setFFTRangeLines_ms(double ms) = 0;
    virtual void setAroundIps_ms(double ms) = 0;
};

// A table of results with curves over a linear x axis, shown beside the diagram by a mode that
// reports numbers per band (the reverberation times with their decay curves).
class ResultTableSink {
  public:
    struct Curve {
        std::string name;
        double x0 = 0, dx = 1; // x of the first value and the step
        std::vector<double> y;
    };
    virtual ~ResultTableSink() = default;
    virtual void showResults(const std::vector<std::string>& header,
                             const std::vector<std::vector<std::string>>& rows,
                             const std::vector<Curve>& curves, const std::string& xUnit,
                             const std::string& yUnit) = 0;
    virtual void clearResults() = 0;
};

// The 3D waterfall window. Its lines arrive through the diagram hand-over (diagram form 3D).
class View3DSink {
  public:
    virtual ~View3DSink() = default;
    virtual void loadSettings(const std::filesystem::path& file, std::string_view topic) = 0;
    virtual bool saveSettings(const std::filesystem::path& file, std::string_view topic) = 0;
    virtual void setSampling(int32_t samplesFFT, int32_t rate) = 0;
    // Repaint, normal viewing direction, no lines, shown.
    virtual void prepare() = 0;
    virtual void hideView() = 0;
    // Number of lines (Z bands) the waterfall holds.
    virtual int32_t bandCount() const = 0;
    virtual void setCaption(const std::string& text) = 0;
    // The lines' stamps are ms after an impulse (a decay's slices), labelled so, rather than
    // clock times; prepare() goes back to clock times.
    virtual void setStampsAfterImpulse(bool on) { (void)on; }
};

// The level meter beside the diagram.
class LevelMeterSink {
  public:
    virtual ~LevelMeterSink() = default;
    // Levels are only worth computing while this is true.
    virtual bool meterOn() const = 0;
    // Left and right level in the current level unit; ignored while the meter is off.
    virtual void LevelLR(double left, double right) = 0;
};

// What a measurement needs of the sound service. The program's implementation forwards to the
// binding (binding_sound_port.h); tests script one (recording_sinks.h).
class SoundPort {
  public:
    virtual ~SoundPort() = default;
    virtual uint32_t inputRate() = 0;
    // Channel counts the library reports; false when it reports none.
    virtual bool channelCounts(int32_t& inputs, int32_t& outputs) = 0;
    virtual std::vector<std::string> inputChannelNames() = 0;
    // Run requests; the result is the library's (input: (result & 9) == 1 means running).
    virtual int32_t startInput(bool run) = 0;
    virtual int32_t startOutput(bool run) = 0;
    virtual uint32_t status() = 0;
    // Registers (or removes) the controller's new-data notification (callback channel 5).
    virtual void setDataNotification(bool on) = 0;
    virtual int32_t setFuturePara(int32_t kind, uint32_t value) = 0;
    // The library's SDGetFuturePara; 0 where the port has no library (3 and 4 are the input's
    // last block end and the generator's tone start, see the library's page).
    virtual int32_t getFuturePara(int32_t /*kind*/) { return 0; }
    // Newest recorded block of each channel into mems[0 .. highIndex]. The result is the
    // block's time stamp; 0 means no data, negative a failure.
    virtual int64_t fetchNewest(Tsamplemem* const* mems, int32_t highIndex) = 0;
    // The library's live records; null when the direction is absent.
    virtual TrecISample* inputRequest() = 0;
    virtual TrecWaveGO* generator() = 0;
    // Sets the input's sample rate (recording stopped); the next start uses it. False where the
    // port cannot change it.
    virtual bool setInputRate(uint32_t /*rate*/) { return false; }
};

} // namespace tonalyx
