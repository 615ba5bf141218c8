#include "measure/sweep/sweep_engine.h"

#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/block_averager.h"
#include "measure/core/sinks.h"
#include "measure/core/step_chain.h"
#include "soundservice/shared_fields.h"
#include "soundservice/varnel_api.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tonalyx {

namespace {

// A block is taken as the step's tone when the least-squares sine at the step frequency leaves
// less than this RMS (re its amplitude) on the stronger channel: a block still holding the
// previous frequency leaves about 1, one with a tenth of it about 0.1 (and a level error of
// several hundredths of a dB), harmonics and noise of the device under test their ratio.
// Response and impedance take 5 % (-26 dB of distortion and noise); a distortion sweep must
// pass its object of measurement, up to 30 %.
constexpr double kSteadyResidual = 0.05;
constexpr double kSteadyResidualThd = 0.3;
// The tone has settled when two successive steady blocks agree this closely (relative to the
// stronger channel): a block that still holds a trace of the previous frequency differs from the
// next one by about that trace.
constexpr double kSettledAgreement = 2e-4;
// An external tone must be cleaner: a block straddling two tones of a sequence is skipped.
constexpr double kAsyncResidual = 0.02;
// A step that stays unsteady this long (beyond its own recording time) ends the sweep with a
// message rather than a wrong point.
constexpr int64_t kSteadyTimeout_ms = 3000;

double deg(double rad) {
    return rad * 180.0 / std::numbers::pi;
}

// The library reports positions as their low 31 bits: the value nearest to `prev` with them.
int64_t unwrap31(int64_t prev, int32_t v) {
    constexpr int64_t kSpan = int64_t(1) << 31;
    int64_t d = (int64_t(v) - (prev & (kSpan - 1))) & (kSpan - 1);
    if (d >= kSpan / 2) d -= kSpan;
    return prev + d;
}

// The sine at f in both channels x[0], x[1] of a stretch of n samples, when the stretch holds it
// steadily: the fit leaves less than `maxResidual` on the stronger channel, and the stretch's two
// halves give the same sine on both channels (within kSettledAgreement of the stronger
// amplitude; a stretch reaching one sample into another tone differs by about 2/n).
bool steadySine(const std::array<const double*, 2>& x, int32_t n, double f, double rate,
                double maxResidual, std::array<std::complex<double>, 2>& a) {
    const int32_t h = n / 2;
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * f / rate * h);
    std::array<std::complex<double>, 2> a1{}, a2{};
    std::array<double, 2> res{1, 1};
    for (size_t c = 0; c < 2; ++c) {
        a[c] = sineAmplitude(x[c], n, f, rate, &res[c]);
        a1[c] = sineAmplitude(x[c], h, f, rate);
        a2[c] = sineAmplitude(x[c] + h, n - h, f, rate) * turn;
    }
    const size_t strong = std::abs(a[1]) > std::abs(a[0]) ? 1 : 0;
    const double tol = kSettledAgreement * std::abs(a[strong]);
    return res[strong] < maxResidual && std::abs(a1[0] - a2[0]) <= tol &&
           std::abs(a1[1] - a2[1]) <= tol;
}

void runFilter(tFilterBlock* block, std::vector<double>& x) {
    if (block == nullptr || !block->anyApplied()) return;
    tFilterBlock f(*block); // the controller's block keeps its own state
    f.clearFilters();
    for (double& v : x)
        v = f.newCycle(v);
}

} // namespace

