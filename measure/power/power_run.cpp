/*
 * Steps an amplifier through a series of generator levels and records, at each step, the power or
 * voltage at the input together with the THD and THD+N of both channels. sweepStart clears the
 * memories and posts to the step chain. Each time the chain fires, it calls PowMeasStep with the
 * current PowMeasState, and postStep queues at most one further call. stateStart either plays a
 * test level for a gain check (stCheck1) or goes straight to stMeas. stMeas records, analyses and
 * advances cStep up, or down again in up/down mode, until stStop. That stop state silences the
 * port, restores the diagram and reports the 1 % and 10 % THD+N points. The shared state between
 * these steps is PowMeasState, cStep, running_up, steps_, time_, mV_ and the PowThdsd/PowThdsdx
 * memories.
 */
#include "measure/power/power_run.h"

#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/block_averager.h"
#include "measure/analysis/result_descriptors.h"
#include "measure/core/sinks.h"
#include "measure/core/step_chain.h"
#include "measure/sweep/step_check.h"
#include "platform/numbers.h"
#include "soundservice/boundary_records.h"
#include "soundservice/shared_fields.h"
#include "soundservice/varnel_api.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace tonalyx {

// Question text for inputOverdriveOk in stateStart, asked when the highest calculated input level
// lies above 0 dBFS.
const char* const kInputWarning =
    "Attention, input level will be greater than max. level of the soundcard!\r\nAdd a voltage "
    "divider to the sound card input and recalibrate your Tonalyx!\r\nAre You sure, that the "
    "measurement runs till input is overdriven ?";
// Question text for clipOutputLevel in stateCheck; a yes clamps the end level to 0 dBFS and the
// run continues.
const char* const kOutputWarning =
    "Attention, calculated output level will be greater than 0dbFS!\r\nPlease increase analog "
    "output level or increase the gain at the amp!\r\nDo You want, that the calculated output "
    "level runs only till 0dBFS?";

