/*
 * Runs an impulse-response shot as a chain of posted steps: runState maps each posted value to a
 * step, and that step posts the next. A shot either waits for an external impulse and reads it
 * back from the input's ring, or fires its own excitation once the input runs: a pulse, MLS or
 * burst from the generator, or a log sweep rendered to a temporary file. The recording is
 * deconvolved, cut ahead of the impulse, and turned into reverberation times, diagram spectra and
 * a response at report frequencies. Gdata carries the buffers between steps; the generator is
 * saved at the first fire and restored at the stop.
 */
#include "measure/impulse/impulse_measurement.h"

#include "dsp/fft.h"
#include "dsp/filter_block.h"
#include "measure/analysis/analysis_functions.h"
#include "measure/core/registry.h"
#include "measure/core/sinks.h"
#include "measure/impulse/impulse_dsp.h"
#include "measure/impulse/response_files.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"
#include "soundservice/boundary_records.h"
#include "soundservice/shared_fields.h"
#include "soundservice/varnel_api.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonalyx {

namespace {

// Degrees per radian, used for phases shown in degrees.
constexpr double kDeg = 57.29577951308232;
constexpr int32_t kCmdLevelLeft = 6;
constexpr int32_t kCmdLevelRight = 7;
// Silence ahead of the rendered sweep (the recording already runs kFireLead_ms before it) and
// behind it: the decay of the last frequencies swept, longer where reverberation times are
// measured.
constexpr double kSweepLead_s = 0.02;
constexpr double kSweepTail_s = 0.5;
constexpr double kSweepRoomTail_s = 1.0;
// The output's start may lag the input's by this much: the fire lead, the polling and the
// output's own start (the sweep is rendered before the input starts).
constexpr double kSweepSlack_s = 0.3;
// What a synchronous shot may take beyond its own length before it counts as lost.
constexpr int kShotGrace_ms = 5000;
// The excitation starts this long after the input reports itself running, and the shot is that
// much longer.
constexpr int kFirePoll_ms = 10;
constexpr int kFireLead_ms = 100;

using IpsSetting = Setting<IpsSettings>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each entry names an INI key, its form and its default, with lambdas that move the value between
// IpsSettings and the stored value. Out-of-range values either fall back to the default or are
// clamped. The stored bool chooses between the log sweep and the Dirac method.
const IpsSetting kIpsSettings[] = {
    IpsSetting::with(
        "ipsLogSweep", SettingForm::Bool, 0,
        [](IpsSettings& s, const SettingValue& v) {
            s.method = v.i ? IpsMethod::LogSweep : IpsMethod::Dirac;
        },
        [](const IpsSettings& s, SettingValue& v) { v.i = s.method == IpsMethod::LogSweep; }),
    IpsSetting::with(
        "sweepFrom", SettingForm::Real, 20.0,
        [](IpsSettings& s, const SettingValue& v) { s.sweep.from = v.r; },
        [](const IpsSettings& s, SettingValue& v) { v.r = s.sweep.from; })
        .range(1, 96000, OutOfRange::UseDefault),
    IpsSetting::with(
        "sweepTo", SettingForm::Real, 20000.0,
        [](IpsSettings& s, const SettingValue& v) { s.sweep.to = v.r; },
        [](const IpsSettings& s, SettingValue& v) { v.r = s.sweep.to; })
        .range(2, 192000, OutOfRange::UseDefault),
    IpsSetting::with(
        "sweepSeconds", SettingForm::Real, 2.0,
        [](IpsSettings& s, const SettingValue& v) { s.sweep.seconds = v.r; },
        [](const IpsSettings& s, SettingValue& v) { v.r = s.sweep.seconds; })
        .range(0.1, 60, OutOfRange::Clamp),
    IpsSetting::with(
        "sweepLevel", SettingForm::Real, -6.0,
        [](IpsSettings& s, const SettingValue& v) { s.sweep.level_dB = v.r; },
        [](const IpsSettings& s, SettingValue& v) { v.r = s.sweep.level_dB; })
        .range(-100, 0, OutOfRange::Clamp),
    IpsSetting::with(
        "sweepFade_ms", SettingForm::Real, 20.0,
        [](IpsSettings& s, const SettingValue& v) { s.sweep.fade_ms = v.r; },
        [](const IpsSettings& s, SettingValue& v) { v.r = s.sweep.fade_ms; })
        .range(0, kInf, OutOfRange::Clamp),
};

// Gives 24 points per octave from 20 Hz up to 20 kHz, or up to 45 % of the rate if that is lower.
// The 1.0001 tolerance keeps a top point that repeated multiplication lands just above. At 48000
// Hz this gives 240 points, the last near 19.9 kHz.
std::vector<double> defaultFrequencies(double rate) {
    std::vector<double> f;
    const double top = std::min(20000.0, 0.45 * rate);
    for (double v = 20; v <= top * 1.0001; v *= std::pow(2.0, 1.0 / 24))
        f.push_back(v);
    return f;
}

// A null, empty or unallocated buffer gives an empty vector.
std::vector<double> toVector(const Tsamplemem* m) {
    if (!m || m->samples() <= 0 || !m->smpoi()) return {};
    return {m->smpoi(), m->smpoi() + m->samples()};
}

// The buffer holds at least one sample, even for an empty vector.
std::unique_ptr<Tsamplemem> fromVector(const std::vector<double>& v) {
    auto m = std::make_unique<Tsamplemem>(std::max<int32_t>(static_cast<int32_t>(v.size()), 1));
    if (!v.empty()) std::copy(v.begin(), v.end(), m->smpoi());
    return m;
}

} // namespace

// The chain calls runState with each posted value. fire_ polls every kFirePoll_ms for a running
// input. noTrigger_ fires once and breaks a shot only while it is still in the trigger step; other
// steps ignore it.
tIpsMeas::tIpsMeas(const MeasureEnvironment& environment, int32_t mode, eSampleMode form)
    : tMeasureObj(environment), mode_(mode), form_(form),
      chain_(kMsgIpsStep, [this](int32_t lparam) { runState(lparam); }) {
    settings_.rt60 = mode == kModeRT60;
    fire_.setInterval(kFirePoll_ms);
    QObject::connect(&fire_, &QTimer::timeout, chain_.receiver(), [this] { fireWhenRecording(); });
    noTrigger_.setSingleShot(true);
    QObject::connect(&noTrigger_, &QTimer::timeout, chain_.receiver(), [this] {
        if (!getMeasRun()) return;
        if (ipsStep == kTrigger && fft_ && fft_->asyncIps) {
            remark("Break, no trigger ips");
        } else if (ipsStep == kTrigger) {
            remark("Break, the input delivered no recording");
        } else {
            return;
        }
        // Checks still queued must not overwrite the reason.
        ipsStep = kStop;
        post(kStop);
    });
}

// A pending diagram hand-over is withdrawn, and a saved generator state is written back.
tIpsMeas::~tIpsMeas() {
    withdrawHandOver();
    restoreGenerator();
}

int32_t tIpsMeas::channelCount() const {
    // Gives 0 before Init, otherwise the configured input channels held to 1 or 2.
    return fft_ ? std::clamp(fft_->fAnzICha, 1, 2) : 0;
}

