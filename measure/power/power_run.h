// The power and distortion series: the output level is stepped in equal dB steps from a begin to
// an end level, one recording is made per step, the amplifier's output voltage is measured as a
// calibrated band level (mV) and turned into power over the load, and the distortion of the step
// is analysed. The series runs as a state machine (PowMeasStep): stStart sets the run up, stCheck1
// takes the gain check's recording and derives the output range from it, stMeas takes one step's
// recording, stStop ends the run. Each state after stStart runs when the recording the state
// before started has arrived (Mexecute posts the step); stStop runs from a posted or sent step.
//
// The two questions a run may ask (an input that would be overdriven, an output level above
// 0 dBFS) go through PowThdQuestions, which the program answers with message boxes and tests
// and the command line answer themselves. No box is open while a recording runs.
//
// Single-threaded: every call and every step runs on the thread that owns the run.
#pragma once

#include "dsp/correction.h"
#include "dsp/samplemem.h"
#include "measure/analysis_params.h"
#include "measure/power/power_settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonalyx {

class SoundPort;
class DiagramSink;
class StepChain;
struct TrecWaveGO;

enum stState : int32_t { stStart = 0, stCheck1 = 1, stMeas = 2, stMeas1 = 3, stStop = 4 };

class PowThdQuestions {
  public:
    virtual ~PowThdQuestions() = default;
    // The requested voltages would drive the sound card input beyond full scale: go on?
    virtual bool inputOverdriveOk(const std::string& text) = 0;
    // The gain check asks for an output level above 0 dBFS: run only up to 0 dBFS?
    virtual bool clipOutputLevel(const std::string& text) = 0;
};

// One measured step, as the log, the progress display and the command line report it.
struct PowStep {
    int32_t step = 0;         // cStep
    double outLevel_dBFS = 0; // the generator level the step was recorded at
    double x = 0;             // power (W) or voltage (mV) of the measuring channel
    std::array<double, 2> mV{};
    std::array<double, 2> inLevel_dBFS{};
    std::array<double, 2> thd_dB{};  // harmonics against the total (power sum)
    std::array<double, 2> thdn_dB{}; // harmonics and noise against the total
    bool rising = true;
    bool overload = false;
};

// The text of each question.
extern const char* const kInputWarning;
extern const char* const kOutputWarning;

class PowThdRun {
  public:
    struct Hooks {
        // Progress display (progressNE).
        std::function<void()> progress;
        // The run started or ended (sweepruns changed).
        std::function<void(bool running)> runState;
        // The curves to draw; called with the records of drawPowThdCurves.
        std::function<void(std::unique_ptr<TGdata>)> curves;
        // Every line added to the log.
        std::function<void(const std::string&)> logLine;
        // Local time of a stamped line (tests fix it); default: the clock.
        std::function<std::string()> stamp;
    };

    // `port`, `diagram` (may be null), `cal` and `questions` outlive the run.
    PowThdRun(SoundPort* port, DiagramSink* diagram, const CalibrationValues* cal,
              PowThdQuestions* questions, Hooks hooks);
    ~PowThdRun();
    PowThdRun(const PowThdRun&) = delete;
    PowThdRun& operator=(const PowThdRun&) = delete;

    // Mode entry: the input and output corrections and the program's FFT settings (the run
    // analyses 8192-point blocks whatever they hold).
    void initPowThd(const Tcorri& icor, const Tcorri& ocor, const cFFTdat& fft);
    void deinitPowThd();
    void sweepStart();
    // Runs the stop state before it returns.
    void sweepStop();
    // A recording arrived: queues the state step.
    void postStep();
    void PowMeasStep(stState state);

    bool sweepruns() const { return fsweepRuns; }
    bool PowerMeasure() const { return s.PoDPowerMeas; }
    stState state() const { return PowMeasState; }
    // Output level of step i of the current plan.
    double levelOfStep(int32_t i) const;

    // Settings (the dialog and the loaders); apply at the next start.
    PowThdSettings s;
    cAnaPara PowAnaDat;

    // The log, one line per entry; clearLog is the window's "Clear".
    const std::vector<std::string>& log() const { return log_; }
    void clearLog() { log_.clear(); }

    // Results: the distortion memories (2h left, 2h+1 right of pass h) and the x values.
    std::array<Tsamplemem, 8> PowThdsd;
    Tsamplemem PowThdsdx;
    // Every recorded step in recording order (an up/down run records some steps twice).
    const std::vector<PowStep>& steps() const { return steps_; }
    // Power (W) or voltage (mV) at which the THD+N of the measuring channel first reaches
    // `percent` %, interpolated between the rising steps; NaN when it does not.
    double atThdN(double percent) const;

    // Progress and state the display reads.
    int32_t cStep = 0;
    int32_t channels = 2;
    int32_t overL = 0;
    double aktThdL = 0, aktThdR = 0;
    double aktPowL = 0, aktPowR = 0;
    double LevproStep = 0;
    double OutLevBeg_dBFS = 0;
    double OutLevEnd_dBFS = 0;
    int32_t SampleShot_ms = 0;
    bool running_up = true;
    bool shiftcurves = false;
    // Harmonic passes left out because the memories were full (logged at the start).
    int32_t clampedPasses = 0;
    // Recordings skipped because the level had not settled in them (a device chain that plays
    // the new level later than the recording starts).
    int32_t unsettledRecordings = 0;

    static constexpr int32_t kSamplesFFT = 8192;
    // Harmonic passes the eight memories hold (a left and a right memory each).
    static constexpr int32_t kMaxPasses = 4;

  private:
    bool acquirePowLevels();
    int32_t calcPowThd();
    void drawPowThdCurves(int32_t count);
    void logPowStep(const PowStep& st);
    void addLog(const std::string& line, bool stamped);
    void setTestVolume(double v);
    double testVolume() const;
    void setRunning(bool on);
    void startRecording();
    void stopRun();
    void stateStart();
    void stateCheck();
    void stateMeas();
    void stateStop();
    bool measuringRight() const { return !s.PoDleftCH && s.PoDrightCH; }
    int32_t harmonicPasses() const;

    SoundPort* port_;
    DiagramSink* diagram_;
    const CalibrationValues* cal_;
    PowThdQuestions* questions_;
    Hooks hooks_;
    std::unique_ptr<StepChain> chain_;
    std::unique_ptr<cFFTdat> PowFFTdat;
    std::unique_ptr<TGdata> form_;
    Tcorri SinCor, SoutCor;
    stState PowMeasState = stStop;
    bool fsweepRuns = false;
    std::vector<std::string> log_;
    std::vector<PowStep> steps_;
    std::array<std::vector<double>, 2> time_;
    std::array<double, 2> mV_{};
    std::array<double, 2> thdDb_{}, thdnDb_{}, inLev_{};
    double rate_ = 48000;
    int32_t retries_ = 0;
    int32_t passes_ = 1;
};

} // namespace tonalyx
