/*
 * Runs the oscilloscope mode on the sound input. Init loads the settings, opens the windows, asks
 * for a large receive ring and lends the traces to the scope screen together with a rate-switch
 * callback. Mstart toggles recording. Each Mexecute fetches the newest block of both channels into
 * two sample memories, has the traces cut a frame from it, and tells the screen whether the frame
 * was replaced. The ring size follows the traces' samples per frame and is re-sent before each
 * fetch when it changes. DeInit and the destructor take the traces back from the screen.
 */
#include "measure/scope/scope_measure.h"

#include "dsp/samplemem.h"
#include "measure/core/registry.h"
#include "measure/core/sinks.h"
#include "measure/scope/scope_sink.h"
#include "platform/ini_store.h"
#include "soundservice/boundary_records.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {
// This ring size is used until the traces' own frame size is sent; Mstart clears ring_ so that
// applyRing then sends the real size.
constexpr uint32_t kInitialRing = 262144;
} // namespace

tOSZImeas::tOSZImeas(const MeasureEnvironment& env) : tMeasureObj(env) {
    mem_[0] = std::make_unique<Tsamplemem>(0);
    mem_[1] = std::make_unique<Tsamplemem>(0);
}

tOSZImeas::~tOSZImeas() {
    if (env.scope) env.scope->detachTraces();
}

bool tOSZImeas::tryRate(uint32_t rate) {
    if (!env.sound) return false;
    env.sound->startInput(false);
    if (!env.sound->setInputRate(rate)) return false;
    // The input is restarted at the new rate to see whether it runs, using the same result test as
    // Mstart.
    const bool runs = (env.sound->startInput(true) & 9) == 1;
    // Probing while stopped must not leave the input recording.
    if (!getMeasRun() && !starting_) env.sound->startInput(false);
    return runs;
}

ScopeRateSwitch tOSZImeas::rateSwitch() {
    // The callback captures this, so the screen must drop it before the object goes away; DeInit
    // and the destructor both detach the traces.
    return [this](uint32_t rate) { return tryRate(rate); };
}

void tOSZImeas::applyRing() {
    const int32_t n = traces_.samplesPerFrame();
    // The size is only re-sent when it changed; ring_ holds the value last sent.
    if (n != ring_ && env.sound) {
        env.sound->setFuturePara(2, static_cast<uint32_t>(n));
        ring_ = n;
    }
}

eMeasRes tOSZImeas::Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                         const Tcorri& dCor) {
    tMeasureObj::Init(para1, para2, iCor, oCor, dCor);
    // The settings are loaded before the scope window is given the colours, so it receives the
    // loaded ones.
    if (!env.settingsFile.empty()) LoadFromIni(env.settingsFile);
    if (env.panel) env.panel->OpenSecundaryWindow(kPanelScope);
    if (env.sound) {
        env.sound->setFuturePara(2, kInitialRing);
        ring_ = static_cast<int32_t>(kInitialRing);
        if (TrecISample* isa = env.sound->inputRequest()) isa->Mode = 1;
        traces_.setSampleRate(env.sound->inputRate());
    }
    traces_.setTimeIndex(traces_.data().timeBidx);
    if (env.scope) {
        env.scope->attachTraces(&traces_, rateSwitch());
        env.scope->setColours(colours_);
        env.scope->frameDone(false);
    }
    if (env.diagram) env.diagram->showWindow();
    toMain(kCmdDiagramBuilt, 0);
    theTime = 100;
    return mereOK;
}

eMeasRes tOSZImeas::DeInit(int32_t para) {
    if (env.scope) colours_ = env.scope->colours();
    if (!env.settingsFile.empty()) saveToINI(env.settingsFile);
    if (getMeasRun()) Mstart(0);
    if (env.sound) {
        env.sound->setDataNotification(false);
        env.sound->startInput(false);
    }
    if (env.scope) env.scope->detachTraces();
    if (env.panel) env.panel->closeSecondary();
    return tMeasureObj::DeInit(para);
}