int32_t tIpsMeas::SFrate() const {
    // Uses 48000 Hz until a rate has been read from the input.
    return SFmeas > 0 ? SFmeas : 48000;
}

eMeasRes tIpsMeas::Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                        const Tcorri& dCor) {
    // Binds the measurement to para1: the FFT data learn the mode, the form and their owner, any
    // manual FFT start is cleared, and Gdata is built from them. The window table is made after
    // the settings load, from the FFT length and window that the load may have changed.
    tMeasureObj::Init(para1, para2, iCor, oCor, dCor);
    withdrawHandOver();
    fft_ = para1;
    AnadataM = para2;
    Gdata.reset();
    if (fft_) {
        fft_->MeasuringModeF = mode_;
        fft_->DiagramForm = form_;
        fft_->MeasuringObj = this;
        fft_->ManFFTbeg_samp = -1;
        Gdata = std::make_unique<TGdata>(*fft_);
    }
    inCor = iCor;
    Dispcor = dCor;
    if (!env.settingsFile.empty()) LoadFromIni(env.settingsFile);
    if (fft_) {
        fft_->DiagramForm = form_;
        makeFFTwindow(fft_->FFTwin, fft_->SamplesFFT);
        // The 3D view and the 2D diagram are alternatives; kCmdDiagramBuilt reports which one was
        // built, 1 for 3D and 0 for 2D.
        if (form_ == Sample_3D && env.view3d) {
            env.view3d->setSampling(fft_->SamplesFFT, SFmeas);
            env.view3d->prepare();
            env.view3d->setStampsAfterImpulse(true);
            toMain(kCmdDiagramBuilt, 1);
        } else if (env.diagram) {
            if (env.panel) {
                env.panel->closeSecondary();
                env.panel->OpenSecundaryWindow(measurementOfMode(mode_).secondaryPanel);
            }
            env.diagram->setUnitContext({});
            env.diagram->setUnit2selCurves(getUnitStr(*fft_), getUnitStr2(*fft_));
            env.diagram->showWindow();
            env.diagram->setFFTpoints(fft_->SamplesFFT);
            env.diagram->setSF(SFmeas);
            env.diagram->setMarkerOn(false, false);
            env.diagram->reset();
            toMain(kCmdDiagramBuilt, 0);
        }
    }
    // Both level meters start at the floor of -192 dB.
    levLdbfs = levRdbFs = -192;
    ipsStep = 99;
    return mereOK;
}

void tIpsMeas::LoadFromIni(const std::filesystem::path& LOADname) {
    if (!fft_) return;
    fft_->loadFFTini(LOADname);
    const std::string_view section = measuringModeName(mode_);
    auto ini = IniDocument::open(LOADname);
    // The analysis settings of this mode live in its own section, apart from the spectrum's.
    if (AnadataM) AnadataM->LoadAnafromIniL(*ini, section);
    loadTable(kIpsSettings, *ini, section, settings_);
    // rt60 is set from the mode again after the table load, whatever the file held.
    settings_.rt60 = mode_ == 11;
    if (form_ == Sample_3D) {
        if (env.view3d) env.view3d->loadSettings(LOADname, section);
    } else if (env.diagram) {
        env.diagram->loadDia(LOADname, section, nullptr);
    }
}

bool tIpsMeas::saveToINI(const std::filesystem::path& savename) {
    if (!fft_) return true;
    bool ok = fft_->saveFFTini(savename);
    const std::string_view section = measuringModeName(mode_);
    auto ini = IniDocument::open(savename);
    if (AnadataM) AnadataM->SaveAnatoIniL(*ini, section);
    saveTable(kIpsSettings, *ini, section, settings_);
    // A document without a path counts as written. A failing part clears ok, but the remaining
    // parts are still saved.
    ok = (ini->path().empty() || ini->updateFile()) && ok;
    if (form_ == Sample_3D) {
        if (env.view3d) ok = env.view3d->saveSettings(savename, section) && ok;
    } else if (env.diagram) {
        ok = env.diagram->saveDia(savename, section) && ok;
    }
    return ok;
}

eMeasRes tIpsMeas::DeInit(int32_t para) {
    // Timers stop first. Then the input stops if a run is active, along with any output that was
    // started. The generator is restored before the settings are saved and the buffers released.
    noTrigger_.stop();
    fire_.stop();
    if (getMeasRun() && env.sound) {
        env.sound->setDataNotification(false);
        env.sound->startInput(false);
    }
    if (outputStarted_ && env.sound) env.sound->startOutput(false);
    outputStarted_ = false;
    restoreGenerator();
    setMeasRun(false);
    if (!env.settingsFile.empty()) saveToINI(env.settingsFile);
    if (form_ == Sample_3D && env.view3d) env.view3d->hideView();
    withdrawHandOver();
    Gdata.reset();
    ReCalcTimeDats.clear();
    sweepDir_.reset();
    inCor = Tcorri();
    Dispcor = Tcorri();
    ipsStep = kRest;
    return tMeasureObj::DeInit(para);
}

eMeasRes tIpsMeas::SetCors(const Tcorri& iCor, const Tcorri&, const Tcorri& dCor) {
    inCor = iCor;
    Dispcor = dCor;
    return mereOK;
}

eMeasRes tIpsMeas::SetChannels(int32_t iCha, int32_t oCha) {
    if (!fft_) return mereOK;
    fft_->setAnzICha(iCha);
    fft_->setAnzOCha(oCha);
    return mereOK;
}

eMeasRes tIpsMeas::Mstart(int32_t) {
    if (!Gdata || !fft_) return mereOK;
    // Works as a toggle: a running measurement is stopped and a resting one is started.
    post(getMeasRun() ? kStop : kStart);
    return mereOK;
}

eMeasRes tIpsMeas::Mexecute(double) {
    if (!getMeasRun() || !fft_) return mereOK;
    // While waiting for an external impulse, the level meters are refreshed. In the trigger and
    // collect steps, each call posts kContinueStep, which runs the current step again.
    if (fft_->asyncIps) calcLevdB();
    if (ipsStep == kTrigger || ipsStep == kCollect) post(kContinueStep);
    return mereOK;
}

void tIpsMeas::post(int32_t state) {
    chain_.post(state);
}

void tIpsMeas::remark(const std::string& text) {
    LastDiagrammTxt = text;
    remarkToMain(text);
}

void tIpsMeas::runState(int32_t lparam) {
    if (!Gdata || !fft_) return;
    // A stop that finds the measurement at rest has nothing left to do.
    if (lparam == kStop && ipsStep == kRest) return;
    // Values below kContinueStep name a new step; kContinueStep and above repeat the step already
    // set.
    if (lparam < kContinueStep) ipsStep = lparam;
    switch (ipsStep) {
    case kStart:
        stateStart();
        break;
    case kTrigger:
        // Without an external trigger there is nothing to look for, so the step goes straight to
        // fetching.
        if (!getMeasRun()) break;
        if (fft_->asyncIps) {
            FindIpsTrigger();
        } else {
            post(kFetch);
        }
        break;
    case kCollect:
        if (getMeasRun()) CollectIps();
        break;
    case kFetch:
        remark("Get sample datas");
        // A failed fetch goes through kFetchFailed to kStop.
        post(getIpsdata() ? kCheck : kFetchFailed);
        break;
    case kCheck:
        remark("Check ips");
        CheckIps();
        break;
    case kDiracs:
        remark("Do ips calculation");
        calcDiracs();
        break;
    case kSpectra:
        remark("FFT + Diagram");
        FFTundDiagram();
        break;
    case kReady:
        remark("Ready");
        post(kRepeat);
        break;
    case kFetchFailed:
        post(kStop);
        break;
    case kRepeat:
        stateRepeat();
        break;
    case kStop:
        stateStop();
        break;
    default:
        break;
    }
}

