// The impulse-response measurement of modes 4 (2D), 5 (3D waterfall of successive windows) and
// 11 (reverberation time). Synchronous: the own generator plays a Dirac pulse, an MLS, a burst or
// a log sweep while one shot is recorded; asynchronous: an external impulse above the trigger
// level starts the capture. The recording runs through a chain of posted states (101 start,
// 0 trigger, 1 collect, 2 fetch, 3 deconvolve, 4 cut and time signal, 5 spectra and diagram,
// 6 ready, 20 repeat, 100 stop, 999 at rest), one state per event so the windows repaint between
// them. Waiting for an external trigger is a timer, never a nested event loop.
//
// Single-threaded: every call and every state runs on the thread that owns the object.
#pragma once

#include "measure/core/measure_object.h"
#include "measure/core/registry.h"
#include "measure/core/step_chain.h"
#include "measure/impulse/log_sweep.h"
#include "measure/impulse/reverb_time.h"
#include "soundservice/boundary_records.h"

#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTemporaryDir;

namespace tonalyx {

// The excitation of a synchronous shot: the generator's own one-shot kinds, or the log sweep.
enum class IpsMethod : int32_t { Dirac = 5, Mls = 6, Burst = 7, LogSweep = 100 };

// The settings of the impulse modes beyond the FFT settings, kept in the mode's section.
struct IpsSettings {
    IpsMethod method = IpsMethod::Dirac;
    int32_t mlsOrder = 12;
    double level_dB = -6;
    LogSweepParams sweep;
    bool rt60 = false; // reverberation times of the measured response
    // The analysed window from A to B ms around the impulse (none: from the impulse on, to the
    // echo time).
    std::optional<std::pair<double, double>> window_ms;
};

class tIpsMeas : public tMeasureObj {
  public:
    static constexpr int32_t kStart = 101;
    static constexpr int32_t kTrigger = 0;
    static constexpr int32_t kCollect = 1;
    static constexpr int32_t kFetch = 2;
    static constexpr int32_t kCheck = 3;
    static constexpr int32_t kDiracs = 4;
    static constexpr int32_t kSpectra = 5;
    static constexpr int32_t kReady = 6;
    static constexpr int32_t kFetchFailed = 7;
    static constexpr int32_t kRepeat = 20;
    static constexpr int32_t kStop = 100;
    static constexpr int32_t kRest = 999;

    tIpsMeas(const MeasureEnvironment& env, int32_t mode, eSampleMode form);
    ~tIpsMeas() override;

    eMeasRes Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                  const Tcorri& dCor) override;
    eMeasRes DeInit(int32_t para) override;
    int32_t Mexecute2(int32_t) override { return 0; }
    eMeasRes Mexecute(double para) override;
    eMeasRes Mstart(int32_t para) override;
    double calcGoodFrameRate_ms() override { return 0; }
    void LoadFromIni(const std::filesystem::path& LOADname) override;
    bool saveToINI(const std::filesystem::path& savename) override;
    eMeasRes SetCors(const Tcorri& iCor, const Tcorri& oCor, const Tcorri& dCor) override;
    eMeasRes SetChannels(int32_t iCha, int32_t oCha) override;
    cAnaPara* fftAnalysisPara() override { return AnadataM; }

    // Analysis again from the kept time signals (the user moved the FFT start): no recording.
    // False when nothing is kept.
    bool ClickRecalc();
    bool recalculate() override { return ClickRecalc(); }

    IpsSettings& settings() { return settings_; }
    int32_t step() const { return ipsStep; }
    int32_t mode() const { return mode_; }
    const std::string& lastRemark() const { return LastDiagrammTxt; }
    // Samples of one channel the shot records.
    int32_t getSampsize() const;