namespace {

// THD and THD+N of a step whose measured level was zero or not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rounding of the step arithmetic must not turn a 0 dBFS step into one "above 0 dBFS".
constexpr double kLevelSlack_dB = 1e-9;
// A recording whose two halves differ by more than this in amplitude still held the level
// before the step's (the output reaches the input later than the recording started).
constexpr double kSettleRatio = 0.002;
// Re-recordings allowed per step; after this many, the recording is accepted whatever its halves
// show.
constexpr int32_t kSettleRetries = 3;

// Written as a negated <= so that a NaN level also counts as above full scale; 1e-10 dB passes,
// 0.001 dB does not.
bool aboveFullScale(double level) {
    return !(level <= kLevelSlack_dB);
}

std::string num(const char* format, double v) {
    return formatReal(format, v);
}

// snprintf truncates anything longer than the 31 characters the buffer holds.
std::string intText(const char* format, int32_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The width padding leaves spaces, which become zeros: 9:05:03 and 7 ms print as "09:05:03,  7",
// which becomes "09:05:03,007".
std::string clockStamp() {
    const QTime t = QTime::currentTime();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2d:%2d:%2d,%3d", t.hour(), t.minute(), t.second(), t.msec());
    std::string s = buf;
    std::replace(s.begin(), s.end(), ' ', '0');
    return s;
}

} // namespace

// The chain's callback reads PowMeasState when it fires, not when it was posted, so a state set
// after post() is the one that runs. The memories start at 51 points until sweepStart resizes them
// to PoDSteps.
PowThdRun::PowThdRun(SoundPort* port, DiagramSink* diagram, const CalibrationValues* cal,
                     PowThdQuestions* questions, Hooks hooks)
    : port_(port), diagram_(diagram), cal_(cal), questions_(questions), hooks_(std::move(hooks)),
      chain_(std::make_unique<StepChain>(kMsgPowDistStep,
                                         [this](int32_t) { PowMeasStep(PowMeasState); })),
      PowFFTdat(std::make_unique<cFFTdat>()) {
    powAnalysisDefaults(PowAnaDat);
    for (auto& m : PowThdsd)
        m.resize2(51);
    PowThdsdx.resize2(51);
}

PowThdRun::~PowThdRun() = default;

// form_ is the template that drawPowThdCurves copies for every curve set it lends, so curves are
// drawn only after this call. Without a port, rate_ keeps its previous value; a port reporting no
// rate gives 48000.
void PowThdRun::initPowThd(const Tcorri& icor, const Tcorri& ocor, const cFFTdat& fft) {
    SinCor = icor;
    SoutCor = ocor;
    SinCor.setapplDir(1);
    SoutCor.setapplDir(1);
    PowFFTdat = std::make_unique<cFFTdat>(fft);
    PowFFTdat->SamplesFFT = kSamplesFFT;
    PowFFTdat->DiagramForm = Samplesweep;
    form_ = std::make_unique<TGdata>(*PowFFTdat);
    if (port_) rate_ = port_->inputRate() > 0 ? port_->inputRate() : 48000.0;
    PowAnaDat.fsampFreq = rate_;
    running_up = true;
    shiftcurves = false;
    if (hooks_.progress) hooks_.progress();
}

// A running sweep is stopped first, so the ports are off before the curve template goes.
void PowThdRun::deinitPowThd() {
    if (fsweepRuns) sweepStop();
    form_.reset();
}

// The runState hook fires only on a real change, so repeated setRunning(true) calls during a run
// stay silent.
void PowThdRun::setRunning(bool on) {
    const bool changed = on != fsweepRuns;
    fsweepRuns = on;
    if (changed && hooks_.runState) hooks_.runState(on);
}

// The memories are zeroed because drawPowThdCurves treats a zero x as an unmeasured step. The
// start state itself runs later, from the chain.
void PowThdRun::sweepStart() {
    for (auto& m : PowThdsd) {
        m.resize2(s.PoDSteps);
        std::fill_n(m.smpoi(), s.PoDSteps, 0.0);
    }
    PowThdsdx.resize2(s.PoDSteps);
    std::fill_n(PowThdsdx.smpoi(), s.PoDSteps, 0.0);
    steps_.clear();
    PowMeasState = stStart;
    chain_->post();
}

// Runs the stop state at once, unlike stopRun, which only posts it.
void PowThdRun::sweepStop() {
    PowMeasState = stStop;
    PowMeasStep(stStop);
}

void PowThdRun::postStep() {
    // One queued step is enough: it reads the newest recording.
    if (fsweepRuns && chain_->pending() == 0) chain_->post();
}

// A stamp hook, when set, replaces the local clock prefix.
void PowThdRun::addLog(const std::string& line, bool stamped) {
    std::string text = stamped ? (hooks_.stamp ? hooks_.stamp() : clockStamp()) + line : line;
    log_.push_back(text);
    if (hooks_.logLine) hooks_.logLine(text);
}

// With both channels selected, the left generator level is reported.
double PowThdRun::testVolume() const {
    const TrecWaveGO* go = port_ ? port_->generator() : nullptr;
    if (!go) return NoValue_dB;
    if (s.PoDleftCH) return loadShared(go->voldB_L);
    if (s.PoDrightCH) return loadShared(go->voldB_R);
    return NoValue_dB;
}

// The output correction at the test frequency is applied to v before the clamp. A disabled channel
// or a non-finite v gets NoValue_dB.
void PowThdRun::setTestVolume(double v) {
    TrecWaveGO* go = port_ ? port_->generator() : nullptr;
    if (!go) return;
    // The generator never plays above full scale, whatever a correction or a rounding adds.
    const double f = s.PoDFreq_Hz;
    auto level = [&](bool on) {
        if (!on || !std::isfinite(v)) return NoValue_dB;
        return std::min(SoutCor.corri(v, f, 0), 0.0);
    };
    storeShared(go->voldB_L, level(s.PoDleftCH));
    storeShared(go->voldB_R, level(s.PoDrightCH));
}

// The last step returns the end level exactly, so accumulated rounding cannot leave it off. From
// -40 to 0 dBFS in 11 steps, LevproStep is 4, step 3 is -28 and step 10 is 0. Indices past the end
// extrapolate.
double PowThdRun::levelOfStep(int32_t i) const {
    if (i == s.PoDSteps - 1) return OutLevEnd_dBFS;
    return OutLevBeg_dBFS + i * LevproStep;
}

// Counts the selected harmonics in bits 1 to 8 of Hx; bit 0 is ignored, so Hx 0b1110 gives 3.
int32_t PowThdRun::harmonicPasses() const {
    int32_t n = 0;
    for (int b = 1; b <= 8; ++b)
        n += (PowAnaDat.Hx >> b) & 1;
    return n;
}

// Every new recording resets the settle retry count; stateMeas saves and restores it around this
// call.
void PowThdRun::startRecording() {
    if (!port_) return;
    retries_ = 0;
    if (TrecISample* in = port_->inputRequest()) storeShared(in->Mode, int32_t{0});
    port_->startInput(true);
}

// The stop is posted rather than run, so it executes after the current step has returned.
void PowThdRun::stopRun() {
    PowMeasState = stStop;
    chain_->post();
}

// stMeas1 is accepted and does nothing.
void PowThdRun::PowMeasStep(stState state) {
    switch (state) {
    case stStart:
        stateStart();
        break;
    case stCheck1:
        stateCheck();
        break;
    case stMeas:
        stateMeas();
        break;
    case stMeas1:
        break;
    case stStop:
        stateStop();
        break;
    }
}

// Resets the per-run counters and the log, writes the settings to the log, and sets the generator
// to a sine at the test frequency. It then works out the level range, asks about input overdrive
// and starts output and the first recording.
void PowThdRun::stateStart() {
    setRunning(true);
    running_up = true;
    shiftcurves = false;
    clampedPasses = 0;
    unsettledRecordings = 0;
    if (diagram_) {
        diagram_->setMarkerOn(false, false);
        diagram_->setLcomment({}, PowAnaDat.iResultTextSize);
    }
    log_.clear();
    addLog(s.PoDBridgedAmp ? "-------------------- Bridged Amplifier  -------------------------"
                           : "-------------------- Normal Amplifier   -------------------------",
           false);
    if (s.PoDupdown)
        addLog("-------------------- Up / Down Mode     -------------------------", false);
    if (s.PoDsepHarmC) {
        addLog("-------------------- Separate Harmonics -------------------------", false);
        // Each pass keeps a left and a right memory: four passes fill the eight.
        const int32_t passes = harmonicPasses();
        if (passes > kMaxPasses) {
            clampedPasses = passes - kMaxPasses;
            addLog(" Only the first " + std::to_string(kMaxPasses) + " of " +
                       std::to_string(passes) + " harmonic curves are kept (8 result memories)",
                   true);
        }
    }
    aktThdR = aktThdL = aktPowL = aktPowR = 0;
    if (hooks_.progress) hooks_.progress();

    if (TrecWaveGO* go = port_ ? port_->generator() : nullptr) {
        storeShared(go->modeL, int32_t{kSignalSine});
        storeShared(go->modeR, int32_t{kSignalSine});
        storeShared(go->GenFreqL, s.PoDFreq_Hz);
        storeShared(go->GenFreqR, s.PoDFreq_Hz);
    }
    // SampleShot_ms is the length of one FFT block in whole milliseconds. oneShot is twice four of
    // those blocks in samples: a 100 ms block at 48 kHz gives 2 × 19200 = 38400.
    SampleShot_ms = static_cast<int32_t>(int64_t{kSamplesFFT} * 1000 /
                                         static_cast<int64_t>(std::llrint(rate_)));
    const auto oneShot =
        static_cast<int32_t>(2 * std::llrint(4.0 * SampleShot_ms * rate_ / 1000.0));

    const VoltRange v = voltageRange(s);
    PowFFTdat->setdBMode(dbMode_milliVolt);
    const CalibrationValues cal = cal_ ? *cal_ : CalibrationValues{};
    setLevelCor(*PowFFTdat, cal);
    // Without a gain check the range is relative, with its top at 0 dBFS: vmin 100 mV and vmax
    // 10000 mV give inMin = -40 dB.
    double inMax = 0, inMin = 20 * std::log10(v.vmin / v.vmax);
    if (s.PoDGainCheck) {
        inMax = inputLevel_dBFS(v.vmax, cal);
        inMin = inputLevel_dBFS(v.vmin, cal);
    }
    if (s.PoDPowerMeas)
        addLog(" Calculated voltage:" + num("%1.7f", v.vmin / 1000) + "V - " +
                   num("%1.7f", v.vmax / 1000) + "V @ " + num("%1.3f", s.PoDPowBeg_W) + "W - " +
                   num("%1.3f", s.PoDPowEnd_W) + "W / " + num("%f", s.PoDLoad_Ohm) + "Ohm",
               true);
    else
        addLog(" Desired voltage:" + num("%7.2f", v.vmin) + "mV - " + num("%7.2f", v.vmax) + "mV ",
               true);
    addLog((s.PoDGainCheck ? " Calculated Input Level sound card: "
                           : " Set Output Level sound card to : ") +
               num("%1.1f", inMin) + "dBFS to " + num("%1.1f", inMax) + "dBFS",
           true);
    // Without a gain check inMax stays 0, so the question is only ever asked with a gain check.
    // The run stops on a no, and also when even inMin is not below 0, since then no step would be
    // clean.
    if (aboveFullScale(inMax)) {
        const bool yes = questions_ && questions_->inputOverdriveOk(kInputWarning);
        if (!yes || !(inMin < 0)) {
            addLog(" Warning dialog (input level), answered with no, stop!", true);
            stopRun();
            return;
        }
        addLog(" Warning dialog (input level), answered with yes, go on!", true);
    }
    addLog(" Sound card calibration values [Voltage / Preamp. gain]: " +
               num("%1.1f", cal.InCalVal_mV) + "mV / " + num("%1.1f", cal.PreAmp_dBL) + "dB",
           true);
    addLog("-------------------- Begin Measurement ------------------------", false);
    // The gain check plays a single test level and measures it in stateCheck. Otherwise the steps
    // run evenly from inMin to 0 dBFS.
    if (s.PoDGainCheck) {
        setTestVolume(s.PoDtestOutLevel_dBFS);
        PowMeasState = stCheck1;
    } else {
        OutLevBeg_dBFS = inMin;
        OutLevEnd_dBFS = 0;
        // For example, inMin -40 dB with 21 steps gives 2 dB per step.
        LevproStep = (OutLevEnd_dBFS - OutLevBeg_dBFS) / (s.PoDSteps - 1);
        cStep = 0;
        setTestVolume(OutLevBeg_dBFS);
        PowMeasState = stMeas;
    }
    if (!port_) return;
    if (TrecWaveGO* go = port_->generator()) storeShared(go->ToneDura_ms, int32_t{-1});
    port_->startOutput(true);
    // The port parameter and the input request receive the same one-shot length before the first
    // recording starts.
    port_->setFuturePara(2, static_cast<uint32_t>(oneShot));
    if (TrecISample* in = port_->inputRequest()) storeShared(in->OneShotTime_Samps, oneShot);
    startRecording();
}

// Measures once at the test level and derives from it the begin and end output levels that give
// the requested power or voltage range. Until a recording is available it returns without changing
// state, so the next posted step tries again.
void PowThdRun::stateCheck() {
    if (!acquirePowLevels()) return;
    port_->startInput(false);
    const double x = measuringRight() ? aktPowR : aktPowL;
    const double t = testVolume();
    addLog((s.PoDPowerMeas ? " Measured power(L): " + num("%1.7f", x) + "W @ "
                           : " Measured voltage(L): " + num("%1.2f", x) + "mV @ ") +
               num("%1.1f", t) + "dBFS Test Output level",
           true);
    if (!(x > 0) || !std::isfinite(x)) {
        // A muted amplifier or a broken cable: no level to scale from.
        port_->startOutput(false);
        addLog(" Stop, gain check measured no signal", true);
        stopRun();
        return;
    }
    // Both ends are scaled from the single measurement x taken at test level t; the last argument
    // selects power rather than voltage.
    if (s.PoDPowerMeas) {
        OutLevBeg_dBFS = levelFor(s.PoDPowBeg_W, x, t, true);
        OutLevEnd_dBFS = levelFor(s.PoDPowEnd_W, x, t, true);
    } else {
        OutLevBeg_dBFS = levelFor(s.PoDVoltBeg_mV, x, t, false);
        OutLevEnd_dBFS = levelFor(s.PoDVoltEnd_mV, x, t, false);
    }
    addLog(std::string(s.PoDPowerMeas
                           ? " Chosen output level range for selected power range is: "
                           : " Chosen output level range for selected voltage range is: ") +
               num("%1.1f", OutLevBeg_dBFS) + "dBFS / " + num("%1.1f", OutLevEnd_dBFS) + "dBFS",
           true);
    // The output is silenced before asking, so nothing plays at a clipping level while the
    // question is open.
    if (aboveFullScale(OutLevEnd_dBFS)) {
        port_->startOutput(false);
        const bool yes = questions_ && questions_->clipOutputLevel(kOutputWarning);
        if (!yes) {
            addLog(" Warning dialog (output level), answered with no, stop!", true);
            stopRun();
            return;
        }
        OutLevEnd_dBFS = 0;
        addLog(" Warning dialog (output level), answered with yes, go on!", true);
    }
    // Negated comparisons also stop the run on NaN levels.
    if (!(OutLevBeg_dBFS < 0) || !(OutLevBeg_dBFS < OutLevEnd_dBFS)) {
        port_->startOutput(false);
        addLog(" Stop, start level " + num("%1.1f", OutLevBeg_dBFS) +
                   "dBFS is not below the end level " + num("%1.1f", OutLevEnd_dBFS) + "dBFS",
               true);
        stopRun();
        return;
    }
    if (overL > 0) addLog(" sound card input overdriven", true);
    LevproStep = (OutLevEnd_dBFS - OutLevBeg_dBFS) / (s.PoDSteps - 1);
    cStep = 0;
    setTestVolume(OutLevBeg_dBFS);
    port_->startOutput(true);
    PowMeasState = stMeas;
    shiftcurves = false;
    startRecording();
    setRunning(true);
}

// Takes the newest recording, retakes it if it has not settled, then stores the step's x and
// distortion. It then moves cStep up, reverses it in up/down mode, or stops, and sets the next
// level.
void PowThdRun::stateMeas() {
    if (!acquirePowLevels()) return;
    // The recording may start before the new level has come through the device chain: its
    // halves then differ. Such a recording is taken again (a few times at most).
    if (retries_ < kSettleRetries && !time_[0].empty()) {
        const size_t c = measuringRight() ? 1 : 0;
        const auto n = static_cast<int32_t>(time_[c].size() / 2);
        const double* a = time_[c].data();
        // The tone's amplitude is fitted separately on each half. Halves of 1.000 and 0.997 differ
        // by 0.003, which exceeds 0.002 × 1.000, so the recording is retaken.
        const StepFit f1 = fitStep({a, a}, n, s.PoDFreq_Hz, rate_);
        const StepFit f2 = fitStep({a + n, a + n}, n, s.PoDFreq_Hz, rate_);
        const double a1 = std::abs(f1.amp[0]), a2 = std::abs(f2.amp[0]);
        if (std::abs(a1 - a2) > kSettleRatio * std::max(a1, a2)) {
            ++retries_;
            ++unsettledRecordings;
            port_->startInput(false);
            // startRecording resets retries_, so the count is carried across it here.
            const int32_t keep = retries_;
            startRecording();
            retries_ = keep;
            return;
        }
    }
    if (hooks_.progress) hooks_.progress();
    port_->startInput(false);
    const double x = measuringRight() ? aktPowR : aktPowL;
    PowStep st;
    st.step = cStep;
    st.outLevel_dBFS = testVolume();
    st.x = x;
    st.mV = mV_;
    st.rising = running_up;
    st.overload = overL > 0;
    // Only a positive, finite x enters the memory. Otherwise the slot stays zero and
    // drawPowThdCurves leaves the step out.
    if (x > 0 && std::isfinite(x)) {
        PowThdsdx.setsmAr(cStep, x);
        channels = calcPowThd();
        drawPowThdCurves(channels);
    } else {
        thdDb_ = thdnDb_ = {kNaN, kNaN};
    }
    st.inLevel_dBFS = inLev_;
    st.thd_dB = thdDb_;
    st.thdn_dB = thdnDb_;
    steps_.push_back(st);
    logPowStep(st);

    const bool overloaded = overL > 0;
    // On the way down a step reuses its slot index, so the memories hold the latest value for each
    // step.
    cStep += running_up ? 1 : -1;
    LevproStep = (OutLevEnd_dBFS - OutLevBeg_dBFS) / (s.PoDSteps - 1);
    // Stops after the last step in one-way mode, or when the descent passes below step 0.
    bool stop = (cStep >= s.PoDSteps && !s.PoDupdown) || cStep < 0;
    // An overdriven input ends a one-way run; an up/down run reverses instead.
    if (overloaded && !s.PoDupdown) {
        addLog(" Stop, sound card input is overdriven", true);
        stop = true;
    }
    // The descent starts when the climb passes the last step, when the next level would be above 0
    // dBFS, or when the input is overdriven.
    if (running_up && s.PoDupdown &&
        (cStep >= s.PoDSteps || aboveFullScale(levelOfStep(cStep)) || overloaded)) {
        if (overloaded) addLog(" Reverse, because Input overdriven", true);
        if (cStep < s.PoDSteps && aboveFullScale(levelOfStep(cStep)))
            addLog(" Reverse, because output level will be > 0dBFS", true);
        running_up = false;
        // Down again from the step below the last one worth recording: an overdriven step is
        // not repeated, a clean top step is not recorded twice.
        cStep -= 2;
        // The diagram gets a fresh set of curves for the descent; stateStop undoes this with the
        // negated count.
        if (diagram_) diagram_->newcurves(channels);
        shiftcurves = true;
        stop = stop || cStep < 0;
    }
    // The next step's level is checked before it is played, so no step plays above full scale.
    const double level = levelOfStep(cStep);
    if (!stop && aboveFullScale(level) && cStep < s.PoDSteps) {
        port_->startOutput(false);
        addLog(" Stop, output level > 0dBFS", true);
        stop = true;
    }
    // The curves are drawn once more so that the diagram holds the final state before the stop
    // runs.
    if (stop) {
        PowMeasState = stStop;
        drawPowThdCurves(channels);
        // The stop state moves the selection back: the diagram draws the curves just lent from
        // its own posted event, which comes before it.
        chain_->post();
        return;
    }
    setTestVolume(level);
    startRecording();
}

// Silences output and input, clears the running flag, and restores the diagram's curve selection
// if the run reversed. When any step was recorded, it writes the 1 % and 10 % THD+N points to the
// log and to the diagram comment.
void PowThdRun::stateStop() {
    addLog("Enter State: stStop -----------------------------", false);
    if (port_) {
        port_->startOutput(false);
        port_->startInput(false);
    }
    setRunning(false);
    if (diagram_) diagram_->reset();
    if (shiftcurves && diagram_) diagram_->newcurves(-channels);
    shiftcurves = false;
    // Without recorded steps there is nothing to interpolate, so the comment stays empty.
    if (steps_.empty()) return;
    // What amplifier data quote: where the distortion reaches 1 % and 10 %.
    const char* unit = s.PoDPowerMeas ? "W" : "mV";
    std::vector<std::string> lines;
    for (const double percent : {1.0, 10.0}) {
        const double x = atThdN(percent);
        const std::string what =
            std::string(s.PoDPowerMeas ? " Power" : " Voltage") + " at " + num("%1.0f", percent) +
            "% THD+N: " +
            (std::isfinite(x) ? num(s.PoDPowerMeas ? "%1.4f" : "%1.2f", x) + unit
                              : std::string("not reached"));
        addLog(what, true);
        lines.push_back(what.substr(1));
    }
    if (diagram_) diagram_->setLcomment(lines, PowAnaDat.iResultTextSize);
}

// Fetches the newest recording into at least two channel memories of 2 × kSamplesFFT samples,
// rounded down to a multiple of 8. It reads the overload count and the test tone's band level per
// channel, then converts these to the settings' power or voltage. Returns false without a port or
// without new data.
bool PowThdRun::acquirePowLevels() {
    if (!port_) return false;
    const int32_t n = (2 * kSamplesFFT) / 8 * 8;
    int32_t k = 2, outs = 2;
    if (!port_->channelCounts(k, outs) || k < 1) k = 2;
    k = std::max(k, 2);
    std::vector<std::unique_ptr<Tsamplemem>> mems;
    std::vector<Tsamplemem*> ptrs;
    for (int32_t i = 0; i < k; ++i) {
        mems.push_back(std::make_unique<Tsamplemem>(n));
        ptrs.push_back(mems.back().get());
    }
    if (port_->fetchNewest(ptrs.data(), k - 1) <= 0) return false;
    PowFFTdat->setdBMode(dbMode_milliVolt);
    const uint32_t st = port_->status();
    // The overload count sits in the upper 16 bits of the status, and only when the overload flag
    // is set.
    overL = (st & sdapi::kStatusOverload) != 0 ? static_cast<int32_t>(st >> 16) : 0;
    const CalibrationValues cal = cal_ ? *cal_ : CalibrationValues{};
    cAnaPara ap;
    ap.copyfrom(PowAnaDat);
    ap.fsampFreq = rate_;
    ap.lsampFFTPoints = kSamplesFFT;
    // The test tone always lies in the measured band.
    ap.lfvon = std::min(ap.lfvon, static_cast<int32_t>(s.PoDFreq_Hz * 0.9));
    ap.lfbis = std::max(ap.lfbis, static_cast<int32_t>(std::ceil(s.PoDFreq_Hz * 1.1)));
    for (size_t c = 0; c < 2; ++c) {
        const Tsamplemem& m = *mems[c];
        time_[c].assign(m.smpoi(), m.smpoi() + m.samples());
        SpectrumAverager avg(kSamplesFFT, PowFFTdat->FFTwin);
        // The newer half: the furthest from the level change.
        avg.add(time_[c].data() + (n - kSamplesFFT), 1);
        Tsamplemem spectrum;
        avg.spectrum(dbMode_milliVolt, spectrum);
        double mV = bandLevel(spectrum, ap, *PowFFTdat, &cal, static_cast<int32_t>(c), nullptr,
                              dbMode_milliVolt);
        // The input correction at the test tone (its level in dB at the tone).
        if (SinCor.getaktiv()) {
            const double dB = 20 * std::log10(mV);
            mV = std::pow(10.0, SinCor.corri(dB, s.PoDFreq_Hz, 0) / 20);
        }
        mV_[c] = mV;
    }
    aktPowL = measuredQuantity(mV_[0], s);
    aktPowR = measuredQuantity(mV_[1], s);
    return true;
}

// Computes each channel's RMS input level over the whole recording and THD and THD+N from the
// newer half, with the fundamental fixed at the test frequency. It fills the distortion memories
// for cStep and returns the number of values stored per step.
int32_t PowThdRun::calcPowThd() {
    cAnaPara base;
    base.copyfrom(PowAnaDat);
    base.bFundAuto = false;
    base.fresultFundamental = static_cast<float>(s.PoDFreq_Hz);
    base.fsampFreq = rate_;
    base.lsampFFTPoints = kSamplesFFT;
    base.GTfreq = 0;
    base.lfvon = std::min(base.lfvon, static_cast<int32_t>(s.PoDFreq_Hz * 0.9));
    std::array<Tsamplemem, 2> spectra;
    const auto n = static_cast<int32_t>(time_[0].size());
    for (size_t c = 0; c < 2; ++c) {
        double sum = 0;
        for (double v : time_[c])
            sum += v * v;
        inLev_[c] = n > 0 ? calcLevdB(std::sqrt(sum / n)) : NoValue_dB;
        SpectrumAverager avg(kSamplesFFT, PowFFTdat->FFTwin);
        avg.add(time_[c].data() + (n - kSamplesFFT), 1);
        // A ratio: the unit's scale does not enter.
        avg.spectrum(dBMode_dbFS, spectra[c]);
        cAnaPara ap;
        ap.copyfrom(base);
        ChannelResults r;
        r.sums = distortionSums(spectra[c], ap, nullptr);
        thdDb_[c] = resultRow(ResultId::Thd_dB).value(r, dBMode_dbFS);
        thdnDb_[c] = resultRow(ResultId::ThdN_dB).value(r, dBMode_dbFS);
    }
    // w counts the channels drawn per pass: 2 when both are selected, else 1.
    const int32_t w = s.PoDleftCH && s.PoDrightCH ? 2 : 1;
    auto pass = [&](int32_t h, const cAnaPara& a) {
        std::array<double, 2> d{};
        for (size_t c = 0; c < 2; ++c) {
            cAnaPara ap;
            ap.copyfrom(a);
            d[c] = distortionRatio(spectra[c], ap, nullptr);
            if (PowAnaDat.DistortionUnitInPercent) d[c] = percentOf(d[c]);
        }
        // Pass h writes memories 2h (left) and 2h + 1 (right). aktThdL/R keep the last pass's
        // value for the log.
        PowThdsd[static_cast<size_t>(2 * h)].setsmAr(cStep, d[0]);
        PowThdsd[static_cast<size_t>(2 * h + 1)].setsmAr(cStep, d[1]);
        aktThdL = d[0];
        aktThdR = d[1];
    };
    if (!s.PoDsepHarmC) {
        pass(0, base);
        passes_ = 1;
        return w;
    }
    // Each selected harmonic bit becomes a pass of its own, with only that bit in Hx. Bits beyond
    // kMaxPasses passes are dropped. With bits 2 and 3 on both channels this gives 2 passes and
    // returns 4.
    int32_t result = 0, h = 0;
    for (int b = 1; b <= 8 && h < kMaxPasses; ++b) {
        if (((base.Hx >> b) & 1) == 0) continue;
        cAnaPara a;
        a.copyfrom(base);
        a.Hx = 1 << b;
        pass(h++, a);
        result += w;
    }
    passes_ = std::max(h, 1);
    return result;
}

// Builds a fresh curve set from form_, with x the measured power or voltage, and hands it to the
// curves hook; without the hook or a template it draws nothing.
void PowThdRun::drawPowThdCurves(int32_t count) {
    if (!hooks_.curves || !form_) return;
    // Measured steps only, ordered by x; the distortion memories follow.
    std::vector<int32_t> idx;
    for (int32_t i = 0; i < PowThdsdx.samples(); ++i) {
        const double x = PowThdsdx.getsmAr(i);
        if (x > 0 && std::isfinite(x)) idx.push_back(i);
    }
    // A stable sort keeps steps with equal x in step order.
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
        return PowThdsdx.getsmAr(a) < PowThdsdx.getsmAr(b);
    });
    auto g = std::make_unique<TGdata>(*form_);
    const auto m = static_cast<int32_t>(idx.size());
    g->sdX = std::make_unique<Tsamplemem>(m);
    g->asdDia.clear();
    g->eMode.clear();
    // Pass h lives in records 2h (left) and 2h + 1 (right); `count` values came per step.
    const int32_t records = std::clamp(2 * passes_, 2, 8);
    (void)count;
    for (int32_t r = 0; r < records; ++r) {
        const bool drawn = (r % 2 == 0 && s.PoDleftCH) || (r % 2 == 1 && s.PoDrightCH);
        auto y = std::make_unique<Tsamplemem>(drawn ? m : 0);
        for (int32_t i = 0; drawn && i < m; ++i)
            y->setsmAr(i, PowThdsd[static_cast<size_t>(r)].getsmAr(idx[static_cast<size_t>(i)]));
        g->asdDia.push_back(std::move(y));
        g->eMode.push_back(edBFS);
    }
    for (int32_t i = 0; i < m; ++i)
        g->sdX->setsmAr(i, PowThdsdx.getsmAr(idx[static_cast<size_t>(i)]));
    g->sfi = static_cast<int32_t>(rate_);
    g->xlinear = false;
    // The curve set passes to the hook, which owns it from here on.
    hooks_.curves(std::move(g));
}