int32_t tIpsMeas::getSampsize() const {
    if (!fft_) return 0;
    const int32_t R = SFrate();
    // A synchronous sweep records its lead, the sweep, the decay tail and the start slack. For
    // example, a 2 s sweep without rt60 takes 2.82 s, which is 135360 samples at 48000 Hz and
    // already a multiple of 8.
    if (settings_.method == IpsMethod::LogSweep && !fft_->asyncIps) {
        const double s = kSweepLead_s + settings_.sweep.seconds + sweepTail_s() + kSweepSlack_s;
        return static_cast<int32_t>((std::llround(s * R) + 7) / 8 * 8);
    }
    IpsRecordInput in;
    in.rate = R;
    in.samplesFFT = fft_->SamplesFFT;
    // The generator's current settings fix the excitation length; without a generator, the
    // IpsRecordInput defaults stay.
    if (const TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr) {
        in.signalKind = loadShared(go->modeR);
        in.mlsOrder = loadShared(go->MLSsize);
        in.burstPeriods = loadShared(go->AnzWave);
        in.burstFreq = loadShared(go->GenFreqR);
    }
    // The shot plays what IpsFire makes of the generator's kind.
    if (in.signalKind < kSignalDirac || in.signalKind > kSignalBurst) in.signalKind = kSignalDirac;
    if (fft_->asyncIps && fft_->mlsAutoRecogn) {
        // An external MLS of any recognised order must fit.
        in.signalKind = kSignalMls;
        in.mlsOrder = 16;
    } else if (fft_->asyncIps) {
        in.signalKind = kSignalDirac;
    }
    in.view3d = form_ == Sample_3D;
    int32_t lead = 0;
    // A synchronous shot adds the fire lead plus 50 ms: 0.15 s, or 7200 samples at 48000 Hz,
    // rounded up to a multiple of 8.
    if (!fft_->asyncIps) lead = static_cast<int32_t>(std::lround((kFireLead_ms + 50) / 1000.0 * R));
    in.zBands = env.view3d ? env.view3d->bandCount() : 0;
    in.stepping_ms = fft_->fft3Dstepping_ms;
    return ipsRecordLength(in) + (lead + 7) / 8 * 8;
}

void tIpsMeas::stateStart() {
    // During a run, only a kStart posted by stateRepeat gets past this guard.
    if (getMeasRun() && ipsStep != kStart) return;
    // The rate is read again for each shot, so every later conversion between samples and time
    // uses the input's rate.
    SFmeas = env.sound ? static_cast<int32_t>(env.sound->inputRate()) : SFmeas;
    setMeasRun(true);
    ipsStep = kTrigger;
    time_.clear();
    spectra_.clear();
    response_ = {};
    harmonics_.clear();
    rt_.clear();
    if (env.results) env.results->clearResults();
    sweepResponse_.reset();
    delay_ms_ = -1;
    fft_->ManFFTbeg_samp = -1;
    // The previous shot's results are cleared first, so a shot that breaks shows none of them.
    StartsingleSamp();
    if (getMeasRun()) toMain(kCmdAverageCount, fft_->AveCounter);
}

void tIpsMeas::StartsingleSamp() {
    // The length fixed here is used by the fetch, the collection time and the timeouts.
    recordLength_ = getSampsize();
    if (TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr)
        storeShared(go->ToneDura_ms, int32_t{-1});
    if (!env.sound) {
        remark("No sound input");
        post(kStop);
        return;
    }
    const int32_t n = recordLength_;
    // The count is at least 2, since every fetch hands over two buffers.
    const int32_t channels = std::max(channelCount(), 2);
    if (env.panel && env.panel->hasTimeDiagram()) env.panel->setTimeRange_ms(n * 1000.0 / SFrate());
    if (fft_->nextcurve && env.diagram) env.diagram->newcurves(2);
    if (fft_->asyncIps) {
        if (TrecISample* isa = env.sound->inputRequest()) storeShared(isa->Mode, int32_t{1});
        env.sound->setDataNotification(true);
        // The ring keeps 1.5 s beyond the record, so the samples from the trigger on are still
        // there when the collection ends.
        const int64_t ring = (int64_t{n} + std::llround(2.5 * SFrate())) * channels;
        env.sound->setFuturePara(2, static_cast<uint32_t>(std::min<int64_t>(ring, INT32_MAX)));
        // The start succeeds only when bit 0 of the answer is set and bit 3 is clear.
        if ((env.sound->startInput(true) & 9) != 1) {
            remark("dosample failed");
            notifier().warning("dosample failed: the sound input did not start");
            post(kStop);
            return;
        }
        remark("Waiting for external trigger impulse /");
        QElapsedTimer t;
        t.start();
        startTime_ = t.msecsSinceReference();
        // asyncMessTime limits how long the measurement waits for the external impulse.
        noTrigger_.start(asyncMessTime);
        return;
    }
    // Rendered and written before the recording starts: the time it takes would otherwise
    // lie between the input's start and the output's.
    if (settings_.method == IpsMethod::LogSweep && !prepareSweep()) {
        remark("Break, the sweep could not be prepared");
        post(kStop);
        return;
    }
    // The input is set up for one shot sized as n samples times the channel count.
    if (TrecISample* isa = env.sound->inputRequest()) {
        storeShared(isa->Mode, int32_t{0});
        storeShared(isa->OneShotTime_Samps, n * channels);
    }
    env.sound->setFuturePara(2, static_cast<uint32_t>(n) * static_cast<uint32_t>(channels));
    env.sound->setDataNotification(true);
    const int32_t e = env.sound->startInput(true);
    if ((e & 9) != 1) {
        env.sound->startInput(false);
        env.sound->startOutput(false);
        notifier().warning("dosample failed Sound DLL error:" + std::to_string(e & 0xff));
        post(kStop);
        return;
    }
    // The excitation waits for the recording: an output that starts first would be half lost.
    remark("Start impulse and sample");
    // fire_ counts polls from 0. The grace allows the record's duration plus 5 s before noTrigger_
    // breaks the shot.
    fireWait_ = 0;
    fire_.start();
    noTrigger_.start(static_cast<int>(n * 1000.0 / SFrate()) + kShotGrace_ms);
}