eMeasRes tOSZImeas::Mstart(int32_t para) {
    if (getMeasRun()) {
        setMeasRun(false);
        if (env.sound) {
            env.sound->setDataNotification(false);
            env.sound->startInput(false);
        }
        return mereOK;
    }
    if (para == -1 || !env.sound) return mereOK;
    failure_.clear();
    traces_.setSampleRate(env.sound->inputRate());
    // Full scale of a sine in mV peak to peak; the preamplifier's gain comes per channel with
    // every frame.
    traces_.setCalibration(2 * std::numbers::sqrt2 * env.calibration.InCalVal_mV);
    env.sound->setDataNotification(true);
    // starting_ stays set while setTimeIndex may probe rates through tryRate, so a probe during
    // the start leaves the input running.
    starting_ = true;
    traces_.setTimeIndex(traces_.data().timeBidx, rateSwitch());
    starting_ = false;
    if (env.scope && !traces_.rateStatus().empty()) env.scope->showStatus(traces_.rateStatus());
    // Clearing ring_ forces applyRing to send the current frame size even if it equals the last
    // one.
    ring_ = 0;
    applyRing();
    const int32_t r = env.sound->startInput(true);
    const bool running = (r & 9) == 1;
    setMeasRun(running);
    if (!running) {
        // A failed start undoes the notification and the input, so the mode is left stopped with
        // failure_ set.
        env.sound->setDataNotification(false);
        env.sound->startInput(false);
        failure_ = "the input could not be started (result " + std::to_string(r) + ")";
        remarkToMain(failure_);
        return mereFault;
    }
    return mereOK;
}

eMeasRes tOSZImeas::Mexecute(double) {
    if (!env.sound) return mereOK;
    applyRing();
    const uint32_t rate = env.sound->inputRate();
    const int32_t n = traces_.getSampleCount(rate);
    for (auto& m : mem_)
        if (m->samples() != n) m = std::make_unique<Tsamplemem>(n);
    Tsamplemem* mems[2] = {mem_[0].get(), mem_[1].get()};
    const int64_t result = env.sound->fetchNewest(mems, 1);
    // When the mode is stopped, nothing arrived or the count is not positive, no frame is cut and
    // theTime keeps its last value.
    if (!getMeasRun() || result <= 0 || n <= 0) return mereOK;
    QElapsedTimer timer;
    timer.start();
    traces_.setSampleRate(rate);
    const bool replaced = traces_.process(mem_[0]->smpoi(), mem_[1]->smpoi(), n,
                                          env.calibration.PreAmp_dBL, env.calibration.PreAmp_dBR);
    ++frames_;
    if (env.scope) env.scope->frameDone(replaced);
    theTime = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return mereOK;
}

double tOSZImeas::calcGoodFrameRate_ms() {
    // Example: 5 ms of processing with a 20 ms interval gives 25 ms.
    return std::min(theTime + env.frameInterval_ms, 1000.0);
}

void tOSZImeas::LoadFromIni(const std::filesystem::path& LOADname) {
    auto doc = IniDocument::open(LOADname);
    ScopeSettings s;
    s.data = traces_.data();
    s.colours = colours_;
    loadOsziSettings(*doc, s);
    colours_ = s.colours;
    traces_.setData(s.data);
    // The time index is set again after the loaded record, so the traces follow the loaded time
    // base.
    traces_.setTimeIndex(s.data.timeBidx);
    if (env.diagram) env.diagram->loadDia(LOADname, measuringModeName(kModeScope), nullptr);
}

bool tOSZImeas::saveToINI(const std::filesystem::path& savename) {
    auto doc = IniDocument::open(savename);
    // The diagram window's colour keys ("COLDIA", "COLGRID", ...) are the screen's under the
    // mode's section, keys being case-blind: the screen's are written last so that they stay.
    bool ok = true;
    if (env.diagram) ok = env.diagram->saveDia(savename, measuringModeName(kModeScope));
    ScopeSettings s;
    s.data = traces_.data();
    s.colours = env.scope ? env.scope->colours() : colours_;
    saveOsziSettings(*doc, s);
    // The file is written even if the diagram save failed; the result is false if either step
    // failed.
    return doc->updateFile() && ok;
}

void registerScopeMeasurement(MeasurementRegistry& registry) {
    registry.add(MeasurementKind::Scope, [](const ModeRow&, const MeasureEnvironment& env) {
        return std::make_unique<tOSZImeas>(env);
    });
}

} // namespace tonalyx