// Writes one log line for the step, for the measured channel: x, input dBFS, THD, output level and
// THD+N, in percent or dB as the analysis settings say.
void PowThdRun::logPowStep(const PowStep& st) {
    if (hooks_.progress) hooks_.progress();
    const size_t c = measuringRight() ? 1 : 0;
    const bool pct = PowAnaDat.DistortionUnitInPercent;
    const double d = c == 0 ? aktThdL : aktThdR;
    const std::string thd = pct ? num("%1.4f", d) + "%" : num("%5.1f", d) + "dB";
    const std::string head = " Step " + intText("%3d", st.step + 1);
    std::string line;
    if (s.PoDPowerMeas)
        line = head + " Power:" + num("%1.7f", st.x) + "W (" + num("%5.1f", st.inLevel_dBFS[c]) +
               "dBFS Inp. Level) Thd:" + thd + "  @ " + num("%5.1f", st.outLevel_dBFS) +
               "dB Output Level";
    else
        line = head + " Inp.Level:" + num("%4.3f", st.x) +
               "mV = " + num("%3.1f", st.inLevel_dBFS[c]) + "dBFS  Thd:" + thd + " @" +
               num("%5.1f", st.outLevel_dBFS) + "dB Output Level";
    // What amplifier reports quote beside it.
    line += "  THD+N:" + (pct ? num("%1.4f", percentOf(st.thdn_dB[c])) + "%"
                              : num("%5.1f", st.thdn_dB[c]) + "dB");
    addLog(line, true);
}

// Only steps of the climb enter, sorted by x. The target is the percent in dB: 1 % is -40 dB, 10 %
// is -20 dB. stateStop reports a non-finite result as not reached.
double PowThdRun::atThdN(double percent) const {
    const size_t c = measuringRight() ? 1 : 0;
    std::vector<std::pair<double, double>> pts;
    for (const PowStep& st : steps_)
        if (st.rising) pts.emplace_back(st.x, st.thdn_dB[c]);
    std::stable_sort(pts.begin(), pts.end());
    std::vector<double> x, y;
    for (const auto& [a, b] : pts) {
        x.push_back(a);
        y.push_back(b);
    }
    return crossing(x.data(), y.data(), static_cast<int32_t>(x.size()),
                    20 * std::log10(percent / 100));
}

} // namespace tonalyx
