/*
 * Runs a sweep of distortion over power or voltage as a measurement object driven by Init, Mstart,
 * Mexecute and DeInit. The sweep itself lives in a PowThdRun, which reports through hooks:
 * progress and log lines go to optional observers, the run state goes to setMeasRun, and finished
 * curves go to the diagram by a hand-over whose replies arrive on a StepChain. Init saves the
 * generator's shared record and switches both channels to sine, and DeInit writes the record back
 * and saves the settings, so the two calls belong together.
 */
#include "measure/power/power_measure.h"

#include "measure/core/sinks.h"
#include "measure/core/step_chain.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "soundservice/shared_fields.h"

#include <algorithm>

namespace tonalyx {

namespace {

std::string diagramTopic() {
    return std::string(measuringModeName(kModePowerDistortion));
}

} // namespace

// CR LF pairs are collapsed to LF before the text is shown; a lone CR stays.
bool tPowDistMeas::ForwardQuestions::askUser(const std::string& text) {
    std::string shown = text;
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;)
        shown.replace(at, 2, "\n");
    return notifier().ask("Warning", shown, false);
}

tPowDistMeas::tPowDistMeas(const MeasureEnvironment& e)
    : tMeasureObj(e), replies_(std::make_unique<StepChain>(kMsgPowDistStep + 0x1000, nullptr)) {
    // The hooks capture this; run_ is a member and is destroyed with the object.
    PowThdRun::Hooks hooks;
    hooks.progress = [this] {
        if (progressObserver_) progressObserver_();
    };
    hooks.runState = [this](bool on) { setMeasRun(on); };
    hooks.curves = [this](std::unique_ptr<TGdata> g) {
        // The curve data is kept in lent_ only when the diagram took it, until DeInit withdraws
        // the hand-over and resets it.
        if (handToDiagram(*g, replies_->receiver(), [] {})) lent_ = std::move(g);
    };
    hooks.logLine = [this](const std::string& line) {
        // The flag is true when this line is the log's only entry.
        if (logObserver_) logObserver_(line, run_->log().size() == 1);
    };
    run_ = std::make_unique<PowThdRun>(env.sound, env.diagram, &env.calibration, &questions_,
                                       std::move(hooks));
}

tPowDistMeas::~tPowDistMeas() {
    // The hand-over is withdrawn here too, in case DeInit did not run.
    withdrawHandOver();
}

eMeasRes tPowDistMeas::Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                            const Tcorri& dCor) {
    tMeasureObj::Init(para1, para2, iCor, oCor, dCor);
    AnaFFTdM = para1;
    AnadataM = para2;
    // The FFT data points back at this object and starts in the 2D sample form.
    if (AnaFFTdM) {
        AnaFFTdM->MeasuringObj = this;
        AnaFFTdM->DiagramForm = Sample_2D;
    }
    inCor = iCor;
    outCor = oCor;
    dispCor = dCor;
    if (TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr) {
        // The generator's shared record is saved whole before both channels switch to sine;
        // haveSoundMerk_ lets DeInit restore it only when it was saved.
        loadSharedWords(go, &SoundMerk, sizeof SoundMerk);
        haveSoundMerk_ = true;
        storeShared(go->modeL, int32_t{kSignalSine});
        storeShared(go->modeR, int32_t{kSignalSine});
    }
    if (!env.settingsFile.empty()) LoadFromIni(env.settingsFile);
    // After the load: a stored diagram form of the mode's section must not override it.
    if (AnaFFTdM) AnaFFTdM->DiagramForm = Samplesweep;
    // Without FFT data the run is set up from default-constructed FFT parameters.
    const cFFTdat fftDefaults;
    run_->initPowThd(inCor, outCor, AnaFFTdM ? *AnaFFTdM : fftDefaults);
    if (env.panel) env.panel->closeSecondary();
    if (env.diagram && !env.settingsFile.empty()) {
        tdiaset ds;
        ds.xlog = true;
        // The axis defaults follow the loaded settings in W or mV and go to loadDia under the
        // mode's name, the same topic saveToINI writes.
        ds.xmin = run_->s.PoDPowerMeas ? run_->s.PoDPowBeg_W : run_->s.PoDVoltBeg_mV;
        ds.xmax = run_->s.PoDPowerMeas ? run_->s.PoDPowEnd_W : run_->s.PoDVoltEnd_mV;
        ds.XEinheit = run_->s.PoDPowerMeas ? "W" : "mV";
        ds.ymin = -120;
        ds.ymax = 0;
        env.diagram->loadDia(env.settingsFile, diagramTopic(), &ds);
    }
    showUnitTexts();
    setPowAxis();
    BuildDia();
    return mereOK;
}

void tPowDistMeas::BuildDia() {
    if (env.diagram) {
        env.diagram->showWindow();
        env.diagram->setSF(SFmeas);
        env.diagram->reset();
    }
    toMain(kCmdDiagramBuilt, 0);
}

bool tPowDistMeas::showUnitTexts() {
    if (!env.diagram) return true;
    UnitLabelContext ctx;
    ctx.DistortionUnitInPercent = run_->PowAnaDat.DistortionUnitInPercent;
    ctx.sweepActive = true;
    ctx.sweepMode = 7; // labelled like a distortion sweep: % or dB
    env.diagram->setUnitContext(ctx);
    const std::string u = run_->PowAnaDat.DistortionUnitInPercent ? "%" : "dB";
    env.diagram->setUnit2selCurves(u, u);
    return true;
}

void tPowDistMeas::setPowAxis() {
    if (!env.diagram) return;
    const PowThdSettings& s = run_->s;
    if (s.PoDPowerMeas)
        env.diagram->setXAxis(s.PoDPowBeg_W, s.PoDPowEnd_W, "W");
    else
        env.diagram->setXAxis(s.PoDVoltBeg_mV, s.PoDVoltEnd_mV, "mV");
}

