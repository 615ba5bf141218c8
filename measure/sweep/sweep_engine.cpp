/*
 * Runs a frequency sweep over the sound port: it sets the generator, starts the recording, and on
 * each data notification (ISoundData posts one chain message, which calls measureStep) fetches the
 * newest frames. It fits the tone with fitStep, optionally through the tracking filter, lets the
 * probe turn the fit into a point's values and flags, stores the point and hands curves and flag
 * lines to the diagram. A synchronous sweep times each step with stepTimer_ (WorkSweepStep 0, 1,
 * then 2 to measure). After the first measured step it may hand the steps to StepScheduler, which
 * runs them ahead of the recording, and it falls back with leavePipeline. An external sweep
 * follows a tone played elsewhere, optionally after a reference-tone wait. WobCalcActiv set to 1
 * makes notifications return unmeasured.
 */
#include "measure/sweep/sweep_engine.h"

#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/block_averager.h"
#include "measure/core/sinks.h"
#include "measure/core/step_chain.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "soundservice/shared_fields.h"
#include "soundservice/varnel_api.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace tonalyx {

namespace {

void runFilter(tFilterBlock* block, std::vector<double>& x) {
    if (block == nullptr || !block->anyApplied()) return;
    tFilterBlock f(*block); // the controller's block keeps its own state
    // Filtering runs on a copy with its filters cleared, so every fetched block starts from rest
    // and no state carries from one block into the next.
    f.clearFilters();
    for (double& v : x)
        v = f.newCycle(v);
}

} // namespace

Tsweepfrm2::Tsweepfrm2(SoundPort* port, DiagramSink* diagram, const CalibrationValues* cal,
                       std::array<tFilterBlock*, 2> inputFilters, Hooks hooks)
    : port_(port), diagram_(diagram), cal_(cal), inputFilters_(inputFilters),
      hooks_(std::move(hooks)), AnaFFTdSW(std::make_unique<cFFTdat>()),
      probe_(makeSweepProbe(kSweepResponse)), stepTimer_(std::make_unique<QTimer>()),
      refToneTimer_(std::make_unique<QTimer>()), pauseTimer_(std::make_unique<QTimer>()),
      chain_(std::make_unique<StepChain>(kMsgSweepStep, [this](int32_t) { measureStep(); })) {
    // The scheduler plays, times and fetches only through these callbacks into the engine.
    StepScheduler::Host host;
    host.play = [this](double f) { setGenerator(f, true); };
    host.startTimer = [this](int32_t ms) { startStepTimer(ms); };
    host.stopTimer = [this] { stepTimer_->stop(); };
    host.fetch = [this](int32_t frames, RecordedBlock& out) { return fetch(frames, out); };
    scheduler_ = std::make_unique<StepScheduler>(port_, std::move(host));
    stepTimer_->setSingleShot(true);
    stepTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(stepTimer_.get(), &QTimer::timeout, stepTimer_.get(),
                     [this] { onStepTimer(); });
    refToneTimer_->setInterval(100);
    QObject::connect(refToneTimer_.get(), &QTimer::timeout, refToneTimer_.get(),
                     [this] { onRefToneTimer(); });
    pauseTimer_->setInterval(100);
    QObject::connect(pauseTimer_.get(), &QTimer::timeout, pauseTimer_.get(), [this] {
        // Ticks of 100 ms count the pause down in seconds; the 0.05 threshold ends it even when
        // the float subtraction leaves a small rest above zero.
        pauseCountDown = std::max(0.0f, pauseCountDown - 0.1f);
        if (hooks_.progress) hooks_.progress();
        if (pauseCountDown > 0.05f) return;
        pauseTimer_->stop();
        pauseCountDown = 0;
        // Once the pause is over, the sweep starts again from its first frequency: a synchronous
        // sweep first waits its settling time, an external one measures at once.
        setGenerator(w.wobfrom, true);
        aktFreq = w.wobisfreq = w.wobfrom;
        WorkSweepStep = 0;
        if (w.wobSync)
            startStepTimer(w.startmess_ms);
        else
            WorkSweepStep = 2;
    });
}

Tsweepfrm2::~Tsweepfrm2() = default;

const char* Tsweepfrm2::getRMname(tmRefMess r) {
    switch (r) {
    case mRefRight:
        return "RIGHTref";
    case mRefLeft:
        return "LEFTref";
    default:
        return "STEREOnoref";
    }
}

void Tsweepfrm2::initFreqgen(int32_t mode, const Tcorri& iCor, const Tcorri& oCor,
                             const cFFTdat& fft, const cAnaPara& ana) {
    // Clears the guard that ISoundData and measureStep check.
    WobCalcActiv = 0;
    SinCor = iCor;
    SoutCor = oCor;
    SinCor.setapplDir(1);
    SoutCor.setapplDir(1);
    w.mSweepMode = mode;
    probe_ = makeSweepProbe(mode);
    w.wobAktiv = true;
    wait1kHzStep = 0;
    // Entering a sweep mode always switches the tracking filter on.
    w.TrackFilter = true;
    // Falls back to 48000 Hz when there is no port or the port reports no input rate.
    inputRate_ = port_ && port_->inputRate() > 0 ? port_->inputRate() : 48000.0;
    AnaFFTdSW = std::make_unique<cFFTdat>(fft);
    AnaFFTdSW->FFTwin = 8;
    AnaFFTdSW->SamplesFFT = 4096;
    AnadataSW.copyfrom(ana);
    bounds_ = calcMinMaxTime(mode, AnaFFTdSW->SamplesFFT, inputRate_);
    stepTimer_->stop();
    if (TrecWaveGO* go = port_ ? port_->generator() : nullptr) {
        // Saved for closefreqgen, which puts the generator's frequency and mode back.
        Merkfreq = go->GenFreqR;
        MerkMode = go->modeR;
        go->modeL = go->modeR = kSignalSine;
    }
    if (TrecISample* in = port_ ? port_->inputRequest() : nullptr) in->Mode = 1;
    int32_t ic = 2, oc = 2;
    // SetChannels is only called when the port reports its channel counts.
    if (port_ && port_->channelCounts(ic, oc)) SetChannels(ic, oc);
    Gdata = std::make_unique<TGdata>(*AnaFFTdSW);
    points_.clear(51);
    change = true;
    w.open = true;
    w.wobbelnStart = false;
    w.wobbelnAktiv = false;
    if (hooks_.progress) hooks_.progress();
}

