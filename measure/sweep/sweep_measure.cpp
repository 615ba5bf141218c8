#include "measure/sweep/sweep_measure.h"

#include "measure/loudspeaker/tsp.h"

#include "measure/core/sinks.h"
#include "measure/core/step_chain.h"
#include "measure/sweep/step_check.h"
#include "platform/ini_store.h"

#include <algorithm>
#include <string>

namespace tonalyx {

tSweepmeas::tSweepmeas(const MeasureEnvironment& e)
    : tMeasureObj(e), replies_(std::make_unique<StepChain>(kMsgSweepStep + 0x1000, nullptr)) {
    Tsweepfrm2::Hooks hooks;
    hooks.handOver = [this](std::unique_ptr<TGdata> g) {
        // The earlier hand-over is withdrawn by the new one before its data is freed.
        if (handToDiagram(*g, replies_->receiver(), [] {})) lent_ = std::move(g);
    };
    hooks.progress = [this] {
        if (progressObserver_) progressObserver_();
    };
    hooks.runState = [this] { WobEvent(); };
    hooks.point = [this](double f, double a, double b) {
        if (pointObserver_) pointObserver_(f, a, b);
    };
    engine_ = std::make_unique<Tsweepfrm2>(env.sound, env.diagram, &env.calibration,
                                           env.inputFilters, std::move(hooks));
}

tSweepmeas::~tSweepmeas() {
    withdrawHandOver();
}

StepReadout tSweepmeas::readout() const {
    const Tsweepfrm2& e = *engine_;
    const Twobdat& w = e.getWobDat();
    StepReadout out;
    // A synchronous sweep knows its number of steps; an external one grows with every tone.
    // (After the last step the engine's counter stands one past it.)
    out.openEnded = !w.wobSync;
    out.steps = w.wobAnzSteps;
    out.step = w.wobSync ? std::min(e.aktStepG + 1, w.wobAnzSteps) : e.aktStepG + 1;
    out.xQuantity = StepQuantity::Frequency_Hz;
    out.x = e.aktFreq;
    out.pause_s = e.pauseCountDown;
    out.doubts = pointFlagNames(e.aktFlags);
    out.channelQuantity = ChannelQuantity::LevelFS;
    out.channel = {e.aktLevL, e.aktLevR};
    out.overload = {(e.OverL & 0xFF) != 0, ((e.OverL >> 8) & 0xFF) != 0};
    if (!e.wobbelnAktiv()) out.failure = e.failure;
    return out;
}

std::string tSweepmeas::diagramTopic() const {
    return std::string(measuringModeName(mode_)) + engine_->getRMname();
}

eMeasRes tSweepmeas::Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                          const Tcorri& dCor) {
    tMeasureObj::Init(para1, para2, iCor, oCor, dCor);
    AnaFFTdM = para1;
    AnadataM = para2;
    if (AnaFFTdM) {
        AnaFFTdM->MeasuringObj = this;
        const int32_t m = AnaFFTdM->MeasuringModeF;
        mode_ = m == kSweepImpedance || m == kSweepDistortion || m == kSweepSpeaker
                    ? m
                    : kSweepResponse;
    }
    inCor = iCor;
    outCor = oCor;
    dispCor = dCor;
    if (!env.settingsFile.empty()) LoadFromIni(env.settingsFile);
    // After the load: the stored diagram form of the mode's section must not override it (the
    // diagram draws only sweep-form data as a sweep).
    if (AnaFFTdM) AnaFFTdM->DiagramForm = Samplesweep;
    if (TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr) {
        SoundMerk = *go;
        haveSoundMerk_ = true;
        go->modeL = go->modeR = kSignalSine;
    }
    const cFFTdat fftDefaults;
    const cAnaPara anaDefaults;
    engine_->initFreqgen(mode_, inCor, outCor, AnaFFTdM ? *AnaFFTdM : fftDefaults,
                         AnadataM ? *AnadataM : anaDefaults);
    if (env.panel) env.panel->OpenSecundaryWindow(mode_);
    if (env.diagram && !env.settingsFile.empty()) {
        const tdiaset ds = engine_->diagramDefaults();
        env.diagram->loadDia(env.settingsFile, diagramTopic(), &ds);
    }
    BuildDia();
    engine_->fitImpedanceAxis();
    return mereOK;
}

void tSweepmeas::BuildDia() {
    if (env.diagram) {
        env.diagram->showWindow();
        env.diagram->setSF(SFmeas);
        env.diagram->reset();
    }
    toMain(kCmdDiagramBuilt, 0);
}

