// The sweep engine: steps the generator through the frequencies of a sweep (synchronous) or
// follows an external source (asynchronous), measures every step and keeps the points.
//
// A synchronous step is a timer-driven state machine (WorkSweepStep): 0 settling after the
// frequency change, 1 recording, 2 measure on the next data block. The step timer and the
// reference-tone timer are QTimers of the engine's thread and only change that state; the
// measuring runs from a posted step event (0x40E), one step per event. Nothing waits in a nested
// event loop, so a stop, a settings change or the destruction of the engine (a mode change) is
// safe in every state: timers and queued steps die with the engine.
//
// With a library that reports positions, the steps after the first are pipelined: the step
// scheduler (sweep_scheduler.h) then steps the generator on its schedule, and each step is
// measured, once recorded, from the stretch of the recording its tone occupies. A stretch that is
// not steady sends the sweep back to the state machine.
//
// What a step measures is its probe's (sweep_probe.h: level and phase, impedance, distortion);
// the points live in the point store (sweep_points.h); an external source is followed by the
// tone detector (sweep_external.h). The engine holds the life cycle, the generator, the timers
// and the acceptance of a step's recording.
//
// Single-threaded: every call, timer and step runs on the thread that owns the engine.
#pragma once

#include "dsp/correction.h"
#include "dsp/samplemem.h"
#include "measure/analysis_params.h"
#include "measure/core/diagram_defaults.h"
#include "measure/sweep/step_check.h"
#include "measure/sweep/sweep_external.h"
#include "measure/sweep/sweep_points.h"
#include "measure/sweep/sweep_probe.h"
#include "measure/sweep/sweep_scheduler.h"
#include "measure/sweep/sweep_settings.h"
#include "soundservice/boundary_records.h"

#include <array>
#include <chrono>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tonalyx {

class SoundPort;
class DiagramSink;
class StepChain;

class Tsweepfrm2 {
  public:
    struct Hooks {
        // Lends the curves of the sweep to the diagram (the measurement object's hand-over).
        std::function<void(std::unique_ptr<TGdata>)> handOver;
        // Progress display: frequency, step, levels changed (FprogressNE).
        std::function<void()> progress;
        // Run state changed (FsweepMeasNE).
        std::function<void()> runState;
        // A measured step: its frequency and the values of channel 0 and 1.
        std::function<void(double f, double v0, double v1)> point;
    };

    // `port` and `diagram` (may be null) and `cal` outlive the engine.
    Tsweepfrm2(SoundPort* port, DiagramSink* diagram, const CalibrationValues* cal,
               std::array<tFilterBlock*, 2> inputFilters, Hooks hooks);
    ~Tsweepfrm2();
    Tsweepfrm2(const Tsweepfrm2&) = delete;
    Tsweepfrm2& operator=(const Tsweepfrm2&) = delete;

    // Mode entry: the engine works on copies of the settings and corrections.
    void initFreqgen(int32_t mode, const Tcorri& iCor, const Tcorri& oCor, const cFFTdat& fft,
                     const cAnaPara& ana);
    void closefreqgen();
    void sweepStart();
    void STOPbutClick();
    // A new-data event: queues one measuring step unless one is queued or running.
    void ISoundData();
    // Restart after the end of a sweep (wobconti): a pause of pause_s, then from the start.
    void StartFreqOut();

    bool wobbelnAktiv() const { return w.wobbelnAktiv; }
    bool Getsweepruns() const { return w.wobbelnAktiv; }
    const Twobdat& getWobDat() const { return w; }
    // The settings, for the dialog and the loaders; changes apply at the next start. While a
    // sweep runs, setWobdat refuses (false).
    bool setWobdat(const Twobdat& nw);
    // After the settings dialog: the points of the last sweep no longer fit the settings;
    // clears them and sets the unit texts of the diagram (nothing while a sweep runs).
    void resetPoints();
    void setWobconti(bool conti) { w.wobconti = conti; }
    tmRefMess getRefMess() const { return w.RefMess; }
    static const char* getRMname(tmRefMess r);
    const char* getRMname() const { return getRMname(w.RefMess); }
    void SetChannels(int32_t iCha, int32_t oCha);
    void SetCors(const Tcorri& iCor, const Tcorri& oCor);
    // Takes the program's current level unit and analysis settings (before a start: the user
    // may have changed them since the mode was entered) and sets the diagram's unit texts.
    void refreshSettings(const cFFTdat* fft, const cAnaPara* ana);
    double getValue() const { return w.wobisfreq; }
    // The first look of the diagram for these settings: the sweep's x range, units, and a phase
    // curve on its own axis (pmin .. pmax) instead of the level or impedance axis.
    tdiaset diagramDefaults() const;
    // The impedance modes' |Z| axis on the diagram: its scale, and with the automatic range the
    // range of the points measured so far (nothing in the other modes).
    void fitImpedanceAxis();