void Tsweepfrm2::closefreqgen() {
    WobCalcActiv = 1;
    if (diagram_) diagram_->setUnitContext({});
    stepTimer_->stop();
    refToneTimer_->stop();
    pauseTimer_->stop();
    if (port_) {
        port_->startOutput(false);
        port_->startInput(false);
        if (TrecWaveGO* go = port_->generator()) {
            go->GenFreqL = go->GenFreqR = Merkfreq;
            go->modeL = go->modeR = MerkMode;
        }
    }
    Gdata.reset();
    points_.clear(0);
    w.wobbelnAktiv = false;
    w.open = false;
    w.wobAktiv = false;
    WobCalcActiv = 0;
}

bool Tsweepfrm2::setWobdat(const Twobdat& nw) {
    // Refused while a sweep runs; the caller learns this from the false result.
    if (w.wobbelnAktiv) return false;
    // The run-state fields are kept across the copy, so a new settings record cannot switch the
    // engine on, off or open.
    const bool aktiv = w.wobAktiv, open = w.open;
    const int32_t mode = w.mSweepMode;
    w = nw;
    w.wobAktiv = aktiv;
    w.open = open;
    w.wobbelnAktiv = false;
    // The engine's mode is the measuring mode it was entered with.
    if (w.wobAktiv) w.mSweepMode = mode;
    // Impedance and speaker sweeps are always synchronous, and distortion sweeps always use a
    // stereo reference; sweepStart applies the same rules again.
    if (w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker) w.wobSync = true;
    if (w.mSweepMode == kSweepDistortion) w.RefMess = mRefStereo;
    change = true;
    return true;
}

void Tsweepfrm2::resetPoints() {
    if (w.wobbelnAktiv) return;
    // A synchronous sweep reserves one slot per step (at least one); an external sweep starts
    // empty.
    points_.clear(w.wobSync ? std::max(1, w.wobSyncSteps) : 0);
    w.wobisSteps = 0;
    aktStepG = 0;
    change = true;
    unitTexts();
    if (hooks_.progress) hooks_.progress();
}

void Tsweepfrm2::SetChannels(int32_t iCha, int32_t oCha) {
    // The input channel count is clamped to 1 or 2; the output count is passed on unchanged.
    channels_ = std::clamp(iCha, 1, 2);
    AnaFFTdSW->setAnzICha(channels_);
    AnaFFTdSW->setAnzOCha(oCha);
}

void Tsweepfrm2::SetCors(const Tcorri& iCor, const Tcorri& oCor) {
    SinCor = iCor;
    SoutCor = oCor;
    SinCor.setapplDir(1);
    SoutCor.setapplDir(1);
}

void Tsweepfrm2::refreshSettings(const cFFTdat* fft, const cAnaPara* ana) {
    if (w.wobbelnAktiv) return;
    if (fft) AnaFFTdSW->fdbMode = fft->fdbMode;
    if (ana) AnadataSW.copyfrom(*ana);
    unitTexts();
}

// With levels false only the mode and frequency change; the pause silences the output this way
// with frequency 0.
void Tsweepfrm2::setGenerator(double f, bool levels) {
    TrecWaveGO* go = port_ ? port_->generator() : nullptr;
    if (go == nullptr) return;
    // The output's worker reads the record while it plays: field by field, as shared words.
    if (levels) {
        // The levels go through the output correction at f, so each step's level follows it.
        storeShared(go->voldB_L, SoutCor.corri(w.pegdigL, f, 0));
        storeShared(go->voldB_R, SoutCor.corri(w.pegdigR, f, 0));
    }
    storeShared(go->modeL, int32_t{kSignalSine});
    storeShared(go->modeR, int32_t{kSignalSine});
    storeShared(go->GenFreqL, f);
    storeShared(go->GenFreqR, f);
}

void Tsweepfrm2::startStepTimer(int32_t ms) {
    // A zero or negative time still fires, after 1 ms.
    stepTimer_->start(std::max(1, ms));
}