StepReadout tPowDistMeas::readout() const {
    const PowThdRun& r = *run_;
    StepReadout out;
    // After the last step the run's counter stands one past it.
    out.step = std::min(r.cStep + 1, r.s.PoDSteps);
    out.steps = r.s.PoDSteps;
    out.xQuantity = r.PowerMeasure() ? StepQuantity::Power_W : StepQuantity::Voltage_mV;
    // Only one channel's level is shown, the one PoDleftCH selects.
    out.x = r.s.PoDleftCH ? r.aktPowL : r.aktPowR;
    out.channelQuantity = r.PowAnaDat.DistortionUnitInPercent ? ChannelQuantity::DistortionPercent
                                                              : ChannelQuantity::DistortionDb;
    out.channel = {r.aktThdL, r.aktThdR};
    // overL holds the left channel's flag in its low byte and the right channel's in the next
    // byte.
    out.overload = {(r.overL & 0xFF) != 0, ((r.overL >> 8) & 0xFF) != 0};
    return out;
}

bool tPowDistMeas::logWanted() const {
    return run_->s.PoDdebugWindow;
}

void tPowDistMeas::clearLog() {
    run_->clearLog();
}

eMeasRes tPowDistMeas::DeInit(int32_t para) {
    // The sweep stops before the sound device does. The generator record is restored and the
    // settings saved, and the hand-over is withdrawn before the kept curves are released.
    if (run_->sweepruns()) run_->sweepStop();
    if (env.sound) {
        env.sound->setDataNotification(false);
        env.sound->startOutput(false);
        env.sound->startInput(false);
    }
    // The whole record, through the path the output thread reads without tearing.
    if (TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr; go && haveSoundMerk_)
        storeSharedWords(go, &SoundMerk, sizeof SoundMerk);
    if (!env.settingsFile.empty()) saveToINI(env.settingsFile);
    withdrawHandOver();
    lent_.reset();
    run_->deinitPowThd();
    return tMeasureObj::DeInit(para);
}

int32_t tPowDistMeas::Mexecute2(int32_t) {
    return 0;
}

eMeasRes tPowDistMeas::Mexecute(double) {
    // Each call mirrors the run's state and posts the next step only while the sweep runs.
    setMeasRun(run_->sweepruns());
    if (getMeasRun()) run_->postStep();
    return mereOK;
}

eMeasRes tPowDistMeas::Mstart(int32_t para) {
    setMeasRun(run_->sweepruns());
    // Toggles: a running sweep is stopped, and otherwise any para but -1 starts one; -1 only
    // reports the averaging count.
    if (fMeasrun) {
        if (env.sound) env.sound->setDataNotification(false);
        run_->sweepStop();
    } else if (para != -1) {
        if (env.sound) env.sound->setDataNotification(true);
        if (env.diagram && env.sound)
            env.diagram->setInputNames2CurveComments(env.sound->inputChannelNames());
        run_->sweepStart();
        // Running from here on: the first step is queued.
        setMeasRun(true);
    }
    // Sent on every call, with 1 when there is no FFT data.
    toMain(kCmdAverageDone, AnaFFTdM ? AnaFFTdM->AveValue : 1);
    return mereOK;
}

bool tPowDistMeas::applySettings(const PowThdSettings& s, const cAnaPara& ana) {
    // No change while a sweep runs, and false tells the caller the settings were not taken. The
    // axis is rebuilt only on a switch between power and voltage, the unit texts every time.
    if (run_->sweepruns()) return false;
    const bool modeChanged = s.PoDPowerMeas != run_->s.PoDPowerMeas;
    run_->s = s;
    run_->PowAnaDat.copyfrom(ana);
    if (modeChanged) setPowAxis();
    showUnitTexts();
    if (env.diagram) env.diagram->reset();
    return true;
}

double tPowDistMeas::calcGoodFrameRate_ms() {
    return 0;
}

eMeasRes tPowDistMeas::SetCors(const Tcorri& iCor, const Tcorri& oCor, const Tcorri& dCor) {
    inCor = iCor;
    outCor = oCor;
    dispCor = dCor;
    return mereOK;
}

eMeasRes tPowDistMeas::SetChannels(int32_t iCha, int32_t oCha) {
    if (AnaFFTdM) {
        AnaFFTdM->setAnzICha(iCha);
        AnaFFTdM->setAnzOCha(oCha);
    }
    return mereOK;
}

void tPowDistMeas::LoadFromIni(const std::filesystem::path& LOADname) {
    auto doc = IniDocument::open(LOADname);
    loadPowThd(run_->s, run_->PowAnaDat, *doc);
    if (AnaFFTdM) AnaFFTdM->LoadFFTfromIniL(*doc, measuringModeName(kModePowerDistortion));
}

bool tPowDistMeas::saveToINI(const std::filesystem::path& savename) {
    auto doc = IniDocument::open(savename);
    savePowThd(run_->s, run_->PowAnaDat, *doc);
    if (AnaFFTdM) AnaFFTdM->SaveFFTtoIniL(*doc, measuringModeName(kModePowerDistortion));
    bool ok = true;
    if (env.diagram) ok = env.diagram->saveDia(savename, diagramTopic());
    // updateFile runs even when saveDia failed, and the result is false if either step failed.
    return doc->updateFile() && ok;
}

void registerPowerMeasurement(MeasurementRegistry& registry) {
    // The factory ignores the mode row and builds a new object from the environment on each call.
    registry.add(MeasurementKind::PowerDistortion,
                 [](const ModeRow&, const MeasureEnvironment& env) {
                     return std::make_unique<tPowDistMeas>(env);
                 });
}

} // namespace tonalyx