    // Measured points: Wobsdx the frequencies, Wobsdata[i] the values of channel i.
    const Tsamplemem& pointsX() const { return points_.x(); }
    const Tsamplemem& pointsY(int i) const { return points_.y(i); }
    // The curves as the diagram gets them (sorted, without 0 Hz points and duplicates).
    std::unique_ptr<TGdata> curves() const;
    // The same points with their flags (PointFlag bits), as a front end prints them.
    std::vector<SweepPoint> measuredPoints() const;
    // The doubtful points as the diagram's result lines show them ("1000.00 Hz: noisy"); empty
    // when every point is clean.
    std::vector<std::string> flagLines() const;
    static constexpr size_t kFlagLines = 12;

    // Progress.
    double aktFreq = 0;
    double aktLevR = 0, aktLevL = 0;
    int32_t aktStepG = 0;
    int32_t OverL = 0;
    // The flags of the last measured point (PointFlag bits).
    uint32_t aktFlags = 0;
    float pauseCountDown = 0;
    int32_t WorkSweepStep = 0;
    int32_t wait1kHzStep = 0;
    int32_t asyncCount = 0;
    // Why the last sweep ended early (empty when it ran to its end or was stopped): a step
    // whose tone never reached the input, or one above half the output rate.
    std::string failure;
    // Blocks that were fetched but not yet steady at the step frequency (the step was measured
    // from a later block, or flagged unsettled).
    int32_t unsettledBlocks = 0;
    // Steps measured from their place in the recording while the generator ran ahead, and the
    // times a pipelined sweep went back to waiting step by step (see pipelineStep()).
    int32_t pipelinedSteps = 0;
    int32_t pipelineFallbacks = 0;

    static constexpr int32_t kAsyncBlockSamples = 32768;

  private:
    bool fetch(int32_t frames, RecordedBlock& out);
    void onStepTimer();
    void onRefToneTimer();
    void measureStep();
    // A step measured one by one: the newest block, once steady; after the time-out the last
    // block that held the tone (flagged unsettled), or the end of the sweep when none did.
    void measureSyncStep();
    // The fit of the stretch block.ch[c][off .. off + len) at f, through the tracking filter
    // when it is on.
    StepFit fitStretch(const RecordedBlock& block, size_t off, int32_t len, double f);
    // Measures, stores and shows the point of step k from its fitted stretch.
    void measurePoint(int32_t k, const RecordedBlock& d, size_t off, int32_t len, double f,
                      const StepFit& fit, uint32_t flags);
    void failNoTone();
    StepPlan plan() const { return {&w, bounds_, inputRate_}; }
    // The pipeline (see StepScheduler): entered after the first step, left for step-by-step
    // waiting when a stretch is not steady or cannot be had.
    bool pipelinable() const;
    void enterPipeline();
    void leavePipeline();
    void pipelineStep();
    void storePoint(int32_t k, double f, const std::array<double, 2>& values, uint32_t flags);
    void measureExternal();
    void refToneWait(double f);
    void afterStep(bool measured);
    void handCurves();
    void showFlags();
    void setGenerator(double f, bool levels);
    void startStepTimer(int32_t ms);
    void fail(std::string text);
    UnitLabelContext unitContext() const;
    void unitTexts();
    ProbeContext probeContext();

    SoundPort* port_;
    DiagramSink* diagram_;
    const CalibrationValues* cal_;
    std::array<tFilterBlock*, 2> inputFilters_;
    Hooks hooks_;

    Twobdat w;
    Tcorri SinCor, SoutCor;
    std::unique_ptr<cFFTdat> AnaFFTdSW;
    cAnaPara AnadataSW;
    StepTimeBounds bounds_;
    std::unique_ptr<TGdata> Gdata;
    SweepPointStore points_;
    std::unique_ptr<SweepProbe> probe_;
    ExternalToneDetector external_;
    bool change = true;
    int32_t WobCalcActiv = 0;
    double Merkfreq = 0;
    int32_t MerkMode = 0;
    std::optional<TrecWaveGO> startGenerator_;
    double inputRate_ = 48000;
    int32_t channels_ = 2;
    int32_t waitEvents_ = 0;
    // The step's previous steady stretch, and the last that held its tone at all.
    std::optional<StepFit> prevFit_;
    struct SeenStretch {
        RecordedBlock block;
        StepFit fit;
    };
    std::optional<SeenStretch> lastSeen_;
    double lastPeak_ = 0;
    // The stretch of the last measured point, per channel (for the time panel).
    std::array<std::vector<double>, 2> lastTime_;
    bool flagsShown_ = false;
    std::chrono::steady_clock::time_point waitStart_;
    bool firstToneHeld_ = false;
    std::unique_ptr<QTimer> stepTimer_;
    std::unique_ptr<QTimer> refToneTimer_;
    std::unique_ptr<QTimer> pauseTimer_;
    std::unique_ptr<StepChain> chain_;
    std::unique_ptr<StepScheduler> scheduler_;
};

} // namespace tonalyx