void Tsweepfrm2::sweepStart() {
    // A start while a sweep runs only stops the step timer.
    if (w.wobbelnAktiv) {
        stepTimer_->stop();
        return;
    }
    // Notifications that arrive during setup are ignored, because ISoundData and measureStep check
    // this guard.
    WobCalcActiv = 1;
    failure.clear();
    unsettledBlocks = 0;
    pipelinedSteps = 0;
    pipelineFallbacks = 0;
    external_.reset();
    inputRate_ = port_ && port_->inputRate() > 0 ? port_->inputRate() : inputRate_;
    bounds_ = calcMinMaxTime(w.mSweepMode, AnaFFTdSW->SamplesFFT, inputRate_);
    if (w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker) w.wobSync = true;
    if (w.mSweepMode == kSweepDistortion) w.RefMess = mRefStereo;
    probe_ = makeSweepProbe(w.mSweepMode);
    w.wobAnzSteps = std::max(1, w.wobSyncSteps);
    // Earlier points are kept when a synchronous, non-distortion sweep has the same step count, so
    // the new run overwrites them step by step; otherwise the store is cleared.
    change = !(points_.size() == w.wobAnzSteps && w.wobSync && w.mSweepMode != kSweepDistortion);
    if (w.wobSync) {
        aktFreq = w.wobisfreq = w.wobfrom;
    } else {
        w.wobAnzSteps = 1;
    }
    if (change || !w.wobSync) points_.clear(w.wobSync ? w.wobAnzSteps : 0);
    aktFlags = 0;
    for (auto& t : lastTime_)
        t.clear();
    w.wobisSteps = 0;
    if (TrecWaveGO* go = port_ ? port_->generator() : nullptr) {
        // A copy of the generator from before the sweep, which STOPbutClick restores.
        startGenerator_ = *go;
        go->ToneDura_ms = -1;
    }
    setGenerator(w.wobfrom, true);
    // The first tone waits for the recording to run, so that the recording hears it arrive:
    // that gives the loop delay, which lets the later steps run ahead (see pipelineStep).
    firstToneHeld_ = w.wobSync && port_ != nullptr;
    // The levels were just set; the frequency then goes to 0, so nothing plays until measureStep
    // sees the recording run.
    if (firstToneHeld_) {
        if (TrecWaveGO* go = port_->generator()) {
            storeShared(go->GenFreqL, 0.0);
            storeShared(go->GenFreqR, 0.0);
        }
    }
    w.mtime = stepTime_ms(bounds_, aktFreq);
    w.wobbelnAktiv = true;
    WorkSweepStep = 0;
    aktStepG = 0;
    if (TrecISample* in = port_ ? port_->inputRequest() : nullptr) in->Mode = 1;
    wait1kHzStep = 0;
    asyncCount = 0;
    AnadataSW.fsampFreq = inputRate_;
    // The capture ring holds at least two of the longest blocks the sweep will fetch.
    int32_t ring = 32768;
    if (w.wobSync && w.mSweepMode != kSweepDistortion)
        ring = stepSamples(inputRate_,
                           stepTime_ms(bounds_, std::max(0.1, std::min(w.wobfrom, w.wobto))));
    else if (w.mSweepMode == kSweepDistortion)
        ring = 161072;
    // At least two asynchronous blocks fit, whatever the mode.
    ring = std::max(ring, 2 * kAsyncBlockSamples);
    // The loop delay is found in the recording from its start to the first measured step.
    if (w.wobSync && w.mSweepMode != kSweepDistortion)
        ring = std::max(ring, stepSamples(inputRate_, 3000 + std::max(0, w.startmess_ms) +
                                                          stepTime_ms(bounds_, w.wobfrom)));
    // The scheduler's limit is half the ring, the longest block the rule above allows for.
    scheduler_->reset(ring / 2);
    if (port_) {
        port_->setFuturePara(2, static_cast<uint32_t>(2 * ring));
        port_->startOutput(w.wobSync);
        const int32_t r = port_->startInput(true);
        // The input counts as started only when bit 0 is set and bit 3 is clear; anything else
        // ends the sweep with the result in the failure text.
        if ((r & 9) != 1) {
            WobCalcActiv = 0;
            fail("the input did not start (result " + std::to_string(r) + ")");
            return;
        }
    }
    // The guard is cleared before the timers start, so the first notifications are handled.
    WobCalcActiv = 0;
    if (w.wobSync) {
        if (w.mSweepMode == kSweepDistortion)
            w.startmess_ms = ermiTHDStartmess(w.wobisfreq, inputRate_).settle_ms;
        // With the first tone held, measureStep starts this timer once the recording runs.
        if (!firstToneHeld_) startStepTimer(w.startmess_ms + w.mtime);
    } else {
        // An external sweep has no step timer; every notification measures.
        WorkSweepStep = 2;
    }
    unitTexts();
    if (hooks_.progress) hooks_.progress();
    if (hooks_.runState) hooks_.runState();
}

void Tsweepfrm2::STOPbutClick() {
    // The guard is held while stopping, so a notification arriving in between measures nothing.
    WobCalcActiv = 1;
    stepTimer_->stop();
    refToneTimer_->stop();
    pauseTimer_->stop();
    pauseCountDown = 0;
    w.wobbelnAktiv = false;
    scheduler_->stop();
    firstToneHeld_ = false;
    if (port_) {
        port_->startInput(false);
        port_->startOutput(false);
        port_->setDataNotification(false);
        // The generator gets back what it played before the sweep took it over.
        if (TrecWaveGO* go = port_->generator(); go && startGenerator_) {
            storeShared(go->GenFreqL, startGenerator_->GenFreqL);
            storeShared(go->GenFreqR, startGenerator_->GenFreqR);
            storeShared(go->voldB_L, startGenerator_->voldB_L);
            storeShared(go->voldB_R, startGenerator_->voldB_R);
            storeShared(go->ToneDura_ms, startGenerator_->ToneDura_ms);
        }
        startGenerator_.reset();
    }
    // The progress shown stays at the last step reached.
    aktStepG = w.wobisSteps;
    aktFreq = 0;
    WobCalcActiv = 0;
    if (hooks_.progress) hooks_.progress();
    if (hooks_.runState) hooks_.runState();
}

void Tsweepfrm2::fail(std::string text) {
    // The text stays after the stop for the caller to read; sweepStart clears it.
    failure = std::move(text);
    STOPbutClick();
}

void Tsweepfrm2::ISoundData() {
    // At most one step message is pending at a time; further notifications are dropped until it
    // has run.
    if (WobCalcActiv >= 1 || chain_->pending() > 0) return;
    chain_->post();
}

void Tsweepfrm2::onStepTimer() {
    if (!w.wobSync) {
        // The measuring time after the reference tone is over.
        const bool next = w.nextCurve && w.wobbelnAktiv;
        STOPbutClick();
        if (next && diagram_) diagram_->newcurves(1);
        return;
    }
    if (!w.wobbelnAktiv) {
        STOPbutClick();
        return;
    }
    if (scheduler_->running()) {
        // A false answer from the scheduler drops back to measuring one step after the other.
        if (!scheduler_->onTimer(plan())) leavePipeline();
        return;
    }
    // State 0 means the settling time has just ended, so the measuring time runs next. State 1
    // means the measuring time has ended; state 2 then lets notifications measure the step, and
    // waitEvents_ at 0 restarts the steadiness clock.
    if (WorkSweepStep == 0) {
        w.mtime = stepTime_ms(bounds_, aktFreq);
        startStepTimer(w.mtime);
        WorkSweepStep = 1;
    } else if (WorkSweepStep == 1) {
        WorkSweepStep = 2;
        waitEvents_ = 0;
    }
}

