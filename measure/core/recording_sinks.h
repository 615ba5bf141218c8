// Sinks that remember what a measurement told them, and a scripted sound port: the command line
// runs measurements headless on them, tests read what was shown. They behave like the windows
// where it matters: the diagram answers a hand-over from its own posted event, never inside
// PutDiaData.
#pragma once

#include "measure/core/measure_object.h"
#include "measure/core/sinks.h"
#include "measure/core/step_chain.h"
#include "soundservice/boundary_records.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tonalyx {

// What the diagram would have drawn from one hand-over.
struct DiagramSnapshot {
    eSampleMode form = Sample_2D;
    std::vector<std::vector<double>> channels; // asdDia of each channel
    std::vector<std::vector<double>> phases;   // asdPh of each channel (empty: none)
    std::vector<double> x;                     // sdX
    std::vector<std::string> lines;            // result lines
    int32_t sfi = 0;
    double timestamp = 0;
};

class RecordingDiagram : public DiagramSink {
  public:
    // With `autoAnswer` every hand-over is drawn and answered from a posted event; without it
    // hand-overs wait for answerAll() (a slow window).
    explicit RecordingDiagram(bool autoAnswer = true);

    void PutDiaData(HandOver handOver) override;
    bool wantsPhases() const override { return phases; }
    void loadDia(const std::filesystem::path& file, std::string_view topic,
                 const tdiaset* ds) override;
    bool saveDia(const std::filesystem::path& file, std::string_view topic) override;
    void setUnit2selCurves(const std::string& unit1, const std::string& unit2) override;
    void setUnitContext(const UnitLabelContext& ctx) override { unitContext = ctx; }
    void setYUnitText(const std::string& unit) override;
    void setFFTpoints(int32_t points) override;
    void setXAxis(double xmin, double xmax, const std::string& unit) override;
    void setSF(int32_t rate) override;
    void setMarker(double x1, double y1, double x2, double y2, bool on1, bool on2) override;
    void setMarkerOn(bool on1, bool on2) override;
    void newcurves(int32_t count) override;
    void setInputNames2CurveComments(const std::vector<std::string>& names) override;
    void setLcomment(const std::vector<std::string>& lines, int32_t fontSize) override;
    void reset() override;
    void showWindow() override;
    void hideWindow() override;

    // Draws and answers every waiting hand-over now.
    void answerAll();
    size_t waiting() const { return queue_.size(); }

    // What wantsPhases answers.
    bool phases = true;
    // Take the spectrum and phase blocks of a hand-over that allows it, as the diagram window
    // does, leaving the blocks taken the last time in their place.
    bool exchange = false;
    std::vector<std::unique_ptr<Tsamplemem>> taken;

    int handOvers = 0;      // PutDiaData calls
    int drawn = 0;          // hand-overs whose data was still lent when drawn
    int foundWithdrawn = 0; // hand-overs withdrawn before they were drawn
    std::optional<DiagramSnapshot> last;
    std::vector<std::string> calls;      // every other call, as "name args"
    std::optional<tdiaset> lastDefaults; // what the last loadDia was given
    UnitLabelContext unitContext;
    std::vector<std::string> resultLines;
    std::vector<std::string> channelNames;
    std::string yUnit;
    std::pair<std::string, std::string> units;

  private:
    void drawOne();
    bool autoAnswer_;
    std::deque<HandOver> queue_;
    StepChain draw_;
};

class RecordingSecondaryPanel : public SecondaryPanelSink {
  public:
    void OpenSecundaryWindow(int32_t typ) override;
    bool hasTimeDiagram() const override;
    void setTimeRange_ms(double ms) override { timeRange_ms = ms; }
    void setFFTRangeLines_ms(double ms) override { rangeLines_ms = ms; }
    void setAroundIps_ms(double ms) override { aroundIps_ms = ms; }

    int32_t attached = kNoPanel;
    std::vector<int32_t> opened; // every typ asked for, kNoPanel included
    double timeRange_ms = 0;
    double rangeLines_ms = 0;
    double aroundIps_ms = 0;
};

class RecordingView3D : public View3DSink {
  public:
    void loadSettings(const std::filesystem::path& file, std::string_view topic) override;
    bool saveSettings(const std::filesystem::path& file, std::string_view topic) override;
    void setSampling(int32_t samplesFFT, int32_t rate) override;
    void prepare() override;
    void hideView() override { visible = false; }
    int32_t bandCount() const override { return bands; }
    void setCaption(const std::string& text) override { caption = text; }

    int32_t bands = 40;
    bool visible = false;
    std::string caption;
    std::vector<std::string> calls;
};

class RecordingLevelMeter : public LevelMeterSink {
  public:
    bool meterOn() const override { return on; }
    void LevelLR(double left, double right) override;

    bool on = true;
    std::vector<std::pair<double, double>> levels; // accepted (left, right) pairs
};

// Commands sent to the controller, texts copied out of the call.
struct RecordedCommand {
    int32_t cmd = 0;
    intptr_t para = 0;
    std::string text; // the remark of kCmdRemark
};

class RecordingMainCallback {
  public:
    tCBtoMain callback();
    std::vector<RecordedCommand> commands;
};

// A sound service played by the test: a fixed rate and channels, and the blocks each fetch
// delivers in turn (an empty queue answers 0: no data).
class ScriptedSoundPort : public SoundPort {
  public:
    ScriptedSoundPort();

    uint32_t inputRate() override { return rate; }
    bool channelCounts(int32_t& in, int32_t& out) override;
    std::vector<std::string> inputChannelNames() override { return names; }
    int32_t startInput(bool run) override;
    int32_t startOutput(bool run) override;
    // The scripted word with the running bits of what the test has started.
    uint32_t status() override {
        return statusWord | (inputRunning ? 1u : 0u) | (outputRunning ? 2u : 0u);
    }
    void setDataNotification(bool on) override { dataNotification = on; }
    int32_t setFuturePara(int32_t kind, uint32_t value) override;
    int64_t fetchNewest(Tsamplemem* const* mems, int32_t highIndex) override;
    TrecISample* inputRequest() override { return hasInput ? &request : nullptr; }
    TrecWaveGO* generator() override { return hasOutput ? &go : nullptr; }
    // Takes any rate outside `refusedRates`; a refused one starts no recording.
    bool setInputRate(uint32_t r) override;

    // One fetch: the result it answers and the samples of each channel (interleaving is the
    // caller's business: each vector goes to mems[i] as it stands).
    struct Fetch {
        int64_t result = 1;
        std::vector<std::vector<double>> channels;
    };
    std::deque<Fetch> fetches;

    uint32_t rate = 48000;
    int32_t inputs = 2;
    int32_t outputs = 2;
    std::vector<std::string> names{"left", "right"};
    // What startInput answers for a start (bit 0 running; bit 3 an error).
    int32_t inputStartResult = 1;
    std::vector<uint32_t> refusedRates;
    bool rateRefused = false;
    uint32_t statusWord = 0;
    bool hasInput = true;
    bool hasOutput = true;
    bool inputRunning = false;
    bool outputRunning = false;
    bool dataNotification = false;
    std::vector<std::pair<int32_t, uint32_t>> futureParas;
    int fetchCalls = 0;
    TrecISample request{};
    TrecWaveGO go{};
};

} // namespace tonalyx