Tsweepfrm2::Tsweepfrm2(SoundPort* port, DiagramSink* diagram, const CalibrationValues* cal,
                       std::array<tFilterBlock*, 2> inputFilters, Hooks hooks)
    : port_(port), diagram_(diagram), cal_(cal), inputFilters_(inputFilters),
      hooks_(std::move(hooks)), AnaFFTdSW(std::make_unique<cFFTdat>()),
      Wobsdx(std::make_unique<Tsamplemem>()), stepTimer_(std::make_unique<QTimer>()),
      refToneTimer_(std::make_unique<QTimer>()), pauseTimer_(std::make_unique<QTimer>()),
      chain_(std::make_unique<StepChain>(kMsgSweepStep, [this](int32_t) { measureStep(); })) {
    for (auto& m : Wobsdata)
        m = std::make_unique<Tsamplemem>();
    stepTimer_->setSingleShot(true);
    stepTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(stepTimer_.get(), &QTimer::timeout, stepTimer_.get(),
                     [this] { onStepTimer(); });
    refToneTimer_->setInterval(100);
    QObject::connect(refToneTimer_.get(), &QTimer::timeout, refToneTimer_.get(),
                     [this] { onRefToneTimer(); });
    pauseTimer_->setInterval(100);
    QObject::connect(pauseTimer_.get(), &QTimer::timeout, pauseTimer_.get(), [this] {
        pauseCountDown = std::max(0.0f, pauseCountDown - 0.1f);
        if (hooks_.progress) hooks_.progress();
        if (pauseCountDown > 0.05f) return;
        pauseTimer_->stop();
        pauseCountDown = 0;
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
    WobCalcActiv = 0;
    SinCor = iCor;
    SoutCor = oCor;
    SinCor.setapplDir(1);
    SoutCor.setapplDir(1);
    w.mSweepMode = mode;
    w.wobAktiv = true;
    wait1kHzStep = 0;
    // Entering a sweep mode always switches the tracking filter on.
    w.TrackFilter = true;
    inputRate_ = port_ && port_->inputRate() > 0 ? port_->inputRate() : 48000.0;
    AnaFFTdSW = std::make_unique<cFFTdat>(fft);
    AnaFFTdSW->FFTwin = 8;
    AnaFFTdSW->SamplesFFT = 4096;
    AnadataSW.copyfrom(ana);
    bounds_ = calcMinMaxTime(mode, AnaFFTdSW->SamplesFFT, inputRate_);
    stepTimer_->stop();
    if (TrecWaveGO* go = port_ ? port_->generator() : nullptr) {
        Merkfreq = go->GenFreqR;
        MerkMode = go->modeR;
        go->modeL = go->modeR = kSignalSine;
    }
    if (TrecISample* in = port_ ? port_->inputRequest() : nullptr) in->Mode = 1;
    int32_t ic = 2, oc = 2;
    if (port_ && port_->channelCounts(ic, oc)) SetChannels(ic, oc);
    Gdata = std::make_unique<TGdata>(*AnaFFTdSW);
    clearPoints(51);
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
    clearPoints(0);
    w.wobbelnAktiv = false;
    w.open = false;
    w.wobAktiv = false;
    WobCalcActiv = 0;
}

bool Tsweepfrm2::setWobdat(const Twobdat& nw) {
    if (w.wobbelnAktiv) return false;
    const bool aktiv = w.wobAktiv, open = w.open;
    const int32_t mode = w.mSweepMode;
    w = nw;
    w.wobAktiv = aktiv;
    w.open = open;
    w.wobbelnAktiv = false;
    // The engine's mode is the measuring mode it was entered with.
    if (w.wobAktiv) w.mSweepMode = mode;
    if (w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker) w.wobSync = true;
    if (w.mSweepMode == kSweepDistortion) w.RefMess = mRefStereo;
    change = true;
    return true;
}

void Tsweepfrm2::resetPoints() {
    if (w.wobbelnAktiv) return;
    clearPoints(w.wobSync ? std::max(1, w.wobSyncSteps) : 0);
    w.wobisSteps = 0;
    aktStepG = 0;
    change = true;
    unitTexts();
    if (hooks_.progress) hooks_.progress();
}

void Tsweepfrm2::SetChannels(int32_t iCha, int32_t oCha) {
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

void Tsweepfrm2::clearPoints(int32_t n) {
    Wobsdx = std::make_unique<Tsamplemem>(std::max(0, n));
    for (auto& m : Wobsdata) {
        m = std::make_unique<Tsamplemem>(std::max(0, n));
        m->fillComplete(NoValue_dB);
    }
}

void Tsweepfrm2::setGenerator(double f, bool levels) {
    TrecWaveGO* go = port_ ? port_->generator() : nullptr;
    if (go == nullptr) return;
    // The output's worker reads the record while it plays: field by field, as shared words.
    if (levels) {
        storeShared(go->voldB_L, SoutCor.corri(w.pegdigL, f, 0));
        storeShared(go->voldB_R, SoutCor.corri(w.pegdigR, f, 0));
    }
    storeShared(go->modeL, int32_t{kSignalSine});
    storeShared(go->modeR, int32_t{kSignalSine});
    storeShared(go->GenFreqL, f);
    storeShared(go->GenFreqR, f);
}

void Tsweepfrm2::startStepTimer(int32_t ms) {
    stepTimer_->start(std::max(1, ms));
}

void Tsweepfrm2::sweepStart() {
    if (w.wobbelnAktiv) {
        stepTimer_->stop();
        return;
    }
    WobCalcActiv = 1;
    failure.clear();
    unsettledBlocks = 0;
    pipelinedSteps = 0;
    pipelineFallbacks = 0;
    pipelined_ = false;
    loopFrames_.reset();
    played_.clear();
    toneStart_ = 0;
    inEnd_ = 0;
    highDetections_ = 0;
    inputRate_ = port_ && port_->inputRate() > 0 ? port_->inputRate() : inputRate_;
    bounds_ = calcMinMaxTime(w.mSweepMode, AnaFFTdSW->SamplesFFT, inputRate_);
    if (w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker) w.wobSync = true;
    if (w.mSweepMode == kSweepDistortion) w.RefMess = mRefStereo;
    w.wobAnzSteps = std::max(1, w.wobSyncSteps);
    change = !(Wobsdx->samples() == w.wobAnzSteps && w.wobSync && w.mSweepMode != kSweepDistortion);
    if (w.wobSync) {
        aktFreq = w.wobisfreq = w.wobfrom;
    } else {
        w.wobAnzSteps = 1;
    }
    if (change || !w.wobSync) clearPoints(w.wobSync ? w.wobAnzSteps : 0);
    w.wobisSteps = 0;
    if (TrecWaveGO* go = port_ ? port_->generator() : nullptr) {
        startGenerator_ = *go;
        go->ToneDura_ms = -1;
    }
    setGenerator(w.wobfrom, true);
    // The first tone waits for the recording to run, so that the recording hears it arrive:
    // that gives the loop delay, which lets the later steps run ahead (see pipelineStep).
    firstToneHeld_ = w.wobSync && port_ != nullptr;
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
    ring = std::max(ring, 2 * kAsyncBlockSamples);
    // The loop delay is found in the recording from its start to the first measured step.
    if (w.wobSync && w.mSweepMode != kSweepDistortion)
        ring = std::max(ring, stepSamples(inputRate_, 3000 + std::max(0, w.startmess_ms) +
                                                          stepTime_ms(bounds_, w.wobfrom)));
    ringFrames_ = ring / 2;
    if (port_) {
        port_->setFuturePara(2, static_cast<uint32_t>(2 * ring));
        port_->startOutput(w.wobSync);
        const int32_t r = port_->startInput(true);
        if ((r & 9) != 1) {
            WobCalcActiv = 0;
            fail("the input did not start (result " + std::to_string(r) + ")");
            return;
        }
    }
    WobCalcActiv = 0;
    if (w.wobSync) {
        if (w.mSweepMode == kSweepDistortion)
            w.startmess_ms = ermiTHDStartmess(w.wobisfreq, inputRate_).settle_ms;
        if (!firstToneHeld_) startStepTimer(w.startmess_ms + w.mtime);
    } else {
        WorkSweepStep = 2;
    }
    unitTexts();
    if (hooks_.progress) hooks_.progress();
    if (hooks_.runState) hooks_.runState();
}

void Tsweepfrm2::STOPbutClick() {
    WobCalcActiv = 1;
    stepTimer_->stop();
    refToneTimer_->stop();
    pauseTimer_->stop();
    pauseCountDown = 0;
    w.wobbelnAktiv = false;
    pipelined_ = false;
    firstToneHeld_ = false;
    played_.clear();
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
    aktStepG = w.wobisSteps;
    aktFreq = 0;
    WobCalcActiv = 0;
    if (hooks_.progress) hooks_.progress();
    if (hooks_.runState) hooks_.runState();
}

void Tsweepfrm2::fail(std::string text) {
    failure = std::move(text);
    STOPbutClick();
}

void Tsweepfrm2::ISoundData() {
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
    if (pipelined_) {
        onScheduleTimer();
        return;
    }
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
    asyncCount += 100;
}

bool Tsweepfrm2::fetch(int32_t frames, Fetched& out) {
    if (port_ == nullptr || frames <= 0) return false;
    Tsamplemem l(frames), r(frames);
    Tsamplemem* mems[2] = {&l, &r};
    const int64_t stamp = port_->fetchNewest(mems, 1);
    if (stamp <= 0) return false;
    out.frames = std::min(l.samples(), r.samples());
    if (out.frames < frames) return false;
    for (int c = 0; c < 2; ++c) {
        const Tsamplemem& m = c == 0 ? l : r;
        out.ch[c].assign(m.smpoi(), m.smpoi() + out.frames);
        runFilter(inputFilters_[static_cast<size_t>(c)], out.ch[c]);
    }
    const uint32_t st = port_->status();
    OverL = (st & sdapi::kStatusOverload) ? static_cast<int32_t>(st >> 16) : 0;
    inEnd_ = unwrap31(inEnd_, port_->getFuturePara(3));
    return true;
}

double Tsweepfrm2::chLevelOffset(int ch) const {
    const CalibrationValues c = cal_ ? *cal_ : CalibrationValues{};
    const double P = ch == 1 ? c.PreAmp_dBR : c.PreAmp_dBL;
    const double In = c.InCalVal_mV;
    // Each channel has its own microphone.
    const double mic = ch == 1 ? c.MicSens_mVpPaR : c.MicSens_mVpPaL;
    switch (AnaFFTdSW->fdbMode) {
    case dbMode_dBV:
        return P + 20 * std::log10(In / 1000);
    case dbMode_dBu:
    case dbMode_dBm:
        return P + 20 * std::log10(In / 775);
    case dbMode_dBSPL:
    case dbMode_Sone:
        return P + 20 * std::log10(In / mic / 0.00002);
    case dBMode_dB:
        return P + 20 * std::log10(In / 1000) - 3;
    case dbMode_Pa:
        return std::pow(10.0, P / 20) * In / mic;
    case dbMode_milliVolt:
        return std::pow(10.0, P / 20) * In;
    default:
        return P;
    }
}

bool Tsweepfrm2::isLinearUnitMode() const {
    return isLinearUnit(AnaFFTdSW->fdbMode);
}

UnitLabelContext Tsweepfrm2::unitContext() const {
    UnitLabelContext ctx;
    ctx.DistortionUnitInPercent = AnadataSW.DistortionUnitInPercent;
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
    diagram_->setYUnitText(isLinearUnitMode() ? "mV" : "dB");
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

bool Tsweepfrm2::settled(const std::array<std::complex<double>, 2>& amp) {
    // Successive blocks start at different phases of the tone: both channels are compared
    // after turning the stronger one to phase 0.
    const size_t s = std::abs(amp[1]) > std::abs(amp[0]) ? 1 : 0;
    const double strong = std::abs(amp[s]);
    if (!(strong > 0)) return false;
    const std::complex<double> turn = std::conj(amp[s]) / strong;
    const std::array<std::complex<double>, 2> a{amp[0] * turn, amp[1] * turn};
    const bool agree = havePrev_ && std::abs(a[0] - prevAmp_[0]) <= kSettledAgreement * strong &&
                       std::abs(a[1] - prevAmp_[1]) <= kSettledAgreement * strong;
    prevAmp_ = a;
    havePrev_ = true;
    return agree;
}

bool Tsweepfrm2::measureSync(Fetched& d, std::array<double, 2>& values) {
    const double f = w.wobisfreq;
    std::array<std::complex<double>, 2> a{};
    if (!steadySine({d.ch[0].data(), d.ch[1].data()}, d.frames, f, inputRate_, kSteadyResidual, a))
        return false;
    const int strong = std::abs(a[1]) > std::abs(a[0]) ? 1 : 0;
    if (!settled(a)) return false;
    if (w.wobisSteps == 0) {
        firstAmp_ = a;
        const std::vector<double>& x = d.ch[strong];
        firstDc_ = std::accumulate(x.begin(), x.end(), 0.0) / std::max<size_t>(1, x.size());
    }
    stepValues(a, f, values);
    return true;
}

void Tsweepfrm2::stepValues(const std::array<std::complex<double>, 2>& a, double f,
                            std::array<double, 2>& values) {
    aktFreq = f;
    aktLevL = std::abs(a[0]);
    aktLevR = std::abs(a[1]);
    if (w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker) {
        // V_Z is the voltage across the device, V the one across device and series resistor.
        const std::complex<double> vz = w.mImpMode == mImpVar1 ? a[0] : a[1];
        const std::complex<double> v = w.mImpMode == mImpVar1 ? a[1] : a[0];
        const std::complex<double> z = w.Rs * vz / (v - vz);
        values = {std::abs(z), deg(std::arg(z))};
        return;
    }
    switch (w.RefMess) {
    case mRefRight: {
        const std::complex<double> h = a[0] / a[1];
        values = {20 * std::log10(std::abs(h)), deg(std::arg(h))};
        break;
    }
    case mRefLeft: {
        const std::complex<double> h = a[1] / a[0];
        values = {20 * std::log10(std::abs(h)), deg(std::arg(h))};
        break;
    }
    default:
        for (int c = 0; c < 2; ++c) {
            const double lev = std::abs(a[static_cast<size_t>(c)]);
            double v =
                isLinearUnitMode() ? chLevelOffset(c) * lev : calcLevdB(lev) + chLevelOffset(c);
            values[static_cast<size_t>(c)] = SinCor.corri(v, f, 0);
        }
        break;
    }
}

bool Tsweepfrm2::measureThd(std::array<double, 2>& values) {
    const double f = w.wobisfreq;
    const ThdStepTiming t = ermiTHDStartmess(f, inputRate_);
    Fetched d;
    if (!fetch(t.fftLength, d)) return false;
    double res0 = 1, res1 = 1;
    const auto a0 = sineAmplitude(d.ch[0].data(), d.frames, f, inputRate_, &res0);
    const auto a1 = sineAmplitude(d.ch[1].data(), d.frames, f, inputRate_, &res1);
    const double res = std::abs(a1) > std::abs(a0) ? res1 : res0;
    if (!(res < kSteadyResidualThd)) return false;
    if (!settled({a0, a1})) return false;
    aktFreq = f;
    aktLevL = std::abs(a0);
    aktLevR = std::abs(a1);
    AnaFFTdSW->SamplesFFT = t.fftLength;
    // A copy: a sweep never changes (or saves) the program's analysis settings.
    cAnaPara ap;
    ap.copyfrom(AnadataSW);
    ap.GTfreq = 0;
    ap.bFundAuto = true;
    ap.bTHDmess = true;
    ap.fresultFundamental = static_cast<float>(f);
    ap.lsampFFTPoints = t.fftLength;
    ap.fsampFreq = inputRate_;
    // The step's fundamental always lies in the analysed band, wherever the sweep goes.
    ap.lfvon = std::min(ap.lfvon, static_cast<int32_t>(f * 0.9));
    ap.lfbis = std::max(ap.lfbis, static_cast<int32_t>(std::ceil(f * 1.1)));
    for (int c = 0; c < 2; ++c) {
        SpectrumAverager avg(t.fftLength, AnaFFTdSW->FFTwin);
        avg.add(d.ch[c].data(), 1);
        Tsamplemem spectra;
        // THD is a ratio: the spectrum's unit scale does not enter it.
        avg.spectrum(dBMode_dbFS, spectra);
        const double thd = distortionRatio(spectra, ap, nullptr);
        values[static_cast<size_t>(c)] =
            ap.DistortionUnitInPercent && thd > NoValue_dB ? std::pow(10.0, thd / 20) * 100 : thd;
    }
    return true;
}

double Tsweepfrm2::detectOnce(const std::vector<double>& ref, int32_t n, bool /*second*/) {
    const auto total = static_cast<int32_t>(ref.size());
    if (n > total) n = total;
    const double* x = ref.data() + (total - n);
    SpectrumAverager avg(n, 8);
    avg.add(x, 1);
    Tsamplemem spectra;
    avg.spectrum(dBMode_dbFS, spectra);
    cAnaPara ap;
    ap.fsampFreq = inputRate_;
    ap.lsampFFTPoints = n;
    ap.fFundlow = static_cast<float>(std::pow(10.0, w.thresholdLevel_dB / 20));
    ap.bFundAuto = true;
    ap.bTHDmess = true;
    ap.Hx = 510;
    ap.lfvon = 10;
    ap.lfbis = 96000;
    ap.GTfreq = highDetections_ > 20 && w.waitOn1kHz ? 1000 : 0;
    return findFundamental(spectra, ap, dBMode_dbFS);
}

double Tsweepfrm2::detectAsync(const Fetched& d, std::array<double, 2>& values) {
    std::vector<double> ref(static_cast<size_t>(d.frames));
    for (int32_t i = 0; i < d.frames; ++i) {
        const auto k = static_cast<size_t>(i);
        ref[k] = w.RefMess == mRefRight  ? d.ch[1][k]
                 : w.RefMess == mRefLeft ? d.ch[0][k]
                                         : d.ch[0][k] + d.ch[1][k];
    }
    const double first = detectOnce(ref, 1024, false);
    if (!(first > 0)) return 0;
    int32_t n = 1024;
    if (first < 200)
        n = 16384;
    else if (first < 600)
        n = 8192;
    else if (first < 4000)
        n = 4096;
    else if (first < 10000)
        n = 2048;
    double coarse = first < 96000 ? detectOnce(ref, n, true) : first;
    if (!(coarse > 0)) return 0;
    // The bin frequency is refined to the tone's own frequency over the same stretch, and the
    // stretch must hold that one steady tone (a block across a change of tone is skipped).
    n = std::min(std::max(n, 4096), d.frames);
    const double* rx = ref.data() + (d.frames - n);
    double f = refineToneFrequency(rx, n, coarse, inputRate_);
    if (!(f > 0)) return 0;
    // Seven significant digits (well within the estimate's accuracy on a steady tone): repeated
    // detections of one tone become one point of the curve.
    const double scale = std::pow(10.0, 6 - std::floor(std::log10(f)));
    f = std::nearbyint(f * scale) / scale;
    double res = 1;
    sineAmplitude(rx, n, f, inputRate_, &res);
    if (!(res < kAsyncResidual)) return 0;
    if (f > 3000) ++highDetections_;
    std::array<double, 2> lev{};
    for (int c = 0; c < 2; ++c)
        lev[static_cast<size_t>(c)] =
            std::abs(sineAmplitude(d.ch[c].data() + (d.frames - n), n, f, inputRate_));
    aktLevL = lev[0];
    aktLevR = lev[1];
    switch (w.RefMess) {
    case mRefRight:
        values = {20 * std::log10(lev[0] / lev[1]), 0};
        break;
    case mRefLeft:
        values = {20 * std::log10(lev[1] / lev[0]), 0};
        break;
    default:
        for (int c = 0; c < 2; ++c) {
            const double l = lev[static_cast<size_t>(c)];
            values[static_cast<size_t>(c)] =
                isLinearUnitMode() ? chLevelOffset(c) * l : calcLevdB(l) + chLevelOffset(c);
        }
        break;
    }
    return f;
}

void Tsweepfrm2::refToneWait(double f) {
    switch (wait1kHzStep) {
    case 0:
        stepTimer_->stop();
        if (f > 0 && std::abs(f - w.p1_1khz) <= 15) {
            if (!refToneTimer_->isActive()) refToneTimer_->start();
            if (asyncCount > 1000) wait1kHzStep = 2;
        } else {
            asyncCount = 0;
            refToneTimer_->stop();
        }
        break;
    case 2:
        if (!(f > 0 && std::abs(f - w.p1_1khz) <= 15)) {
            refToneTimer_->stop();
            asyncCount = 0;
            wait1kHzStep = 3;
        }
        break;
    case 3:
        wait1kHzStep = 4;
        break;
    case 4:
        startStepTimer(static_cast<int32_t>(std::min(w.totalasyncmess_s * 1000, 2e9)));
        wait1kHzStep = 5;
        break;
    case 5:
        if (f > 0) wait1kHzStep = 6;
        break;
    default:
        break;
    }
}

void Tsweepfrm2::measureStep() {
    if (WobCalcActiv > 0) return;
    if (firstToneHeld_ && w.wobbelnAktiv) {
        Fetched d;
        if (!fetch(64, d)) return;
        // The recording runs: the first tone starts, and with it the first step's time.
        firstToneHeld_ = false;
        setGenerator(w.wobfrom, true);
        startStepTimer(w.startmess_ms + w.mtime);
        return;
    }
    if (!w.wobbelnAktiv || WorkSweepStep != 2) return;
    if (pipelined_) {
        WobCalcActiv = 1;
        pipelineStep();
        WobCalcActiv = 0;
        return;
    }
    WobCalcActiv = 1;
    pauseCountDown = 0;
    if (waitEvents_ == 0) {
        waitStart_ = std::chrono::steady_clock::now();
        havePrev_ = false;
    }
    ++waitEvents_;
    std::array<double, 2> values{NoValue_dB, NoValue_dB};
    bool measured = false;
    double f = 0;
    if (!w.wobSync) {
        Fetched d;
        if (fetch(kAsyncBlockSamples / 2, d)) {
            f = detectAsync(d, values);
            if (w.waitOn1kHz) {
                const int32_t before = wait1kHzStep;
                refToneWait(f);
                if (before < 5) f = 0;
                if (f > 0 && f < 20) f = 20;
            }
            measured = f > 0;
            if (measured) {
                aktFreq = f;
                const auto n = static_cast<int32_t>(Wobsdx->samples());
                Wobsdx->setSamples(n + 1);
                Wobsdx->setsmAr(n, f);
                for (int c = 0; c < 2; ++c) {
                    Tsamplemem& m = *Wobsdata[static_cast<size_t>(c)];
                    m.setSamples(n + 1);
                    m.setsmAr(n, values[static_cast<size_t>(c)]);
                }
            }
        }
        waitEvents_ = 0;
    } else {
        if (w.mSweepMode == kSweepDistortion) {
            measured = measureThd(values);
        } else {
            Fetched d;
            measured = fetch(stepSamples(inputRate_, w.mtime) / 2, d) && measureSync(d, values);
        }
        if (!measured) {
            ++unsettledBlocks;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - waitStart_)
                                    .count();
            if (waited > kSteadyTimeout_ms + w.mtime) {
                WobCalcActiv = 0;
                fail("no steady " + std::to_string(static_cast<int64_t>(w.wobisfreq)) +
                     " Hz tone reached the input in " +
                     std::to_string(kSteadyTimeout_ms + w.mtime) + " ms");
                return;
            }
            WobCalcActiv = 0;
            return; // the next data block is tried
        }
        waitEvents_ = 0;
        f = w.wobisfreq;
        storePoint(w.wobisSteps, f, values);
    }
    if (!w.wobSync && measured) {
        if (hooks_.point) hooks_.point(f, values[0], values[1]);
        if (diagram_)
            diagram_->setMarker(f, values[0], f, values[1], true,
                                w.RefMess == mRefStereo || w.wobphase);
    }
    afterStep(measured);
    WobCalcActiv = 0;
}

void Tsweepfrm2::storePoint(int32_t k, double f, const std::array<double, 2>& values) {
    if (k >= 0 && k < Wobsdx->samples()) {
        const bool same = k > 0 && Wobsdx->getsmAr(k - 1) == f;
        if (!same || w.mSweepMode == kSweepResponse || w.mSweepMode == kSweepDistortion)
            Wobsdx->setsmAr(k, f);
        for (int c = 0; c < 2; ++c)
            Wobsdata[static_cast<size_t>(c)]->setsmAr(k, values[static_cast<size_t>(c)]);
    }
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
        const double outRate = go && go->wfs.Wf.Format.nSamplesPerSec > 0
                                   ? go->wfs.Wf.Format.nSamplesPerSec
                                   : inputRate_;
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
                const bool pipe = !pipelined_ && measured && w.wobisSteps == 1 && pipelinable();
                if (pipe) toneStart_ = unwrap31(toneStart_, port_->getFuturePara(4));
                const bool enter = pipe && measureLoopDelay();
                const double f = sweepStepFrequency(w, w.wobisSteps, w.wobAnzSteps);
                w.mtime = stepTime_ms(bounds_, f);
                setGenerator(f, true);
                aktFreq = w.wobisfreq = f;
                if (enter) enterPipeline();
            }
        } else if (measured) {
            ++w.wobisSteps;
            ++w.wobAnzSteps;
        }
        w.wobbelnAktiv = w.wobisSteps < w.wobAnzSteps;
        if (hooks_.runState) hooks_.runState();
        if (!w.wobbelnAktiv) {
            if (w.nextCurve && diagram_)
                diagram_->newcurves(
                    (w.mSweepMode == kSweepResponse || w.mSweepMode == kSweepDistortion) &&
                            (w.wobphase || w.RefMess == mRefStereo)
                        ? 2
                        : 1);
            if (w.wobconti) StartFreqOut();
        }
    }
    if (w.wobSync && pauseCountDown == 0 && !pipelined_) {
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
    if (w.mSweepMode != kSweepResponse && w.mSweepMode != kSweepImpedance &&
        w.mSweepMode != kSweepSpeaker)
        return false;
    // Output frames map to input frames only at one rate.
    const TrecWaveGO* go = port_->generator();
    if (go == nullptr || go->wfs.Wf.Format.nSamplesPerSec != inputRate_) return false;
    // A library that knows positions reports where the last block ended.
    return port_->getFuturePara(3) > 0;
}

bool Tsweepfrm2::measureLoopDelay() {
    if (loopFrames_) return true;
    const size_t s = std::abs(firstAmp_[1]) > std::abs(firstAmp_[0]) ? 1 : 0;
    const double amp = std::abs(firstAmp_[s]);
    if (!(amp > 0) || inEnd_ <= 0 || inEnd_ > ringFrames_) return false;
    // Everything recorded since the start (the recording cannot have lost less than that).
    Fetched d;
    if (!fetch(static_cast<int32_t>(inEnd_), d)) return false;
    const int64_t first = inEnd_ - d.frames;
    if (first < 0) return false;
    // The first tone's arrival: the first sample a tenth of its amplitude away from the level
    // it swings about. A noise spike before it only makes the delay shorter (the steps then
    // settle for less, which the steadiness checks see).
    const std::vector<double>& x = d.ch[s];
    int32_t onset = -1;
    for (int32_t i = 0; i < d.frames; ++i) {
        if (std::abs(x[static_cast<size_t>(i)] - firstDc_) >= 0.1 * amp) {
            onset = i;
            break;
        }
    }
    // Without a millisecond of quiet before it, the recording began after the tone arrived.
    if (onset < static_cast<int32_t>(inputRate_ / 1000)) return false;
    // A sine starting at phase 0 needs a little of its period to reach a tenth; the generator
    // fades in over its first buffer.
    const double margin = inputRate_ * (0.005 + 0.05 / std::max(1.0, w.wobfrom));
    loopFrames_ = first + onset - toneStart_ - static_cast<int64_t>(margin);
    return true;
}

void Tsweepfrm2::enterPipeline() {
    pipelined_ = true;
    played_.clear();
    genStep_ = w.wobisSteps;
    genFreq_ = w.wobisfreq;
    genStart_.reset();
    genSetAt_ = std::chrono::steady_clock::now();
    WorkSweepStep = 2;
    stepTimer_->stop();
    startStepTimer(std::max(0, w.startmess_ms) + stepTime_ms(bounds_, genFreq_));
}

void Tsweepfrm2::leavePipeline() {
    ++pipelineFallbacks;
    stepTimer_->stop();
    pipelined_ = false;
    const int32_t k = played_.empty() ? genStep_ : played_.front().k;
    played_.clear();
    // From the first step not measured on, one step after the other as without positions.
    w.wobisSteps = k;
    const double f = sweepStepFrequency(w, k, w.wobAnzSteps);
    w.mtime = stepTime_ms(bounds_, f);
    setGenerator(f, true);
    aktFreq = w.wobisfreq = f;
    WorkSweepStep = 0;
    waitEvents_ = 0;
    startStepTimer(w.startmess_ms);
}

void Tsweepfrm2::pollToneStart() {
    if (genStart_ || port_ == nullptr) return;
    const int64_t v = unwrap31(toneStart_, port_->getFuturePara(4));
    if (v == toneStart_) return;
    toneStart_ = v;
    genStart_ = v;
    if (!played_.empty() && played_.back().k == genStep_ - 1 && !played_.back().next)
        played_.back().next = v;
}

void Tsweepfrm2::onScheduleTimer() {
    pollToneStart();
    if (!genStart_) {
        // The output has not taken the frequency in a whole step: no position to trust.
        leavePipeline();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const int32_t settleFrames =
        static_cast<int32_t>(std::lround(std::max(0, w.startmess_ms) * inputRate_ / 1000));
    PlayedStep p;
    p.k = genStep_;
    p.f = genFreq_;
    p.start = *genStart_;
    p.recFrames = stepSamples(inputRate_, stepTime_ms(bounds_, genFreq_)) / 2;
    p.playedAt = now;
    played_.push_back(p);
    if (genStep_ + 1 >= w.wobAnzSteps) {
        // The last tone plays on: its stretch is the one it was given.
        played_.back().next = p.start + settleFrames + p.recFrames;
        return;
    }
    const double f = sweepStepFrequency(w, genStep_ + 1, w.wobAnzSteps);
    setGenerator(f, true);
    ++genStep_;
    genStart_.reset();
    if (f == genFreq_) {
        // The same tone goes on: no new start to wait for.
        played_.back().next = p.start + settleFrames + p.recFrames;
        genStart_ = p.start + settleFrames + p.recFrames;
    }
    genFreq_ = f;
    // On the schedule: a timer a little late does not shift the later steps; one far behind (a
    // stalled machine) starts the schedule afresh from now.
    using ms = std::chrono::milliseconds;
    const int32_t period = std::max(0, w.startmess_ms) + stepTime_ms(bounds_, f);
    const auto due =
        genSetAt_ + ms(std::max(0, w.startmess_ms) + stepTime_ms(bounds_, played_.back().f));
    genSetAt_ = std::max(due, now - ms(period / 2));
    const auto left = std::chrono::duration_cast<ms>(genSetAt_ + ms(period) - now).count();
    startStepTimer(static_cast<int32_t>(std::max<int64_t>(1, left)));
}

void Tsweepfrm2::pipelineStep() {
    pollToneStart();
    while (w.wobbelnAktiv && pipelined_ && !played_.empty() && played_.front().next) {
        const PlayedStep p = played_.front();
        const int64_t end = *p.next + *loopFrames_;
        const int64_t start = std::max(p.start + *loopFrames_, end - p.recFrames);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - p.playedAt)
                                .count();
        if (end <= start || waited > kSteadyTimeout_ms) {
            leavePipeline();
            return;
        }
        // The newest block, long enough to reach back to the stretch (the recording holds at
        // least what was recorded when it was last asked).
        const int64_t want = std::max(end - start, inEnd_ + int64_t(inputRate_ / 4) - start);
        const auto n = static_cast<int32_t>(std::min<int64_t>({want, inEnd_, ringFrames_}));
        Fetched d;
        if (!fetch(n, d)) return;
        if (inEnd_ < end) return; // not yet recorded
        const int64_t first = inEnd_ - d.frames;
        if (start < first) {
            if (start < inEnd_ - ringFrames_) leavePipeline();
            return; // the next, longer block reaches it
        }
        const auto off = static_cast<size_t>(start - first);
        const auto len = static_cast<int32_t>(end - start);
        std::array<std::complex<double>, 2> a{};
        if (!steadySine({d.ch[0].data() + off, d.ch[1].data() + off}, len, p.f, inputRate_,
                        kSteadyResidual, a)) {
            ++unsettledBlocks;
            leavePipeline();
            return;
        }
        played_.pop_front();
        std::array<double, 2> values{NoValue_dB, NoValue_dB};
        stepValues(a, p.f, values);
        w.wobisSteps = p.k;
        storePoint(p.k, p.f, values);
        ++pipelinedSteps;
        if (p.k + 1 >= w.wobAnzSteps) {
            // The last step ends the sweep as a step measured on its own would.
            pipelined_ = false;
            afterStep(true);
            return;
        }
        aktStepG = p.k;
        if (hooks_.progress) hooks_.progress();
        handCurves();
        TrecWaveGO* go = port_->generator();
        const double outRate = go && go->wfs.Wf.Format.nSamplesPerSec > 0
                                   ? go->wfs.Wf.Format.nSamplesPerSec
                                   : inputRate_;
        if (p.f > outRate / 2) {
            failure = "the sweep ended at " + std::to_string(static_cast<int64_t>(p.f)) +
                      " Hz, above half the output rate";
            pipelined_ = false;
            w.wobbelnAktiv = false;
            if (hooks_.runState) hooks_.runState();
            WobCalcActiv = 0;
            STOPbutClick();
            aktFreq = 0;
            if (diagram_) diagram_->setMarkerOn(false, false);
            return;
        }
        w.wobisSteps = p.k + 1;
    }
}

void Tsweepfrm2::StartFreqOut() {
    pipelined_ = false;
    played_.clear();
    w.wobAnzSteps = w.wobSync ? w.wobSyncSteps : 1;
    w.wobbelnAktiv = true;
    w.wobisSteps = 0;
    w.wobisfreq = w.wobfrom;
    if (!w.wobSync) clearPoints(0);
    if (w.pause_s > 0) {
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
    if (!w.wobSync) WorkSweepStep = 2;
}

std::unique_ptr<TGdata> Tsweepfrm2::curves() const {
    if (!Gdata) return nullptr;
    auto g = std::make_unique<TGdata>(*Gdata);
    // Measured points only, by frequency; a frequency measured twice keeps its later value.
    std::vector<std::pair<double, std::array<double, 2>>> pts;
    const int32_t n = Wobsdx->samples();
    const int32_t upto = w.wobSync ? std::min(n, w.wobisSteps + 1) : n;
    for (int32_t i = 0; i < upto; ++i) {
        const double f = Wobsdx->getsmAr(i);
        if (!(f > 0)) continue;
        pts.push_back({f, {Wobsdata[0]->getsmAr(i), Wobsdata[1]->getsmAr(i)}});
    }
    std::stable_sort(pts.begin(), pts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, std::array<double, 2>>> uniq;
    for (const auto& p : pts) {
        if (!uniq.empty() && uniq.back().first == p.first)
            uniq.back() = p;
        else
            uniq.push_back(p);
    }
    const bool keep1 = w.RefMess == mRefStereo || w.wobphase || w.mSweepMode == kSweepSpeaker ||
                       (w.mSweepMode == kSweepImpedance && w.wobphase);
    const int chans = keep1 ? 2 : 1;
    const auto m = static_cast<int32_t>(uniq.size());
    g->sdX = std::make_unique<Tsamplemem>(m);
    g->asdDia.clear();
    g->eMode.assign(static_cast<size_t>(chans), edBFS);
    for (int c = 0; c < chans; ++c)
        g->asdDia.push_back(std::make_unique<Tsamplemem>(m));
    for (int32_t i = 0; i < m; ++i) {
        const auto& p = uniq[static_cast<size_t>(i)];
        g->sdX->setsmAr(i, p.first);
        for (int c = 0; c < chans; ++c)
            g->asdDia[static_cast<size_t>(c)]->setsmAr(i, p.second[static_cast<size_t>(c)]);
    }
    if (w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker) g->eMode[0] = eOhm;
    if (chans > 1 &&
        (w.wobphase || w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker))
        g->eMode[1] = eGrad;
    g->sfi = static_cast<int32_t>(inputRate_);
    g->xlinear = w.woblin;
    return g;
}

void Tsweepfrm2::handCurves() {
    if (!hooks_.handOver) return;
    if (auto g = curves()) hooks_.handOver(std::move(g));
}

} // namespace tonalyx