void Tsweepfrm2::onRefToneTimer() {
    // Counts the milliseconds the reference tone has been heard, in ticks of 100 ms; refToneWait
    // needs more than 1000, which is 11 ticks.
    asyncCount += 100;
}

bool Tsweepfrm2::fetch(int32_t frames, RecordedBlock& out) {
    if (port_ == nullptr || frames <= 0) return false;
    Tsamplemem l(frames), r(frames);
    Tsamplemem* mems[2] = {&l, &r};
    // Only the newest frames are taken, not a continuous stream; a stamp of 0 or below means
    // nothing came.
    const int64_t stamp = port_->fetchNewest(mems, 1);
    if (stamp <= 0) return false;
    out.frames = std::min(l.samples(), r.samples());
    // A block shorter than requested counts as no data.
    if (out.frames < frames) return false;
    for (int c = 0; c < 2; ++c) {
        const Tsamplemem& m = c == 0 ? l : r;
        out.ch[c].assign(m.smpoi(), m.smpoi() + out.frames);
        runFilter(inputFilters_[static_cast<size_t>(c)], out.ch[c]);
    }
    const uint32_t st = port_->status();
    // With the overload bit set, OverL holds the status's upper 16 bits, otherwise 0; points take
    // their overload flag from it.
    OverL = (st & sdapi::kStatusOverload) ? static_cast<int32_t>(st >> 16) : 0;
    scheduler_->noteInputEnd();
    return true;
}

ProbeContext Tsweepfrm2::probeContext() {
    // The context holds pointers into the engine, valid only while the engine lives and these
    // members are not replaced.
    ProbeContext ctx;
    ctx.w = &w;
    ctx.cal = cal_;
    ctx.inCor = &SinCor;
    ctx.ana = &AnadataSW;
    ctx.fft = AnaFFTdSW.get();
    return ctx;
}

UnitLabelContext Tsweepfrm2::unitContext() const {
    UnitLabelContext ctx;
    ctx.DistortionUnitInPercent = AnadataSW.DistortionUnitInPercent;
    // Always true for the sweep's unit texts.
    ctx.sweepActive = true;
    ctx.sweepMode = w.mSweepMode;
    ctx.wobphase = w.wobphase;
    ctx.sweepRefStereo = w.RefMess == mRefStereo;
    return ctx;
}

void Tsweepfrm2::unitTexts() {
    if (diagram_ == nullptr) return;
    const UnitLabelContext ctx = unitContext();
    diagram_->setUnitContext(ctx);
    diagram_->setUnit2selCurves(getUnitStr(*AnaFFTdSW, ctx), getUnitStr2(*AnaFFTdSW, ctx));
    diagram_->setYUnitText(isLinearUnit(AnaFFTdSW->fdbMode) ? "mV" : "dB");
}

tdiaset Tsweepfrm2::diagramDefaults() const {
    const UnitLabelContext ctx = unitContext();
    tdiaset ds;
    ds.splitr = 0.2; // the diagram window's own default
    ds.xlog = !w.woblin;
    ds.xmin = w.wobfrom;
    ds.xmax = w.wobto;
    ds.Einh = getUnitStr(*AnaFFTdSW, ctx);
    ds.Einhsec = getUnitStr2(*AnaFFTdSW, ctx);
    // Curve 1 carries a phase exactly when its unit differs from curve 0's.
    ds.secactive = ds.Einhsec != ds.Einh;
    if (ds.secactive) {
        ds.yminsec = w.pmin;
        ds.ymaxsec = w.pmax;
    }
    const bool impedance = w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker;
    // Impedance sweeps start at 0 .. 100 and distortion in percent at 0 .. 10; a ratio-mode
    // response gets -80 .. 20; other modes keep tdiaset's defaults.
    if (impedance) {
        ds.ymin = 0;
        ds.ymax = 100;
    } else if (w.mSweepMode == kSweepDistortion && ctx.DistortionUnitInPercent) {
        ds.ymin = 0;
        ds.ymax = 10;
    } else if (w.mSweepMode == kSweepResponse && w.RefMess != mRefStereo) {
        ds.ymin = -80; // a level ratio around 0 dB
        ds.ymax = 20;
    }
    return ds;
}