void tIpsMeas::fireWhenRecording() {
    if (!getMeasRun() || ipsStep != kTrigger || !env.sound) {
        fire_.stop();
        return;
    }
    ++fireWait_;
    // Polling continues while the input is not running; after 500 polls (5000 ms) the shot breaks.
    if ((env.sound->status() & sdapi::kStatusInRunning) == 0) {
        if (fireWait_ * kFirePoll_ms > kShotGrace_ms) {
            fire_.stop();
            remark("Break, the sound input did not start");
            post(kStop);
        }
        return;
    }
    // recordingSeen_ holds the poll at which the input first ran, and the shot fires 100 ms later.
    // Example: running at poll 3 fires at poll 13, when (13 - 3)·10 reaches 100.
    if (recordingSeen_ == 0) recordingSeen_ = fireWait_;
    if ((fireWait_ - recordingSeen_) * kFirePoll_ms < kFireLead_ms) return;
    fire_.stop();
    recordingSeen_ = 0;
    // The record's time counts from the shot: the input's start may have taken a good part of
    // the grace on a slow machine, and an input that started is not one that delivers nothing.
    if (noTrigger_.isActive())
        noTrigger_.start(static_cast<int>(recordLength_ * 1000.0 / SFrate()) + kShotGrace_ms);
    // The library answers 0 or its run bits (1, 2); anything else is a failure to report.
    const int32_t fired = IpsFire();
    if (fired < 0 || fired > 2) notifier().warning("dosound failed " + std::to_string(fired));
}

int32_t tIpsMeas::IpsFire() {
    if (!getMeasRun()) return 2;
    TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr;
    if (!go) return 0;
    // Only the first fire of a run saves the generator's words. restoreGenerator writes them back
    // and clears the copy, so the next run saves again.
    if (!savedGenerator_) {
        TrecWaveGO copy;
        loadSharedWords(go, &copy, sizeof copy);
        savedGenerator_ = copy;
    }
    excitationGain_ = 1;
    firedKind_ = 0;
    if (settings_.method == IpsMethod::LogSweep) {
        if (!sweepDir_) return 0;
        const std::string name = sweepWav_.string();
        // The name must fit together with its terminating zero; a longer name fires nothing and
        // answers 0.
        if (name.size() >= sizeof go->ufname) return 0;
        char buf[sizeof go->ufname] = {};
        std::memcpy(buf, name.data(), name.size());
        storeSharedWords(go->ufname, buf, sizeof buf);
        storeShared(go->modeL, int32_t{kSignalSoundFile});
        storeShared(go->modeR, int32_t{kSignalSoundFile});
    } else {
        int32_t kind = loadShared(go->modeR);
        // Any kind outside Dirac to burst plays a Dirac, matching what getSampsize assumed when
        // sizing the record.
        if (mode_ != 11 && (kind < kSignalDirac || kind > kSignalBurst)) kind = kSignalDirac;
        if (mode_ == 11 && (kind < kSignalDirac || kind > kSignalBurst)) kind = kSignalDirac;
        storeShared(go->modeL, kind);
        storeShared(go->modeR, kind);
        // The kind and order are kept so that CheckIps can deconvolve a fired MLS.
        firedKind_ = kind;
        firedOrder_ = loadShared(go->MLSsize);
        storeShared(go->Conti, int32_t{0});
        storeShared(go->phaseL, int32_t{0});
        storeShared(go->phaseR, int32_t{0});
        const double level = loadShared(go->voldB_R);
        // excitationGain_ later divides the response so that it refers to unit excitation.
        // Example: a Dirac at -6 dB gives 0.501, and an MLS at -9 dB gives 1.
        if (kind == kSignalDirac) excitationGain_ = std::pow(10.0, level / 20);
        // The MLS is divided by a sequence of -9 dB.
        if (kind == kSignalMls) excitationGain_ = std::pow(10.0, (level + 9) / 20);
    }
    const int32_t r = env.sound->startOutput(true);
    // This is set whatever the start answered, so every stop path switches the output off.
    outputStarted_ = true;
    return r;
}

double tIpsMeas::sweepTail_s() const {
    return settings_.rt60 ? kSweepRoomTail_s : kSweepTail_s;
}

bool tIpsMeas::prepareSweep() {
    // The settings are copied so the run's rate reaches the renderer without changing settings_.
    LogSweepParams p = settings_.sweep;
    p.rate = SFrate();
    sweep_ = renderLogSweep(p);
    sweepDir_.reset();
    if (sweep_.empty()) {
        notifier().warning("The sweep's settings give no sweep");
        return false;
    }
    // The played file is 20 ms of silence, the sweep, then tail plus slack of silence. At 48000 Hz
    // without rt60, that is 960 samples ahead and 38400 behind.
    std::vector<double> file(static_cast<size_t>(std::llround(kSweepLead_s * p.rate)), 0.0);
    file.insert(file.end(), sweep_.begin(), sweep_.end());
    // The file repeats: its silence outlasts the recording, so the next round is never in it.
    file.resize(file.size() +
                    static_cast<size_t>(std::llround((sweepTail_s() + kSweepSlack_s) * p.rate)),
                0.0);
    // The own lead-in is part of what the deconvolution divides by.
    sweep_.insert(sweep_.begin(), static_cast<size_t>(std::llround(kSweepLead_s * p.rate)), 0.0);
    // QTemporaryDir removes its directory when destroyed. sweepDir_ keeps it, and the file with
    // it, until the next preparation or DeInit, and IpsFire takes it as the sign that a sweep is
    // ready.
    auto dir = std::make_unique<QTemporaryDir>();
    std::string error;
    sweepWav_ = std::filesystem::path(dir->path().toStdString()) / "logsweep.wav";
    // Both channels get the same samples.
    if (!dir->isValid() || !writeFloatWav(sweepWav_, {file, file}, p.rate, error)) {
        notifier().warning("The sweep could not be written: " + error);
        return false;
    }
    sweepDir_ = std::move(dir);
    return true;
}

void tIpsMeas::restoreGenerator() {
    if (!savedGenerator_) return;
    if (TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr) {
        // The output stops before the generator's words are written back.
        if (outputStarted_) env.sound->startOutput(false);
        storeSharedWords(go, &*savedGenerator_, sizeof(TrecWaveGO));
    }
    outputStarted_ = false;
    savedGenerator_.reset();
}

void tIpsMeas::calcLevdB() {
    if (!env.sound) return;
    // Fetches at least 256 samples per channel, or what getFuturePara(1) answers if that is
    // larger.
    const int32_t n = std::max(env.sound->getFuturePara(1), 256);
    Tsamplemem l(n), r(n);
    Tsamplemem* mems[2] = {&l, &r};
    levLdbfs = levRdbFs = -192;
    if (env.sound->fetchNewest(mems, 1) > 0) {
        levLdbfs = peakLevel_dB(&l);
        levRdbFs = peakLevel_dB(&r);
    }
    // Levels go to the main side rounded to whole dB, or as -192 when nothing could be fetched.
    toMain(kCmdLevelRight, static_cast<intptr_t>(std::lround(levRdbFs)));
    toMain(kCmdLevelLeft, static_cast<intptr_t>(std::lround(levLdbfs)));
}

