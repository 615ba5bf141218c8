/*
 * Implements the base of every measuring mode: lifecycle defaults, the remote "ready" reply,
 * hand-overs of data to the diagram, and callbacks to the controller. Init and DeInit reset the
 * running flag through setMeasRun and create or free the scratch memory. setMeasRun is where a
 * pending remote request turns into the reply text that remoteReplyText() exposes. The hand-over
 * methods and DeInit and the destructor share one lease, so at most one hand-over is lent at a
 * time.
 */
#include "measure/core/measure_object.h"

#include "measure/core/sinks.h"
#include "soundservice/varnel_api.h"

#include <cstring>

namespace tonalyx {

namespace {
std::string& replyText() {
    static std::string text;
    return text;
}
} // namespace

// A null para gives an empty view; otherwise the text runs up to its first NUL.
std::string_view remarkText(intptr_t para) {
    const char* text = reinterpret_cast<const char*>(para);
    return text ? std::string_view(text, std::strlen(text)) : std::string_view();
}

const std::string& remoteReplyText() {
    return replyText();
}

tMeasureObj::tMeasureObj(const MeasureEnvironment& environment) : env(environment) {}

tMeasureObj::~tMeasureObj() {
    lease_.withdraw();
}

eMeasRes tMeasureObj::Init(cFFTdat*, cAnaPara*, const Tcorri&, const Tcorri&, const Tcorri&) {
    setMeasRun(false);
    bSendRemote = false;
    // The rate is read from the sound port once per Init and is not updated later.
    SFmeas = env.sound ? static_cast<int32_t>(env.sound->inputRate()) : 0;
    Sdatas = std::make_unique<Tsamplemem>(1000);
    return mereOK;
}

eMeasRes tMeasureObj::DeInit(int32_t) {
    // The hand-over is withdrawn before the scratch memory and panel go, so the diagram cannot
    // answer into data that is being torn down.
    lease_.withdraw();
    setMeasRun(false);
    if (env.panel) env.panel->closeSecondary();
    Sdatas.reset();
    return mereOK;
}

void tMeasureObj::LoadFromIni(const std::filesystem::path&) {}

bool tMeasureObj::saveToINI(const std::filesystem::path&) {
    return true;
}

void tMeasureObj::setMeasRun(bool bo) {
    std::string& text = replyText();
    // The text is cleared on every call, so a start or a second stop empties it. Example: a
    // running measurement with a remote request stops, and the text becomes "Mready\0"; a later
    // setMeasRun(false) finds fMeasrun false and leaves it empty.
    text.clear();
    // The explicit length keeps the trailing NUL, which assigning from the literal as a C string
    // would drop.
    if (fMeasrun && bSendRemote && !bo) text.assign("Mready\0", 7);
    fMeasrun = bo;
    if (!text.empty()) bSendRemote = false;
}

void tMeasureObj::SendRemoteMeasReady(int32_t) {
    bSendRemote = true;
}

bool tMeasureObj::handToDiagram(const TGdata& data, QObject* replyTo, std::function<void()> reply) {
    // The earlier hand-over is withdrawn even when there is no diagram to lend to.
    lease_.withdraw();
    if (!env.diagram) return false;
    lease_ = HandOver::lend(data, replyTo, std::move(reply));
    env.diagram->PutDiaData(lease_);
    return true;
}

bool tMeasureObj::handToDiagramExchanging(TGdata& data, QObject* replyTo,
                                          std::function<void()> reply) {
    lease_.withdraw();
    if (!env.diagram) return false;
    lease_ = HandOver::lendExchangeable(data, replyTo, std::move(reply));
    env.diagram->PutDiaData(lease_);
    return true;
}

void tMeasureObj::toMain(int32_t cmd, intptr_t para) const {
    if (CBtoMain) CBtoMain(cmd, para);
}

void tMeasureObj::remarkToMain(const std::string& text) const {
    toMain(kCmdRemark, reinterpret_cast<intptr_t>(text.c_str()));
}

bool tMeasureObj::soundStillRuns(bool withOutput) const {
    if (!env.sound) return true;
    // Every wanted bit must be set. Without output only the input-running bit is tested; with
    // output both bits are tested.
    const uint32_t want = sdapi::kStatusInRunning | (withOutput ? sdapi::kStatusOutRunning : 0u);
    return (env.sound->status() & want) == want;
}

} // namespace tonalyx