StepFit Tsweepfrm2::fitStretch(const RecordedBlock& d, size_t off, int32_t len, double f) {
    StepFit fit = fitStep({d.ch[0].data() + off, d.ch[1].data() + off}, len, f, inputRate_);
    // The unfiltered peak, which failNoTone uses to tell silence from another signal.
    lastPeak_ = std::max(fit.peak[0], fit.peak[1]);
    if (!w.TrackFilter) return fit;
    // The tracking filter: the block's active stages at the input rate, the first centred on the
    // step. It starts in the steady state of the fitted sine, so that only what the sine leaves
    // (noise, hum, another tone) goes through its start-up: the filtered stretch is H times the
    // sine plus the filtered remainder. (Starting it earlier, on what precedes the stretch,
    // would let the end of the previous tone ring into the stretch.) The sines are then fitted
    // again and divided by H. The noise, peaks and harmonics stay the recording's own: the
    // band-pass would make the noise look smaller than the fit's error.
    const tFilterBlock& tb = *w.TrackFilterBlock;
    std::vector<TIIRObj> stages;
    std::complex<double> h{1.0, 0.0};
    for (size_t i = 0; i < tb.aEq.size(); ++i) {
        const TIIRObj& src = tb.aEq[i];
        if (!src.isActive()) continue;
        TIIRObj t(inputRate_);
        // Stage 0 of the block is tuned to f; the other stages keep their own frequencies.
        t.SetParam(src.Typ(), src.Grad(), i == 0 ? f : src.Freq(), src.Gain(), src.Q(), src.Amax(),
                   src.Att(), src.FilterChar());
        const TComplex r = t.Hz_Complex(f);
        // h is the product of the stages' responses at f: the cascade's gain and phase for the
        // tone.
        h *= std::complex<double>(r.Re, r.Im);
        stages.push_back(t);
    }
    // With no active stage, or with a response at f of 1e-6 or less, the unfiltered fit is
    // returned.
    if (stages.empty() || !(std::abs(h) > 1e-6)) return fit;
    const double wr = 2 * std::numbers::pi * f / inputRate_;
    std::array<std::vector<double>, 2> y;
    for (size_t c = 0; c < 2; ++c) {
        const double* x = d.ch[c].data() + off;
        // The fit's DC, for the remainder.
        const std::complex<double> a = fit.amp[c];
        double dc = 0;
        for (int32_t i = 0; i < len; ++i)
            dc += x[i] - (a * std::polar(1.0, wr * i)).real();
        dc /= std::max(1, len);
        y[c].resize(static_cast<size_t>(len));
        for (int32_t i = 0; i < len; ++i)
            y[c][static_cast<size_t>(i)] = x[i] - dc - (a * std::polar(1.0, wr * i)).real();
        // The stages run in turn over the whole remainder, each cleared first, so they form a
        // cascade that starts at rest.
        for (TIIRObj& t : stages) {
            t.ClearData();
            t.filterBlock(y[c].data(), len);
        }
        // The sine added back is the fitted one as the cascade passes it in its steady state.
        const std::complex<double> ha = h * a;
        for (int32_t i = 0; i < len; ++i)
            y[c][static_cast<size_t>(i)] += (ha * std::polar(1.0, wr * i)).real();
    }
    const StepFit g = fitStep({y[0].data(), y[1].data()}, len, f, inputRate_);
    for (size_t c = 0; c < 2; ++c) {
        // Dividing by h removes the cascade's gain and phase at f, so the amplitudes compare with
        // those of an unfiltered fit.
        fit.amp[c] = g.amp[c] / h;
        fit.half1[c] = g.half1[c] / h;
        fit.half2[c] = g.half2[c] / h;
    }
    return fit;
}

void Tsweepfrm2::measurePoint(int32_t k, const RecordedBlock& d, size_t off, int32_t len, double f,
                              const StepFit& fit, uint32_t flags) {
    aktFreq = f;
    // The levels shown while sweeping are the fitted magnitudes.
    aktLevL = std::abs(fit.amp[0]);
    aktLevR = std::abs(fit.amp[1]);
    StepRecording r;
    r.ch = {d.ch[0].data() + off, d.ch[1].data() + off};
    r.frames = len;
    r.f = f;
    r.rate = inputRate_;
    r.amp = fit.amp;
    r.ampError = {fit.amplitudeError(0), fit.amplitudeError(1)};
    const ProbeContext ctx = probeContext();
    const std::array<double, 2> values = probe_->measure(r, ctx);
    // The diagram's time panel shows the recording the point was measured from.
    for (size_t c = 0; c < 2; ++c)
        lastTime_[c].assign(r.ch[c], r.ch[c] + len);
    // The stretch's own flags come first, then the probe's; the overload comes from OverL of the
    // last fetch.
    flags |= fit.flags(OverL != 0, probe_->distortionIsObject());
    const uint32_t own = probe_->flags(r, ctx);
    // A channel without the tone is the finding itself (a short, a silent reference), not noise.
    if (own & (kPointShort | kPointUndefined)) flags &= ~uint32_t{kPointNoisy};
    flags |= own;
    storePoint(k, f, values, flags);
}

void Tsweepfrm2::failNoTone() {
    std::string device;
    if (const TrecISample* in = port_ ? port_->inputRequest() : nullptr) {
        // The library's text, terminated within its capacity (or cut there).
        const std::u16string_view name(in->wfs.sDevName, kDeviceNameCapacity);
        // Without a terminator, find returns npos and the whole capacity is taken.
        device = utf16ToUtf8(name.substr(0, name.find(u'\0')));
    }
    const std::string where = device.empty() ? "the input" : "input device \"" + device + "\"";
    // Silence points at the wiring or the device choice; a signal without the tone at the
    // routing of the channels or a generator playing elsewhere.
    const std::string cause =
        lastPeak_ < 1e-6
            ? "the input is silent: is the output wired to it, and are the right devices chosen?"
            : "the input hears something else: is the output routed to this input, and does the "
              "generator play on the chosen output device?";
    // The step's slot is forgotten, so the failed step leaves no point.
    points_.forget(w.wobisSteps);
    fail("no " + formatGeneral(w.wobisfreq) + " Hz tone reached " + where + " in " +
         std::to_string(kSteadyTimeout_ms + w.mtime) + " ms; " + cause);
}

void Tsweepfrm2::measureSyncStep() {
    const double f = w.wobisfreq;
    RecordedBlock d;
    // The probe sets the frame count from frequency, measuring time and rate, and fetch needs at
    // least that many.
    const int32_t frames = probe_->stepFrames(f, w.mtime, inputRate_);
    if (fetch(frames, d)) {
        StepFit fit = fitStretch(d, 0, frames, f);
        if (fit.toneSeen()) {
            if (!probe_->comparesHalves() || fit.halvesAgree()) {
                // prevFit_ is reset when each step's wait begins, so the first block can never be
                // steady: at least two successive blocks must agree.
                const bool steady = prevFit_ && fit.agrees(*prevFit_);
                prevFit_ = fit;
                if (steady) {
                    // Only the first step passes its amplitudes, and the mean of the stronger
                    // channel over the whole block, to the scheduler for its loop-delay search.
                    if (w.wobisSteps == 0) {
                        const std::vector<double>& x = d.ch[fit.strong];
                        double dc = 0;
                        for (int32_t i = 0; i < d.frames; ++i)
                            dc += x[static_cast<size_t>(i)];
                        scheduler_->noteFirstStep(fit.amp, dc / std::max(1, d.frames));
                    }
                    waitEvents_ = 0;
                    measurePoint(w.wobisSteps, d, 0, frames, f, fit, 0);
                    afterStep(true);
                    return;
                }
            }
            // A stretch where the tone is seen but not settled is kept as the fallback point.
            lastSeen_ = SeenStretch{std::move(d), fit};
        }
    }
    // Counts every block that gives no point.
    ++unsettledBlocks;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - waitStart_)
                            .count();
    if (waited <= kSteadyTimeout_ms + w.mtime) return; // the next data block is tried
    waitEvents_ = 0;
    if (!lastSeen_) {
        failNoTone();
        return;
    }
    // The tone came but never held steady: the point is taken from its last stretch, flagged.
    SeenStretch seen = std::move(*lastSeen_);
    lastSeen_.reset();
    // Takes the last `frames` samples of the block, the latest stretch; fetch ensures at least
    // that many. Example: a block of 4800 frames and a stretch of 4096 give offset 704.
    const size_t off = static_cast<size_t>(seen.block.frames - frames);
    measurePoint(w.wobisSteps, seen.block, off, frames, f, seen.fit, kPointUnsettled);
    afterStep(true);
}