void tIpsMeas::FindIpsTrigger() {
    // A window longer than the frame interval, so no impulse slips between two looks.
    const int32_t n =
        std::max(env.sound->getFuturePara(1), static_cast<int32_t>(std::lround(0.25 * SFrate())));
    Tsamplemem l(n), r(n);
    Tsamplemem* mems[2] = {&l, &r};
    alternate_ = !alternate_;
    if (env.sound->fetchNewest(mems, 1) > 0) {
        // The right channel counts only when two channels are configured. An index at or past the
        // end means no sample above the trigger.
        const bool hit = l.getmaxIndexGT(fft_->triggLevel) < l.samples() ||
                         (channelCount() > 1 && r.getmaxIndexGT(fft_->triggLevel) < r.samples());
        if (hit) {
            noTrigger_.stop();
            remark("Impulse triggered");
            // scount counts the collection looks from here on.
            scount = 1;
            ipsStep = kCollect;
            QElapsedTimer t;
            t.start();
            // triggerTime_ dates the trigger for CollectIps and for how far back the fetch
            // reaches.
            triggerTime_ = t.msecsSinceReference();
            return;
        }
    }
    // The alternating slash animates the waiting message.
    remark(alternate_ ? "Waiting for external trigger impulse \\"
                      : "Waiting for external trigger impulse /");
}

void tIpsMeas::CollectIps() {
    QElapsedTimer t;
    t.start();
    const int64_t elapsed = t.msecsSinceReference() - triggerTime_;
    ++scount;
    alternate_ = !alternate_;
    // Collection lasts the record plus 100 ms, but at least 1.5 s. For example, a 25984-sample
    // record at 48000 Hz (541 ms) still waits 1.5 s.
    const double need = std::max(1500.0, recordLength_ * 1000.0 / SFrate() + 100);
    if (elapsed > need) {
        remark("Data collected");
        toMain(kCmdLevelLeft, -192);
        toMain(kCmdLevelRight, -192);
        post(kFetch);
    } else {
        remark(alternate_ ? "Data sampling /" : "Data sampling \\");
    }
}

bool tIpsMeas::getIpsdata() {
    noTrigger_.stop();
    if (!env.sound) return false;
    // asdDia is sized for recordLength_, and its size gives the channel count.
    Gdata->makeAsd(recordLength_);
    const int32_t channels = static_cast<int32_t>(Gdata->asdDia.size());
    if (channels == 0) return false;
    std::unique_ptr<Tsamplemem> spare;
    bool ok = false;
    if (fft_->asyncIps) {
        // The impulse lies somewhere in the last collection: look for it there and take the
        // record from shortly before it.
        QElapsedTimer now;
        now.start();
        const double sinceTrigger_s = (now.msecsSinceReference() - triggerTime_) / 1000.0;
        const double sinceStart_s = (now.msecsSinceReference() - startTime_) / 1000.0;
        // From shortly before the look that found the impulse, and never more than was recorded.
        const auto m = static_cast<int32_t>(std::max<int64_t>(
            std::min(std::llround(recordLength_ + (sinceTrigger_s + 0.35) * SFrate()),
                     std::llround(0.95 * sinceStart_s * SFrate())),
            recordLength_));
        std::array<std::unique_ptr<Tsamplemem>, 2> wide{std::make_unique<Tsamplemem>(m),
                                                        std::make_unique<Tsamplemem>(m)};
        Tsamplemem* mems[2] = {wide[0].get(), wide[1].get()};
        const bool fetched = env.sound->fetchNewest(mems, 1) > 0;
        // The input stops once the ring has been read.
        env.sound->startInput(false);
        if (fetched) {
            // The library may hand back blocks of another length than asked for.
            const int32_t got = std::min(wide[0]->samples(), wide[1]->samples());
            int32_t p = wide[0]->getmaxIndexGT(fft_->triggLevel);
            // The smaller index is the earlier crossing in either channel; a channel without a
            // crossing answers past the end and does not win.
            if (channels > 1) p = std::min(p, wide[1]->getmaxIndexGT(fft_->triggLevel));
            if (p < got) {
                // The record starts 100 ms before the crossing. When less than recordLength_ is
                // left after that point, zeros follow the copied samples.
                const int32_t from =
                    std::max(p - static_cast<int32_t>(std::lround(0.1 * SFrate())), 0);
                const int32_t take = std::min(recordLength_, got - from);
                for (int32_t i = 0; i < channels; ++i) {
                    Gdata->asdDia[i]->fillComplete(0.0);
                    std::copy(wide[i]->smpoi() + from, wide[i]->smpoi() + from + take,
                              Gdata->asdDia[i]->smpoi());
                }
                ok = true;
            }
        }
    } else {
        Tsamplemem* mems[2] = {Gdata->asdDia[0].get(),
                               channels > 1 ? Gdata->asdDia[1].get() : nullptr};
        // A one-channel setup still fetches two buffers, and the spare takes the unused one.
        if (!mems[1]) {
            spare = std::make_unique<Tsamplemem>(recordLength_);
            mems[1] = spare.get();
        }
        ok = env.sound->fetchNewest(mems, 1) > 0;
        if (outputStarted_) env.sound->startOutput(false);
        outputStarted_ = false;
        // Right after the fetch, the shot's output stops and the generator is restored.
        restoreGenerator();
    }
    if (!ok) {
        remark("No data from the sound input");
        return false;
    }
    if (AnadataM) AnadataM->fsampFreq = SFmeas;
    Gdata->sfi = SFmeas;
    for (int32_t i = 0; i < channels; ++i) {
        // asdZ is a working copy, while asdDia keeps the raw recording until the spectra replace
        // it. The first input filter, if any, is applied only to the copy.
        Gdata->asdZ[i].reset(Tsamplemem::copy(*Gdata->asdDia[i]));
        if (tFilterBlock* block = env.inputFilters[0])
            Gdata->asdZ[i]->timeDomainFilterEQ(SFmeas, *block);
    }
    return true;
}

void tIpsMeas::CheckIps() {
    setLevelCor(*fft_, env.calibration);
    int32_t order = 0;
    bool recognition = false;
    // A synchronous sweep is deconvolved first. This sets sweepResponse_, which the later steps
    // use to tell a sweep shot apart.
    if (settings_.method == IpsMethod::LogSweep && !fft_->asyncIps) doSweepCalc();
    if (!fft_->asyncIps && firedKind_ == kSignalMls) order = firedOrder_;
    if (fft_->asyncIps && fft_->mlsAutoRecogn) {
        recognition = true;
        // Each channel's burst length above the trigger gives an order, and the largest wins. An
        // external MLS is then not scaled by a generator level.
        for (int32_t i = static_cast<int32_t>(Gdata->asdZ.size()) - 1; i >= 0; --i) {
            double len = 0;
            Gdata->asdZ[i]->getmaxValIPSlength(fft_->triggLevel, SFmeas, len);
            order = std::max(order, mlsOrderOfBurst(len));
        }
        if (order > 0) excitationGain_ = 1;
    }
    if (order > 0) doMLStimeCalc(order);
    // An MLS that was expected but not recognised skips the time and spectrum steps and ends the
    // shot as ready.
    if (recognition && order == 0) {
        remark("No MLS pulse recognized");
        post(kReady);
        return;
    }
    remark("Show time domain");
    post(kDiracs);
}