eMeasRes tSweepmeas::DeInit(int32_t para) {
    if (engine_->wobbelnAktiv()) engine_->STOPbutClick();
    if (TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr; go && haveSoundMerk_)
        *go = SoundMerk;
    if (!env.settingsFile.empty()) saveToINI(env.settingsFile);
    if (env.sound) {
        env.sound->startOutput(false);
        env.sound->startInput(false);
        env.sound->setDataNotification(false);
    }
    withdrawHandOver();
    lent_.reset();
    engine_->closefreqgen();
    // closefreqgen gives back the frequency and kind it remembered; the whole record wins.
    if (TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr; go && haveSoundMerk_)
        *go = SoundMerk;
    return tMeasureObj::DeInit(para);
}

int32_t tSweepmeas::Mexecute2(int32_t) {
    return 0;
}

eMeasRes tSweepmeas::Mexecute(double) {
    if (fMeasrun) engine_->ISoundData();
    setMeasRun(engine_->wobbelnAktiv());
    return mereOK;
}

eMeasRes tSweepmeas::Mstart(int32_t para) {
    const bool active = fMeasrun || engine_->wobbelnAktiv();
    if (active && soundStillRuns(engine_->getWobDat().wobSync)) {
        engine_->STOPbutClick();
        setMeasRun(false);
    } else if (para != -1) {
        // The sound path stopped under the sweep: what is left of it ends before the new start,
        // so one request starts.
        if (active) {
            engine_->STOPbutClick();
            setMeasRun(false);
        }
        if (env.sound) env.sound->setDataNotification(true);
        engine_->refreshSettings(AnaFFTdM, AnadataM);
        engine_->sweepStart();
        if (env.diagram && env.sound)
            env.diagram->setInputNames2CurveComments(env.sound->inputChannelNames());
        setMeasRun(engine_->wobbelnAktiv());
    }
    toMain(kCmdAverageDone, AnaFFTdM ? AnaFFTdM->AveValue : 1);
    return mereOK;
}

bool tSweepmeas::applyWobdat(const Twobdat& nw) {
    const std::string topicBefore = diagramTopic();
    if (engine_->wobbelnAktiv() || !engine_->setWobdat(nw)) return false;
    engine_->resetPoints();
    // Each reference keeps its own diagram look: a new reference brings its own section, with
    // its phase axis on a first use.
    if (env.diagram && !env.settingsFile.empty() && diagramTopic() != topicBefore) {
        env.diagram->saveDia(env.settingsFile, topicBefore);
        const tdiaset ds = engine_->diagramDefaults();
        env.diagram->loadDia(env.settingsFile, diagramTopic(), &ds);
    }
    if (env.diagram) env.diagram->reset();
    engine_->fitImpedanceAxis();
    return true;
}

void tSweepmeas::unitTexts() {
    engine_->refreshSettings(AnaFFTdM, AnadataM);
}

void tSweepmeas::WobEvent() {
    setMeasRun(engine_->wobbelnAktiv());
}

double tSweepmeas::calcGoodFrameRate_ms() {
    return engine_->getWobDat().wobSync ? 0.0 : env.frameInterval_ms;
}

eMeasRes tSweepmeas::SetCors(const Tcorri& iCor, const Tcorri& oCor, const Tcorri& dCor) {
    inCor = iCor;
    outCor = oCor;
    dispCor = dCor;
    engine_->SetCors(inCor, outCor);
    return mereOK;
}

eMeasRes tSweepmeas::SetChannels(int32_t iCha, int32_t oCha) {
    engine_->SetChannels(iCha, oCha);
    return mereOK;
}

void tSweepmeas::LoadFromIni(const std::filesystem::path& LOADname) {
    auto doc = IniDocument::open(LOADname);
    if (AnaFFTdM) AnaFFTdM->LoadFFTfromIniL(*doc, measuringModeName(mode_));
    Twobdat w;
    loadWobdat(w, *doc);
    engine_->setWobdat(w);
    // The loudspeaker inputs are edited in the sweep's dialog and kept with its settings.
    LoadTSPsettings(*doc, TSPdata());
}

bool tSweepmeas::saveToINI(const std::filesystem::path& savename) {
    auto doc = IniDocument::open(savename);
    if (AnaFFTdM) AnaFFTdM->SaveFFTtoIniL(*doc, measuringModeName(mode_));
    // The analysis settings belong to the program, which loads and saves them.
    saveWobdat(engine_->getWobDat(), *doc);
    SaveTSPsettings(*doc, TSPdata());
    bool ok = true;
    if (env.diagram) ok = env.diagram->saveDia(savename, diagramTopic());
    return doc->updateFile() && ok;
}

// The sweep's own names of its modes are the registry's rows.
static_assert(kSweepResponse == kModeSweep && kSweepImpedance == kModeImpedance &&
              kSweepDistortion == kModeDistortion && kSweepSpeaker == kModeLoudspeaker);

void registerSweepMeasurement(MeasurementRegistry& registry) {
    registry.add(MeasurementKind::Sweep, [](const ModeRow&, const MeasureEnvironment& env) {
        return std::make_unique<tSweepmeas>(env);
    });
}

} // namespace tonalyx