void Tsweepfrm2::measureExternal() {
    RecordedBlock d;
    double f = 0;
    std::array<double, 2> values{NoValue_dB, NoValue_dB};
    // Half an asynchronous block is fetched each time.
    if (fetch(kAsyncBlockSamples / 2, d)) {
        const ExternalTone t = external_.detect(
            {d.ch[0].data(), d.ch[1].data()}, d.frames, inputRate_, w, AnaFFTdSW->fdbMode,
            cal_ ? *cal_ : CalibrationValues{}, SinCor, w.waitOn1kHz && wait1kHzStep == 5);
        f = t.f;
        if (f > 0) {
            aktLevL = t.level[0];
            aktLevR = t.level[1];
            values = t.values;
        }
        if (w.waitOn1kHz) {
            const int32_t before = wait1kHzStep;
            refToneWait(f);
            // While the reference tone is awaited (state below 5) nothing is stored; from state 5
            // on, referenceWaitFrequency decides the frequency.
            f = before < 5 ? 0 : referenceWaitFrequency(f, before);
        }
        if (f > 0) {
            aktFreq = f;
            // External points carry only the overload flag.
            aktFlags = OverL != 0 ? uint32_t{kPointOverload} : 0u;
            points_.append(f, values, aktFlags);
        }
    }
    waitEvents_ = 0;
    if (f > 0) {
        if (hooks_.point) hooks_.point(f, values[0], values[1]);
        if (diagram_)
            diagram_->setMarker(f, values[0], f, values[1], true,
                                w.RefMess == mRefStereo || w.wobphase);
    }
    // afterStep gets `measured` only when a frequency was stored, so only then does the step count
    // grow.
    afterStep(f > 0);
}

void Tsweepfrm2::refToneWait(double f) {
    switch (wait1kHzStep) {
    // The step timer stays off while waiting, so the measuring time cannot run out before the
    // reference arrives.
    case 0:
        stepTimer_->stop();
        // A tone within 15 Hz of p1_1khz counts as the reference: with 1000 Hz there, 990 Hz
        // counts and 980 Hz does not.
        if (f > 0 && std::abs(f - w.p1_1khz) <= 15) {
            if (!refToneTimer_->isActive()) refToneTimer_->start();
            if (asyncCount > 1000) wait1kHzStep = 2;
        } else {
            asyncCount = 0;
            refToneTimer_->stop();
        }
        break;
    case 2:
        // Once the reference has been heard and then stops, its tick stops and the count resets.
        if (!(f > 0 && std::abs(f - w.p1_1khz) <= 15)) {
            refToneTimer_->stop();
            asyncCount = 0;
            wait1kHzStep = 3;
        }
        break;
    case 3:
        // One more block passes before the measuring time starts.
        wait1kHzStep = 4;
        break;
    case 4:
        // The total measuring time in ms, capped at 2e9 to fit the timer's int: 30 s gives 30000
        // ms. When it fires, onStepTimer ends the run.
        startStepTimer(static_cast<int32_t>(std::min(w.totalasyncmess_s * 1000, 2e9)));
        wait1kHzStep = 5;
        break;
    case 5:
        // The first tone after the start moves on to state 6, which nothing here changes further.
        if (f > 0) wait1kHzStep = 6;
        break;
    default:
        break;
    }
}

void Tsweepfrm2::measureStep() {
    // A call that arrives while a step is being measured returns at once.
    if (WobCalcActiv > 0) return;
    if (firstToneHeld_ && w.wobbelnAktiv) {
        RecordedBlock d;
        // 64 frames are enough to show that the recording runs; until then each notification
        // returns here.
        if (!fetch(64, d)) return;
        // The recording runs: the first tone starts, and with it the first step's time.
        firstToneHeld_ = false;
        setGenerator(w.wobfrom, true);
        startStepTimer(w.startmess_ms + w.mtime);
        return;
    }
    // Only state 2 measures; states 0 and 1 (timers running) and 3 (pause) return.
    if (!w.wobbelnAktiv || WorkSweepStep != 2) return;
    WobCalcActiv = 1;
    if (scheduler_->running()) {
        pipelineStep();
        WobCalcActiv = 0;
        return;
    }
    pauseCountDown = 0;
    if (!w.wobSync) {
        measureExternal();
        WobCalcActiv = 0;
        return;
    }
    // The first notification of a step starts its timeout clock and forgets the fits of the
    // previous step.
    if (waitEvents_ == 0) {
        waitStart_ = std::chrono::steady_clock::now();
        prevFit_.reset();
        lastSeen_.reset();
    }
    ++waitEvents_;
    measureSyncStep();
    WobCalcActiv = 0;
}

void Tsweepfrm2::storePoint(int32_t k, double f, const std::array<double, 2>& values,
                            uint32_t flags) {
    // aktFlags shows the flags of the last stored point.
    aktFlags = flags;
    points_.store(k, f, values, w.mSweepMode, flags);
    if (hooks_.point) hooks_.point(f, values[0], values[1]);
    if (diagram_)
        diagram_->setMarker(f, values[0], f, values[1], true,
                            w.RefMess == mRefStereo || w.wobphase);
}