void tIpsMeas::doMLStimeCalc(int32_t order) {
    if (Gdata->asdZ.empty()) return;
    const int32_t channels = static_cast<int32_t>(Gdata->asdZ.size());
    std::unique_ptr<Tsamplemem> ref;
    // With a reference channel, the second recording is the reference and the gain becomes 1.
    // Otherwise a synthetic sequence as long as the last channel is used.
    if (fft_->refmess) {
        if (channels < 2) return;
        ref = recordedReference(*Gdata->asdZ[1], order, fft_->triggLevel);
        excitationGain_ = 1;
    } else {
        ref = mlsReference(order, Gdata->asdZ[channels - 1]->samples());
    }
    if (!ref) return;
    const int32_t left = Gdata->asdZ[0]->samples();
    // When the left channel has fewer than 4096 samples beyond a reference longer than 8191, the
    // reference is shortened before the division.
    if (left - ref->samples() < 4096 && ref->samples() > 8191) {
        ref->resize(0, ref->samples() - 4097);
        ref->setSamples(std::max(ref->samples() - 4096, 1));
    }
    // Each channel once: the reference stays as it was taken.
    for (int32_t i = 0; i < channels; ++i)
        deconvolveSpectral(*Gdata->asdZ[i], *ref);
}

void tIpsMeas::doSweepCalc() {
    if (sweep_.empty()) return;
    LogSweepParams p = settings_.sweep;
    p.rate = SFrate();
    // pre is 150 ms: the linear response is taken from 150 ms before its delay, so the impulse
    // lies 7200 samples into the record at 48000 Hz.
    const auto pre = static_cast<int32_t>(std::lround(0.15 * p.rate));
    if (Gdata->asdZ.empty()) return;
    // One inverse of the sweep serves every channel.
    const auto inverse = sweepInverse(sweep_, p, static_cast<size_t>(Gdata->asdZ[0]->samples()));
    if (!inverse) return;
    for (size_t i = 0; i < Gdata->asdZ.size(); ++i) {
        Tsamplemem& z = *Gdata->asdZ[i];
        auto r = deconvolveSweep(toVector(&z), *inverse);
        // A channel whose deconvolution fails keeps its recording.
        if (!r) continue;
        const int32_t n = z.samples();
        const std::vector<double> lin = circularSegment(r->h, r->delay - pre, n, 0);
        std::copy(lin.begin(), lin.end(), z.smpoi());
        // The first channel's full result is kept for the harmonic responses and marks the shot as
        // a sweep.
        if (i == 0) sweepResponse_ = std::move(r);
    }
    excitationGain_ = 1;
}

void tIpsMeas::calcDiracs() {
    const int32_t channels = static_cast<int32_t>(Gdata->asdZ.size());
    const int32_t R = SFrate();
    // A manual start, set by ClickRecalc, reuses the kept signals instead of cutting again.
    const bool manual = fft_->ManFFTbeg_samp >= 0;
    if (!manual) {
        ReCalcTimeDats.clear();
        ReCalcTimeDats.resize(static_cast<size_t>(channels));
        // A deconvolved sweep rings a little ahead of its peak: the peak marks the impulse.
        const double level = sweepResponse_ ? -1 : fft_->triggLevel;
        // Example: impulse at 10500, Sbefore 500 and b 480 (10 ms at 48000 Hz) give p = 10000;
        // 9520 samples are cut, and p lands at sample 480.
        int32_t p = impulseIndex(*Gdata->asdZ[0], level) - fft_->Sbefore;
        p = std::max(p, 0);
        int32_t b = static_cast<int32_t>(std::lround(R * fft_->showbeforeIps_ms / 1000));
        // A deconvolved sweep's band limits ring ahead of its peak: the window takes that in,
        // short of the second harmonic's response, which arrives ahead of the linear one.
        int32_t lead = 0;
        if (sweepResponse_) {
            LogSweepParams sp = settings_.sweep;
            sp.rate = R;
            // lead is half the second harmonic's advance, at most 100 ms.
            lead =
                static_cast<int32_t>(std::lround(std::min(0.1, harmonicAdvance_s(sp, 2) / 2) * R));
            b = std::max(b, lead);
        }
        // When too little precedes p, nothing is kept ahead of it and b becomes 0.
        if (p - b < 0) b = 0;
        fft_->fftbeg_samp = b;
        const int32_t cut = std::max(p - b, 0);
        for (int32_t i = 0; i < channels; ++i) {
            if (cut > 0) Gdata->asdZ[i]->cutFront(cut);
            // ReCalcTimeDats keeps the cut signals for ClickRecalc.
            ReCalcTimeDats[static_cast<size_t>(i)].reset(Tsamplemem::copy(*Gdata->asdZ[i]));
        }
        impulseAt_ = b;
        // The FFT window starts lead samples ahead of b, to take in the ringing. With window_ms
        // set, both the start and the echo time come from it instead, relative to b.
        fft_->fftbeg_samp = std::max(b - lead, 0);
        if (settings_.window_ms) {
            const auto [from, to] = *settings_.window_ms;
            fft_->fftbeg_samp = std::max(b + static_cast<int32_t>(std::lround(from * R / 1000)), 0);
            fft_->echo_ms = b * 1000.0 / R + to;
        }
    } else {
        // The start the user picked stays: it is what the recalculation is for.
        fft_->fftbeg_samp = fft_->ManFFTbeg_samp;
        // Only channels that have a kept copy are restored.
        for (int32_t i = 0; i < channels; ++i)
            if (size_t(i) < ReCalcTimeDats.size() && ReCalcTimeDats[size_t(i)])
                Gdata->asdZ[i].reset(Tsamplemem::copy(*ReCalcTimeDats[size_t(i)]));
    }
    time_.clear();
    for (const auto& z : Gdata->asdZ)
        time_.push_back(toVector(z.get()));
    const double begin_ms = fft_->fftbeg_samp * 1000.0 / R;
    if (env.panel && env.panel->hasTimeDiagram()) {
        env.panel->setTimeRange_ms(Gdata->asdZ[0]->samples() * 1000.0 / R);
        env.panel->setFFTRangeLines_ms(begin_ms);
        env.panel->setAroundIps_ms(begin_ms);
    }
    if (settings_.rt60 && !time_.empty() && !time_[0].empty()) {
        // The decay starts at the impulse: the analysed window may begin well ahead of it (a
        // sweep's by up to 100 ms), and that stretch of silence would flatten the early decay.
        const auto b =
            std::min<size_t>(static_cast<size_t>(std::max(impulseAt_, 0)), time_[0].size());
        // rt_ is shown by showReverberation once the passes end.
        rt_ = reverberationTimes(
            {time_[0].begin() + static_cast<std::ptrdiff_t>(b), time_[0].end()}, R);
    }
    remark("Do FFT");
    post(kSpectra);
}

void tIpsMeas::FFTundDiagram() {
    // The 3D view takes one pass per band, at least one; the 2D diagram takes a single pass.
    passes_ = form_ == Sample_3D && env.view3d ? std::max(env.view3d->bandCount(), 1) : 1;
    pass_ = 0;
    passTime_ms_ = 1;
    windowStart_ = fft_->fftbeg_samp;
    spectra_.clear();
    // The response is computed once per spectrum step, before the first pass.
    computeResponse();
    nextPass();
}