    // Results of the last analysis (for the command line and the tests).
    struct Curve {
        std::vector<double> f, level_dB, phase_deg;
    };
    // The time signals from the cut on, per channel, and where the impulse lies in them.
    const std::vector<std::vector<double>>& timeSignals() const { return time_; }
    int32_t impulseAt() const { return impulseAt_; }
    int32_t fftBegin() const { return fft_ ? fft_->fftbeg_samp : 0; }
    // The displayed spectrum of each channel of the last pass (dB in the diagram's scale).
    const std::vector<Curve>& spectra() const { return spectra_; }
    // The transfer gain re the excitation of the first channel (the reference's ratio with a
    // reference channel), from the window the diagram used; empty before a result.
    const Curve& response() const { return response_; }
    // Log sweep: harmonics 2 .. 5 against the fundamental's frequency (dB re the excitation).
    const std::vector<std::pair<int32_t, Curve>>& harmonics() const { return harmonics_; }
    const std::vector<BandDecay>& reverberation() const { return rt_; }
    // Samples from the excitation's start to the impulse (-1: not known).
    double delay_ms() const { return delay_ms_; }
    // Passes handed to the diagram since Init.
    int64_t handedOver() const { return handedOver_; }
    // The frequencies the response and harmonics are evaluated at.
    std::vector<double> reportFrequencies;

  private:
    void post(int32_t state);
    void runState(int32_t lparam);
    void remark(const std::string& text);
    void stateStart();
    void StartsingleSamp();
    int32_t IpsFire();
    void fireWhenRecording();
    void FindIpsTrigger();
    void CollectIps();
    bool getIpsdata();
    void CheckIps();
    void doMLStimeCalc(int32_t order);
    void doSweepCalc();
    void calcDiracs();
    void FFTundDiagram();
    void nextPass();
    void finishPasses();
    void stateRepeat();
    void stateStop();
    void calcLevdB();
    void restoreGenerator();
    // Renders the sweep and writes the file the generator plays; false (with a warning) when
    // it cannot.
    bool prepareSweep();
    // Silence recorded after the sweep.
    double sweepTail_s() const;
    void computeResponse();
    // The table of reverberation times and the decay curves, and the diagram's result lines.
    void showReverberation();
    int32_t channelCount() const;
    int32_t SFrate() const;

    int32_t mode_;
    eSampleMode form_;
    int32_t ipsStep = 99;
    double levLdbfs = -192, levRdbFs = -192;
    int32_t asyncMessTime = 1500;
    std::unique_ptr<TGdata> Gdata;
    SampleArray ReCalcTimeDats;
    cFFTdat* fft_ = nullptr;
    cAnaPara* AnadataM = nullptr;
    Tcorri inCor;
    Tcorri Dispcor;
    int32_t scount = 0;
    std::string LastDiagrammTxt;
    IpsSettings settings_;

    std::optional<TrecWaveGO> savedGenerator_;
    bool outputStarted_ = false;
    // What the last shot played (0: the log sweep or nothing).
    int32_t firedKind_ = 0;
    int32_t firedOrder_ = 0;
    std::unique_ptr<QTemporaryDir> sweepDir_;
    std::filesystem::path sweepWav_;
    std::vector<double> sweep_;
    int32_t recordLength_ = 0;
    int64_t triggerTime_ = 0, startTime_ = 0;
    QTimer noTrigger_;
    QTimer fire_;
    int32_t fireWait_ = 0, recordingSeen_ = 0;
    bool alternate_ = false;
    // The state of the 3D passes.
    int32_t pass_ = 0, passes_ = 1;
    int32_t windowStart_ = 0;
    double passTime_ms_ = 1;

    std::vector<std::vector<double>> time_;
    std::vector<Curve> spectra_;
    Curve response_;
    std::vector<std::pair<int32_t, Curve>> harmonics_;
    std::vector<BandDecay> rt_;
    std::optional<SweepResponse> sweepResponse_;
    double excitationGain_ = 1;
    // Where the impulse lies in the cut time signals (the phase's time zero).
    int32_t impulseAt_ = 0;
    double delay_ms_ = -1;
    int64_t handedOver_ = 0;
    StepChain chain_;
};

// Registers the impulse kind (modes 4, 5 and 11).
void registerImpulseMeasurement(MeasurementRegistry& registry);

} // namespace tonalyx