void Tsweepfrm2::afterStep(bool measured) {
    aktStepG = w.wobisSteps;
    if (hooks_.progress) hooks_.progress();
    if (measured) handCurves();
    if (w.wobSync) {
        TrecWaveGO* go = port_ ? port_->generator() : nullptr;
        // Half the output rate is the limit, or half the input rate when the generator reports
        // none: at 48000 Hz, a step at 25000 Hz lies above 24000 Hz.
        const double outRate = go && go->wfs.Wf.Format.nSamplesPerSec > 0
                                   ? go->wfs.Wf.Format.nSamplesPerSec
                                   : inputRate_;
        // The sweep ends here only when steps remain; a last step above the limit is still stored.
        if (w.wobisfreq > outRate / 2 && w.wobisSteps + 1 < w.wobAnzSteps) {
            failure = "the sweep ended at " + std::to_string(static_cast<int64_t>(w.wobisfreq)) +
                      " Hz, above half the output rate";
            w.wobbelnAktiv = false;
        }
    }
    if (w.wobbelnAktiv) {
        if (w.wobSync) {
            ++w.wobisSteps;
            if (w.wobisSteps < w.wobAnzSteps) {
                // After the first step the steps can run ahead of the recording; where the
                // first tone began is read before the generator leaves it.
                const bool pipe =
                    !scheduler_->running() && measured && w.wobisSteps == 1 && pipelinable();
                if (pipe) scheduler_->noteFirstToneStart();
                // The loop delay is measured from the recording, and only when it is found does
                // the scheduler take over the steps.
                const bool enter = pipe && scheduler_->measureLoopDelay(plan());
                const double f = sweepStepFrequency(w, w.wobisSteps, w.wobAnzSteps);
                w.mtime = stepTime_ms(bounds_, f);
                setGenerator(f, true);
                aktFreq = w.wobisfreq = f;
                if (enter) enterPipeline();
            }
        } else if (measured) {
            // An external sweep grows its total with each measured tone, so it keeps running until
            // the step timer stops it.
            ++w.wobisSteps;
            ++w.wobAnzSteps;
        }
        w.wobbelnAktiv = w.wobisSteps < w.wobAnzSteps;
        if (hooks_.runState) hooks_.runState();
        if (!w.wobbelnAktiv) {
            // Two new curves where the mode shows a phase or a stereo reference next to the level,
            // one otherwise.
            if (w.nextCurve && diagram_)
                diagram_->newcurves(
                    (w.mSweepMode == kSweepResponse || w.mSweepMode == kSweepDistortion) &&
                            (w.wobphase || w.RefMess == mRefStereo)
                        ? 2
                        : 1);
            // A continuous sweep starts again at once; this sets wobbelnAktiv again and keeps the
            // stop below from running.
            if (w.wobconti) StartFreqOut();
        }
    }
    // Pipelined steps and pauses keep their own timing; otherwise the next step begins with its
    // settling time.
    if (w.wobSync && pauseCountDown == 0 && !scheduler_->running()) {
        int32_t settle = w.startmess_ms;
        if (w.mSweepMode == kSweepDistortion)
            settle = w.startmess_ms = ermiTHDStartmess(w.wobisfreq, inputRate_).settle_ms;
        WorkSweepStep = 0;
        w.wobCCready = false;
        if (w.wobbelnAktiv) startStepTimer(settle);
    }
    if (!w.wobbelnAktiv) {
        WobCalcActiv = 0;
        STOPbutClick();
        aktFreq = 0;
        if (diagram_) diagram_->setMarkerOn(false, false);
    }
}

bool Tsweepfrm2::pipelinable() const {
    if (!w.wobSync || port_ == nullptr || pauseCountDown != 0) return false;
    if (!probe_->pipelinable()) return false;
    // Output frames map to input frames only at one rate.
    const TrecWaveGO* go = port_->generator();
    if (go == nullptr || go->wfs.Wf.Format.nSamplesPerSec != inputRate_) return false;
    // A library that knows positions reports where the last block ended.
    return port_->getFuturePara(3) > 0;
}

void Tsweepfrm2::enterPipeline() {
    WorkSweepStep = 2;
    // The scheduler starts at the current step and frequency, which afterStep has just set.
    scheduler_->enter(plan(), w.wobisSteps, w.wobisfreq);
}

void Tsweepfrm2::leavePipeline() {
    ++pipelineFallbacks;
    // leave returns the first step not yet measured.
    const int32_t k = scheduler_->leave();
    // From the first step not measured on, one step after the other as without positions.
    w.wobisSteps = k;
    const double f = sweepStepFrequency(w, k, w.wobAnzSteps);
    w.mtime = stepTime_ms(bounds_, f);
    setGenerator(f, true);
    aktFreq = w.wobisfreq = f;
    WorkSweepStep = 0;
    waitEvents_ = 0;
    // The step restarts with its settling time and then the measuring time, as in state 0.
    startStepTimer(w.startmess_ms);
}