void tIpsMeas::nextPass() {
    // Passes run only inside the spectrum step, so a stop or a new step in between ends the chain.
    if (ipsStep != kSpectra || !Gdata) return;
    const int32_t R = SFrate();
    const int32_t count = Gdata->asdZ.empty() ? 0 : Gdata->asdZ[0]->samples();
    // Passes past the end of the record have nothing to show.
    if (pass_ >= passes_ || windowStart_ >= count - 1) {
        finishPasses();
        return;
    }
    ++pass_;
    const int32_t n = fft_->SamplesFFT;
    const int32_t half = n / 2;
    // Both the phase and the group delay need the FFT's phase in radians (mode 1).
    const int32_t phaseMode = fft_->s2isphase || fft_->s2isGD ? 1 : 0;
    // The waterfall analyses only the first channel; the other channels' spectra are just cleared.
    const int32_t channels = form_ == Sample_3D ? 1 : static_cast<int32_t>(Gdata->asdZ.size());
    makeFFTwindow(fft_->FFTwin, n);
    spectra_.assign(static_cast<size_t>(channels), {});
    int32_t first = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(Gdata->asdZ.size()); ++i) {
        Gdata->asdDia[i].reset();
        Gdata->asdPh[i].reset();
        if (i >= channels) continue;
        const Tsamplemem& z = *Gdata->asdZ[i];
        const int32_t e = echoEnd(z.samples(), windowStart_, fft_->echo_ms, R);
        auto s = windowedSpectrum(z, windowStart_, e, n, R, phaseMode);
        // A failed spectrum shows as zeros, so the pass still completes.
        if (!s)
            s = WindowedSpectrum{std::vector<double>(size_t(half), 0.0),
                                 std::vector<double>(phaseMode ? size_t(half) : 0, 0.0), 0};
        if (i == 0) {
            first = s->firstBin;
            // The x axis is built from the first channel's first kept bin and serves every
            // channel.
            Gdata->sdX.reset(Tsamplemem::constructXaxis(half, n, first, R));
        }
        Gdata->asdDia[i] = fromVector(s->magnitude);
        Gdata->asdDia[i]->corriFastandLog(1.0, 0.0, Gdata->sdX.get(), true, &inCor);
        if (phaseMode) {
            std::vector<double> ph = s->phase;
            // The group delay uses the x axis's frequencies in Hz.
            if (fft_->s2isGD) {
                ph = groupDelay_ms(ph, toVector(Gdata->sdX.get()));
            } else {
                for (double& v : ph)
                    v *= kDeg;
            }
            Gdata->asdPh[i] = fromVector(ph);
        }
        // Each channel gets its own level correction factor and offset.
        if (i == 0)
            Gdata->asdDia[i]->calcDats(fft_->CorLFakL, fft_->CorLOffsL);
        else
            Gdata->asdDia[i]->calcDats(fft_->CorLFakR, fft_->CorLOffsR);
    }
    if (AnadataM) AnadataM->lsampFFTPoints = n;
    toMain(kCmdAverageCount, fft_->AveCounter);
    // The second curve shows the reference's ratio, the phase or the second channel.
    if (fft_->refmess && channels > 1) {
        Gdata->asdDia[0]->sub(*Gdata->asdDia[1]);
        if (phaseMode && Gdata->asdPh[0] && Gdata->asdPh[1]) {
            Gdata->asdPh[0]->sub(*Gdata->asdPh[1]);
            Gdata->asdDia[1].reset(Tsamplemem::copy(*Gdata->asdPh[0]));
        } else {
            Gdata->asdDia[1].reset();
        }
    } else if (phaseMode && channels > 1 && Gdata->asdPh[0]) {
        Gdata->asdDia[1].reset(Tsamplemem::copy(*Gdata->asdPh[0]));
    }
    for (int32_t i = 0; i < channels; ++i) {
        Curve c;
        c.f = toVector(Gdata->sdX.get());
        c.level_dB = toVector(Gdata->asdDia[i].get());
        c.phase_deg = toVector(Gdata->asdPh[i].get());
        spectra_[size_t(i)] = std::move(c);
    }
    // asdZz shows the time signals to the diagram without taking ownership.
    for (size_t i = 0; i < Gdata->asdZ.size(); ++i)
        Gdata->asdZz[i] = Gdata->asdZ[i].get();
    remark("Paint diagram: " + std::to_string(pass_));
    // The waterfall places each slice at its time stamp: the window's start in ms after the
    // impulse (from 1, since a stamp of 0 marks an empty slice there).
    Gdata->timestamp = passTime_ms_;
    // The next window of the waterfall.
    if (form_ == Sample_3D) {
        // Example: with 2 ms stepping at 48000 Hz, the second pass is stamped 3 and starts 96
        // samples after fftbeg_samp.
        passTime_ms_ += fft_->fft3Dstepping_ms;
        windowStart_ =
            static_cast<int32_t>(std::lround((passTime_ms_ - 1) * R / 1000)) + fft_->fftbeg_samp;
        if (env.panel && env.panel->hasTimeDiagram())
            env.panel->setFFTRangeLines_ms(windowStart_ * 1000.0 / R);
    }
    // handedOver_ counts hand-overs. The diagram calls nextPass back when it is done; if
    // handToDiagram answers false, a zero-delay timer continues the chain.
    ++handedOver_;
    if (!handToDiagram(*Gdata, chain_.receiver(), [this] { nextPass(); }))
        QTimer::singleShot(0, chain_.receiver(), [this] { nextPass(); });
}

void tIpsMeas::finishPasses() {
    // After a waterfall, the time diagram's lines return to the first window.
    if (form_ == Sample_3D && env.panel && env.panel->hasTimeDiagram())
        env.panel->setFFTRangeLines_ms(fft_->fftbeg_samp * 1000.0 / SFrate());
    if (!rt_.empty()) showReverberation();
    toMain(kCmdDiagramBuilt, form_ == Sample_3D ? 1 : 0);
    remark("Diagram ready");
    post(kReady);
}

void tIpsMeas::showReverberation() {
    const auto sec = [](const std::optional<double>& v) {
        return v ? formatReal("%.2f s", *v) : std::string("-");
    };
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> rows;
    std::vector<ResultTableSink::Curve> curves;
    const double R = SFrate();
    for (const BandDecay& d : rt_) {
        const std::string band = formatReal("%.0f Hz", d.band_hz);
        lines.push_back(band + "  EDT " + sec(d.edt_s) + "  T20 " + sec(d.t20_s) + "  T30 " +
                        sec(d.t30_s));
        rows.push_back(
            {band, sec(d.edt_s), sec(d.t20_s), sec(d.t30_s), formatReal("%.0f dB", d.noise_dB)});
        // A few thousand points draw the decay as well as every sample would.
        ResultTableSink::Curve c;
        c.name = band;
        // Example: 96000 decay points give step 24, drawn as 4000 points 0.5 ms apart at 48000 Hz.
        const size_t step = std::max<size_t>(d.decay_dB.size() / 4000, 1);
        c.dx = static_cast<double>(step) / R;
        for (size_t i = 0; i < d.decay_dB.size(); i += step)
            c.y.push_back(std::max(d.decay_dB[i], -192.0));
        curves.push_back(std::move(c));
    }
    // The 2D diagram gets one text line per band. The result sink gets the table and the decay
    // curves, in seconds and dB.
    if (env.diagram) env.diagram->setLcomment(lines, AnadataM ? AnadataM->iResultTextSize : 10);
    if (env.results)
        env.results->showResults({"Band", "EDT", "T20", "T30", "Noise floor"}, rows, curves, "s",
                                 "dB");
}

