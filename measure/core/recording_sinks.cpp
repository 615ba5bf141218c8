#include "measure/core/recording_sinks.h"

#include <algorithm>

#include "dsp/samplemem.h"
#include "platform/numbers.h"

namespace tonalyx {

namespace {
// The values of m into `to`, whose room serves again: a live run records every frame.
void copyValues(const Tsamplemem* m, std::vector<double>& to) {
    // A null memory, no samples or no sample pointer all give an empty vector.
    if (!m || m->samples() <= 0 || !m->smpoi()) {
        to.clear();
        return;
    }
    to.assign(m->smpoi(), m->smpoi() + m->samples());
}

template <class Blocks> void copyAll(const Blocks& blocks, std::vector<std::vector<double>>& to) {
    // The output gets one vector per block, and a null block gives an empty vector in its slot.
    to.resize(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        copyValues(blocks[i].get(), to[i]);
}

// Builds a call record such as withArgs("setSF", {48000}): the name, then one space and the
// formatted value per argument.
std::string withArgs(std::string name, std::initializer_list<double> args) {
    for (double a : args)
        name += " " + formatGeneral(a);
    return name;
}
} // namespace

RecordingDiagram::RecordingDiagram(bool autoAnswer)
    : autoAnswer_(autoAnswer), draw_(kMsgPutDia, [this](int32_t) { drawOne(); }) {}

void RecordingDiagram::PutDiaData(HandOver handOver) {
    ++handOvers;
    queue_.push_back(std::move(handOver));
    // Each hand-over posts its own draw step, and each step draws one queued hand-over, oldest
    // first.
    if (autoAnswer_) draw_.post();
}

void RecordingDiagram::drawOne() {
    if (queue_.empty()) return;
    // A withdrawn hand-over stays in the queue; its data() is null when it is drawn.
    HandOver h = std::move(queue_.front());
    queue_.pop_front();
    if (const TGdata* g = h.data()) {
        // The snapshot is created once and then overwritten, so its vectors keep their room from
        // one frame to the next.
        DiagramSnapshot& s = last ? *last : last.emplace();
        // Without analysis settings the form is reported as Sample_2D.
        s.form = g->AnaFFT ? g->AnaFFT->DiagramForm : Sample_2D;
        copyAll(g->asdDia, s.channels);
        copyAll(g->asdPh, s.phases);
        copyValues(g->sdX.get(), s.x);
        s.lines = g->ComStrList ? *g->ComStrList : std::vector<std::string>{};
        s.sfi = g->sfi;
        s.timestamp = g->timestamp;
        ++drawn;
        if (TGdata* own = exchange ? h.exchangeable() : nullptr) {
            size_t k = 0;
            // The slot index k runs over all spectrum entries and then all phase entries. Example:
            // with two channels, the spectra use slots 0 and 1 and the phases use slots 2 and 3. A
            // null entry still uses up a slot but is not swapped.
            for (auto* entries : {&own->asdDia, &own->asdPh}) {
                for (auto& m : *entries) {
                    if (taken.size() <= k) taken.resize(k + 1);
                    // On the first exchange a slot holds no block yet, so a fresh 256-sample block
                    // is made to put into the lent data.
                    if (m && !taken[k]) taken[k] = std::make_unique<Tsamplemem>(256);
                    // The lent block moves into `taken`, and the block kept from the last exchange
                    // takes its place in the lent data.
                    if (m) std::swap(m, taken[k]);
                    ++k;
                }
            }
        }
    } else {
        ++foundWithdrawn;
    }
    // The hand-over is answered whether it was drawn or found withdrawn.
    h.taken();
}

void RecordingDiagram::answerAll() {
    // Each drawOne pops one entry, so the loop ends even when hand-overs were withdrawn.
    while (!queue_.empty())
        drawOne();
}

void RecordingDiagram::loadDia(const std::filesystem::path& file, std::string_view topic,
                               const tdiaset* ds) {
    // The defaults are kept only when given; a null ds leaves the last ones in place.
    if (ds) lastDefaults = *ds;
    // Only the file name goes into the record, so records do not depend on the directory.
    calls.push_back("loadDia " + file.filename().string() + " " + std::string(topic));
}

bool RecordingDiagram::saveDia(const std::filesystem::path& file, std::string_view topic) {
    calls.push_back("saveDia " + file.filename().string() + " " + std::string(topic));
    return true;
}

void RecordingDiagram::setUnit2selCurves(const std::string& unit1, const std::string& unit2) {
    units = {unit1, unit2};
    calls.push_back("setUnit2selCurves " + unit1 + " " + unit2);
}

void RecordingDiagram::setYUnitText(const std::string& unit) {
    yUnit = unit;
    calls.push_back("setYUnitText " + unit);
}

void RecordingDiagram::setFFTpoints(int32_t points) {
    calls.push_back(withArgs("setFFTpoints", {double(points)}));
}

void RecordingDiagram::setXAxis(double xmin, double xmax, const std::string& unit) {
    calls.push_back(withArgs("setXAxis", {xmin, xmax}) + " " + unit);
}

void RecordingDiagram::setSF(int32_t rate) {
    calls.push_back(withArgs("setSF", {double(rate)}));
}

void RecordingDiagram::setMarker(double x1, double y1, double x2, double y2, bool on1, bool on2) {
    calls.push_back(withArgs("setMarker", {x1, y1, x2, y2, double(on1), double(on2)}));
}

void RecordingDiagram::setMarkerOn(bool on1, bool on2) {
    calls.push_back(withArgs("setMarkerOn", {double(on1), double(on2)}));
}

void RecordingDiagram::newcurves(int32_t count) {
    calls.push_back(withArgs("newcurves", {double(count)}));
}

void RecordingDiagram::setInputNames2CurveComments(const std::vector<std::string>& names) {
    channelNames = names;
    calls.push_back("setInputNames2CurveComments");
}

void RecordingDiagram::setLcomment(const std::vector<std::string>& lines, int32_t fontSize) {
    resultLines = lines;
    calls.push_back(withArgs("setLcomment", {double(lines.size()), double(fontSize)}));
}

void RecordingDiagram::reset() {
    calls.push_back("reset");
}

void RecordingDiagram::showWindow() {
    calls.push_back("showWindow");
}

void RecordingDiagram::hideWindow() {
    calls.push_back("hideWindow");
}

void RecordingSecondaryPanel::OpenSecundaryWindow(int32_t typ) {
    opened.push_back(typ);
    attached = typ;
}

bool RecordingSecondaryPanel::hasTimeDiagram() const {
    // Any attached panel type other than 8 and 9 counts as having a time diagram; kNoPanel counts
    // as none.
    return attached != kNoPanel && attached != 8 && attached != 9;
}

void RecordingView3D::loadSettings(const std::filesystem::path& file, std::string_view topic) {
    calls.push_back("loadSettings " + file.filename().string() + " " + std::string(topic));
}

bool RecordingView3D::saveSettings(const std::filesystem::path& file, std::string_view topic) {
    calls.push_back("saveSettings " + file.filename().string() + " " + std::string(topic));
    return true;
}

void RecordingView3D::setSampling(int32_t samplesFFT, int32_t rate) {
    calls.push_back(withArgs("setSampling", {double(samplesFFT), double(rate)}));
}

void RecordingView3D::prepare() {
    visible = true;
    calls.push_back("prepare");
}

void RecordingLevelMeter::LevelLR(double left, double right) {
    // While the meter is off, levels are dropped rather than stored.
    if (on) levels.emplace_back(left, right);
}

tCBtoMain RecordingMainCallback::callback() {
    // The callback captures this, so the RecordingMainCallback must outlive every copy of it.
    return [this](int32_t cmd, intptr_t para) {
        RecordedCommand c{cmd, para, {}};
        if (cmd == kCmdRemark) {
            // The remark is copied during the call, because its address is valid only until the
            // call returns.
            c.text = std::string(remarkText(para));
            c.para = 0; // the address is meaningless after the call
        }
        commands.push_back(std::move(c));
    };
}

ScriptedSoundPort::ScriptedSoundPort() {
    request.Mode = 0;
}

bool ScriptedSoundPort::channelCounts(int32_t& in, int32_t& out) {
    in = inputs;
    out = outputs;
    // The port reports success when at least one direction has a channel.
    return in > 0 || out > 0;
}

int32_t ScriptedSoundPort::startInput(bool run) {
    if (!run) {
        inputRunning = false;
        return 0;
    }
    // A refused rate makes the start fail with the error bit, and nothing is recorded.
    if (rateRefused) {
        inputRunning = false;
        return 8;
    }
    // The input counts as running only with bit 0 set and bit 3 clear.
    inputRunning = (inputStartResult & 9) == 1;
    return inputStartResult;
}

bool ScriptedSoundPort::setInputRate(uint32_t r) {
    // Returns true even for a refused rate; the refusal shows only at the next startInput.
    // Example: with refusedRates {44100}, setInputRate(44100) keeps the rate at 48000, and
    // startInput(true) then returns 8.
    rateRefused = std::find(refusedRates.begin(), refusedRates.end(), r) != refusedRates.end();
    if (!rateRefused) rate = r;
    return true;
}

int32_t ScriptedSoundPort::startOutput(bool run) {
    outputRunning = run;
    // Answers 2 for a start and 0 for a stop.
    return run ? 2 : 0;
}

int32_t ScriptedSoundPort::setFuturePara(int32_t kind, uint32_t value) {
    futureParas.emplace_back(kind, value);
    return 0;
}

int64_t ScriptedSoundPort::fetchNewest(Tsamplemem* const* mems, int32_t highIndex) {
    // Every call is counted, including those that find the queue empty.
    ++fetchCalls;
    if (fetches.empty()) return 0;
    Fetch f = std::move(fetches.front());
    fetches.pop_front();
    // A fetch with a result of zero or less still uses up its entry but writes no samples.
    if (f.result > 0) {
        // Channels are filled up to highIndex inclusive, limited by how many channels the fetch
        // holds; null memories are skipped.
        for (int32_t i = 0; i <= highIndex && i < int32_t(f.channels.size()); ++i) {
            Tsamplemem* m = mems[i];
            if (!m) continue;
            const auto& v = f.channels[size_t(i)];
            // The memory is sized to the channel's number of values before they are written into
            // it.
            m->resize2(int32_t(v.size()));
            m->move(v.data(), int32_t(v.size()), 0, int32_t(v.size()));
        }
    }
    return f.result;
}

} // namespace tonalyx