void Tsweepfrm2::pipelineStep() {
    // Every stretch the recording already holds is measured in one call; Wait ends the call until
    // the next notification.
    while (w.wobbelnAktiv && scheduler_->running()) {
        StepScheduler::Stretch s;
        const StepScheduler::Next next = scheduler_->nextStretch(plan(), s);
        if (next == StepScheduler::Next::Lost) {
            leavePipeline();
            return;
        }
        if (next == StepScheduler::Next::Wait) return;
        const StepFit fit = fitStretch(s.block, s.off, s.len, s.f);
        // A stretch without the tone, or with halves that disagree, leaves the pipeline instead of
        // waiting, and it counts as unsettled.
        if (!fit.toneSeen() || (probe_->comparesHalves() && !fit.halvesAgree())) {
            ++unsettledBlocks;
            leavePipeline();
            return;
        }
        scheduler_->stretchDone();
        // Set before measurePoint, so that afterStep on the last step counts it and ends the
        // sweep.
        w.wobisSteps = s.k;
        measurePoint(s.k, s.block, s.off, s.len, s.f, fit, 0);
        ++pipelinedSteps;
        // afterStep raises wobisSteps to wobAnzSteps, which ends the sweep.
        if (s.k + 1 >= w.wobAnzSteps) {
            // The last step ends the sweep as a step measured on its own would.
            scheduler_->stop();
            afterStep(true);
            return;
        }
        aktStepG = s.k;
        if (hooks_.progress) hooks_.progress();
        handCurves();
        TrecWaveGO* go = port_->generator();
        const double outRate = go && go->wfs.Wf.Format.nSamplesPerSec > 0
                                   ? go->wfs.Wf.Format.nSamplesPerSec
                                   : inputRate_;
        // Checked on the step just measured: its point is kept, and the sweep ends with the same
        // text as in afterStep.
        if (s.f > outRate / 2) {
            failure = "the sweep ended at " + std::to_string(static_cast<int64_t>(s.f)) +
                      " Hz, above half the output rate";
            scheduler_->stop();
            w.wobbelnAktiv = false;
            if (hooks_.runState) hooks_.runState();
            WobCalcActiv = 0;
            STOPbutClick();
            aktFreq = 0;
            if (diagram_) diagram_->setMarkerOn(false, false);
            return;
        }
        // The next step the scheduler is expected to deliver.
        w.wobisSteps = s.k + 1;
    }
}

void Tsweepfrm2::StartFreqOut() {
    // A restart leaves any pipeline and counts the steps afresh; synchronous points stay and are
    // overwritten.
    scheduler_->stop();
    w.wobAnzSteps = w.wobSync ? w.wobSyncSteps : 1;
    w.wobbelnAktiv = true;
    w.wobisSteps = 0;
    w.wobisfreq = w.wobfrom;
    if (!w.wobSync) points_.clear(0);
    if (w.pause_s > 0) {
        // Frequency 0 silences the output during the pause while keeping its levels.
        setGenerator(0, false);
        pauseCountDown = static_cast<float>(w.pause_s);
        WorkSweepStep = 3; // pausing: no step is measured until the pause timer ends it
        stepTimer_->stop();
        pauseTimer_->start();
        return;
    }
    setGenerator(w.wobfrom, true);
    aktFreq = w.wobfrom;
    w.mtime = stepTime_ms(bounds_, aktFreq);
    // A synchronous restart relies on afterStep's settling timer to reach state 2.
    if (!w.wobSync) WorkSweepStep = 2;
}

std::vector<SweepPoint> Tsweepfrm2::measuredPoints() const {
    // A synchronous sweep gives the points up to the current step; an external sweep gives all
    // stored points.
    return points_.points(w.wobSync ? w.wobisSteps + 1 : points_.size());
}

std::unique_ptr<TGdata> Tsweepfrm2::curves() const {
    if (!Gdata) return nullptr;
    auto g = points_.curves(*Gdata, w, w.wobSync ? w.wobisSteps + 1 : points_.size(), inputRate_);
    const size_t n = std::min(g->asdZ.size(), lastTime_.size());
    // asdZz mirrors asdZ as plain pointers; each pointer is taken before ownership moves, which
    // leaves the address unchanged.
    g->asdZz.resize(g->asdZ.size(), nullptr);
    for (size_t c = 0; c < n; ++c) {
        if (lastTime_[c].empty()) continue;
        auto m = std::make_unique<Tsamplemem>(static_cast<int32_t>(lastTime_[c].size()));
        std::copy(lastTime_[c].begin(), lastTime_[c].end(), m->smpoi());
        g->asdZz[c] = m.get();
        g->asdZ[c] = std::move(m);
    }
    return g;
}

void Tsweepfrm2::handCurves() {
    showFlags();
    if (!hooks_.handOver) return;
    // Curves go out only when a handOver hook is set, and the impedance axis then follows them.
    if (auto g = curves()) hooks_.handOver(std::move(g));
    fitImpedanceAxis();
}

void Tsweepfrm2::fitImpedanceAxis() {
    if (diagram_ == nullptr) return;
    if (w.mSweepMode != kSweepImpedance && w.mSweepMode != kSweepSpeaker) return;
    // The diagram gets NaN bounds when automatic range is off.
    AxisRange r{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    if (w.ZAutoRange) {
        std::vector<double> z;
        for (const SweepPoint& p : measuredPoints())
            z.push_back(p.v[0]);
        r = impedanceAxis(z, w.ZLogAxis);
    }
    diagram_->setCurveAxis(0, r.lo, r.hi, w.ZLogAxis);
}

std::vector<std::string> Tsweepfrm2::flagLines() const {
    std::vector<std::string> lines;
    int32_t more = 0;
    for (const SweepPoint& p : measuredPoints()) {
        if (p.flags == 0) continue;
        // The heading counts in lines.size(), so the heading and at most kFlagLines points are
        // listed; later flagged points are only counted.
        if (lines.size() > kFlagLines) {
            ++more;
            continue;
        }
        std::string names;
        for (const std::string& n : pointFlagNames(p.flags))
            names += (names.empty() ? "" : ", ") + n;
        if (lines.empty()) lines.emplace_back("doubtful points:");
        // A point at 1000 Hz with flags 3 reads "1000.00 Hz: overload, noisy".
        lines.push_back(formatReal("%1.2f", p.f) + " Hz: " + names);
    }
    if (more > 0) lines.push_back("and " + std::to_string(more) + " more");
    return lines;
}

void Tsweepfrm2::showFlags() {
    if (diagram_ == nullptr) return;
    std::vector<std::string> lines = flagLines();
    // The diagram's result lines belong to the sweep only while it has something to say.
    if (lines.empty() && !flagsShown_) return;
    flagsShown_ = !lines.empty();
    diagram_->setLcomment(lines, AnadataSW.iResultTextSize);
}

} // namespace tonalyx