void tIpsMeas::computeResponse() {
    response_ = {};
    harmonics_.clear();
    // Without a time signal, response_ and harmonics_ stay empty.
    if (time_.empty() || time_[0].empty()) return;
    const int32_t R = SFrate();
    // The report frequencies default once, from the rate of the first shot that needs them.
    if (reportFrequencies.empty()) reportFrequencies = defaultFrequencies(R);
    const auto count = static_cast<int32_t>(time_[0].size());
    const int32_t b = std::clamp(fft_->fftbeg_samp, 0, count - 1);
    // The window the spectrum shows: at most one FFT length from its start. A deconvolved
    // sweep's response is clean to the end of the record, and its band limits ring longer.
    int32_t e = echoEnd(count, b, fft_->echo_ms, R);
    // Example: start 480, a 4096-point FFT and no echo time end the window at 4575, or at the
    // record's end if that comes first.
    if (!sweepResponse_) e = std::min(e, b + fft_->SamplesFFT - 1);
    // A sweep's window ends one tail after impulseAt_, which is 24000 samples at 48000 Hz without
    // rt60.
    if (sweepResponse_) e = std::min(e, impulseAt_ + static_cast<int32_t>(sweepTail_s() * R));
    const auto segment = [&](const std::vector<double>& x) {
        return std::vector<double>(x.begin() + b, x.begin() + std::min<int32_t>(e + 1, count));
    };
    // The phase refers to the impulse, wherever the window starts.
    const int32_t pre = impulseAt_ - b;
    auto h = responseAt(segment(time_[0]), pre, R, reportFrequencies);
    // The reference channel divides out the excitation, except after a fired MLS, whose
    // deconvolution already used the reference channel.
    if (fft_->refmess && time_.size() > 1 && firedKind_ != kSignalMls) {
        const auto r = responseAt(segment(time_[1]), pre, R, reportFrequencies);
        for (size_t k = 0; k < h.size(); ++k) {
            // A reference gain of zero gives gain 0, which shows as -192 dB.
            h[k].gain = r[k].gain > 0 ? h[k].gain / r[k].gain : 0;
            h[k].phase -= r[k].phase;
        }
    }
    for (size_t k = 0; k < h.size(); ++k) {
        // Example: a Dirac at -6 dB (gain 0.501) measured at gain 0.501 shows 0 dB.
        const double g = h[k].gain / excitationGain_;
        response_.f.push_back(reportFrequencies[k]);
        response_.level_dB.push_back(g > 0 ? std::max(20 * std::log10(g), -192.0) : -192.0);
        // std::remainder wraps the phase to ±π before conversion, so the phase shows within ±180°.
        response_.phase_deg.push_back(std::remainder(h[k].phase, 2 * std::numbers::pi) * kDeg);
    }
    if (!sweepResponse_) return;
    LogSweepParams p = settings_.sweep;
    p.rate = R;
    // The harmonic segments start 10 ms ahead of each harmonic's response.
    const auto lead = static_cast<int32_t>(std::lround(0.01 * R));
    // For harmonics 2 to 5, the response at k·f is reported at the fundamental f. Out-of-band
    // points show -192; for example, f = 5000 Hz with k = 5 at 48000 Hz gives 25000, which is
    // above 24000.
    for (int32_t k = 2; k <= 5; ++k) {
        const std::vector<double> seg =
            harmonicSegment(*sweepResponse_, p, k, lead, static_cast<int32_t>(time_[0].size()));
        std::vector<double> fk;
        for (double f : reportFrequencies)
            fk.push_back(f * k);
        const auto hk = responseAt(seg, lead, R, fk);
        Curve c;
        for (size_t j = 0; j < hk.size(); ++j) {
            c.f.push_back(reportFrequencies[j]);
            const bool inBand = fk[j] < 0.5 * R && fk[j] <= p.to && reportFrequencies[j] >= p.from;
            c.level_dB.push_back(
                inBand && hk[j].gain > 0 ? std::max(20 * std::log10(hk[j].gain), -192.0) : -192.0);
        }
        harmonics_.emplace_back(k, std::move(c));
    }
}

void tIpsMeas::stateRepeat() {
    // In continuous mode the input stops, and kStart is both posted and set, so that stateStart's
    // guard lets it through.
    if (fft_->NahConti && getMeasRun()) {
        if (fft_->nextcurve && env.diagram) env.diagram->newcurves(2);
        if (env.sound) env.sound->startInput(false);
        post(kStart);
        ipsStep = kStart;
        return;
    }
    // Otherwise the average counter is set to its target before the stop.
    fft_->AveCounter = fft_->AveValue;
    toMain(kCmdAverageCount, fft_->AveCounter);
    post(kStop);
}

void tIpsMeas::stateStop() {
    noTrigger_.stop();
    fire_.stop();
    if (env.sound) {
        env.sound->setDataNotification(false);
        env.sound->startInput(false);
        if (outputStarted_) env.sound->startOutput(false);
    }
    outputStarted_ = false;
    restoreGenerator();
    setMeasRun(false);
    toMain(kCmdAverageCount, fft_->AveCounter);
    toMain(kCmdLevelLeft, -192);
    toMain(kCmdLevelRight, -192);
    // The kept signals are resized to the channel count, and existing entries stay for
    // ClickRecalc.
    ReCalcTimeDats.resize(static_cast<size_t>(channelCount()));
    ipsStep = kRest;
}

bool tIpsMeas::ClickRecalc() {
    if (!fft_ || !Gdata || getMeasRun()) return false;
    // Without a manual start, the current FFT start is taken.
    if (fft_->ManFFTbeg_samp <= 0) fft_->ManFFTbeg_samp = fft_->fftbeg_samp;
    if (ReCalcTimeDats.empty()) return false;
    for (const auto& c : ReCalcTimeDats)
        if (!c) return false;
    // The analysis runs again on the kept signals: the arrays are sized again for them.
    Gdata->makeAsd(1);
    if (Gdata->asdZ.size() > ReCalcTimeDats.size()) return false;
    for (size_t i = 0; i < Gdata->asdZ.size(); ++i)
        Gdata->asdZ[i].reset(Tsamplemem::copy(*ReCalcTimeDats[i]));
    // The chain reruns from kDiracs, whose manual branch restores the kept signals.
    ipsStep = kDiracs;
    post(kDiracs);
    return true;
}

void registerImpulseMeasurement(MeasurementRegistry& registry) {
    // Any form other than 3D makes a 2D measurement.
    registry.add(MeasurementKind::Impulse, [](const ModeRow& row, const MeasureEnvironment& env) {
        return std::make_unique<tIpsMeas>(env, row.mode,
                                          row.form == Sample_3D ? Sample_3D : Sample_2D);
    });
}

} // namespace tonalyx
