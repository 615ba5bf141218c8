/*
 * Presents the sound server's default source and default sink as one mixer device with two
 * destinations. Capture is the source: its ports form a MUX, and each port is a source line with
 * its own volume. Playback is the sink's master volume and mute. A threaded main loop runs the
 * server connection, and every public method takes the loop lock and waits, up to the timeout, for
 * the operations it starts, so connect must succeed before anything else is used. Server change
 * events refresh the cached Endpoint on the loop thread, and differences are queued to the opening
 * thread as notifyChange calls.
 */
#include "binding/mixers/pulse_mixer.h"

#include <QMetaObject>
#include <QObject>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tonalyx {

using namespace mixer;

namespace {

// Lines and controls by identifier; a port's volume control is kCtlPortVolume + port.
enum : uint32_t { kLineRec = 1, kLinePlay = 2, kLineSource = 10 };
// The unnamed members count on from kCtlMux (2, 3, 4), and port volume identifiers start at 100,
// so the two ranges never meet.
enum : uint32_t { kCtlMux = 1, kCtlSourceMute, kCtlMaster, kCtlSinkMute, kCtlPortVolume = 100 };

// The model cuts list item texts to this many bytes and matches them with the lines' names, so
// port names are cut alike (at a character boundary).
constexpr size_t kItemTextBytes = 19;
std::string itemText(std::string s) {
    if (s.size() <= kItemTextBytes) return s;
    size_t n = kItemTextBytes;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a character's
    // first byte. For example, a 25-byte text whose byte 19 continues a two-byte character is cut
    // to 18 bytes.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
    return s;
}

// A source or sink as the server last described it.
struct Endpoint {
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    uint8_t channels = 2;
    pa_cvolume volume{};
    // The last volume above silence: writes keep its balance between the channels.
    pa_cvolume shape{};
    bool mute = false;
    std::vector<std::string> ports;     // server names
    std::vector<std::string> portTexts; // shown, cut like list items
    int activePort = -1;
    // Set only once the server has described the endpoint; destination() refuses a side that is
    // still unknown.
    bool known = false;
};

template <class Info> void describe(Endpoint& e, const Info& i) {
    e.index = i.index;
    e.name = i.name ? i.name : "";
    // An endpoint without a description shows its server name instead.
    e.description = i.description ? i.description : e.name;
    e.channels = i.volume.channels;
    e.volume = i.volume;
    // Only a volume with some channel above silence becomes the shape, so muting to zero keeps the
    // earlier balance for the next write.
    if (pa_cvolume_max(&i.volume) > PA_VOLUME_MUTED) e.shape = i.volume;
    e.mute = i.mute != 0;
    e.ports.clear();
    e.portTexts.clear();
    e.activePort = -1;
    // At most 19 ports are kept; an active port beyond those leaves activePort at -1.
    for (uint32_t p = 0; p < i.n_ports && p < 19; ++p) {
        const auto* port = i.ports[p];
        e.ports.emplace_back(port->name);
        e.portTexts.push_back(itemText(port->description ? port->description : port->name));
        if (i.active_port && i.active_port == port) e.activePort = static_cast<int>(p);
    }
    e.known = true;
}

uint32_t volumeOf(const Endpoint& e) {
    // The loudest channel gives the mixer value.
    return mixerValueOfPulseVolume(pa_cvolume_max(&e.volume));
}

class PulseMixerDevice final : public MixerDevice {
  public:
    explicit PulseMixerDevice(std::chrono::milliseconds timeout) : timeout_(timeout) {}
    // Disconnects under the lock, then stops the loop so its thread has ended before the context
    // and the loop are released.
    ~PulseMixerDevice() override {
        if (loop_) {
            pa_threaded_mainloop_lock(loop_);
            if (ctx_) pa_context_disconnect(ctx_);
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        }
        if (ctx_) pa_context_unref(ctx_);
        if (loop_) pa_threaded_mainloop_free(loop_);
        // After the loop has stopped: nothing posts to the receiver any more, and reports still
        // queued for it go with it.
        receiver_.reset();
    }

    bool connect() {
        // Created first, on the calling thread, so reports queued to it are handled on that
        // thread.
        receiver_ = std::make_unique<QObject>();
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tonalyx mixer");
        if (!ctx_) return false;
        pa_context_set_state_callback(ctx_, &PulseMixerDevice::onState, this);
        // PA_CONTEXT_NOAUTOSPAWN: when no server runs, none is started and the connection fails.
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (pa_threaded_mainloop_start(loop_) < 0) return false;
        Locked lock(loop_);
        // Waits until the context is ready or has left the good states (failed or terminated); a
        // timeout and a failure both make connect fail.
        if (!waitUntil([&] {
                return !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)) ||
                       pa_context_get_state(ctx_) == PA_CONTEXT_READY;
            }) ||
            pa_context_get_state(ctx_) != PA_CONTEXT_READY)
            return false;
        // The server info supplies the names of the default source and sink fetched next.
        if (!complete(pa_context_get_server_info(ctx_, &PulseMixerDevice::onServer, this)))
            return false;
        // A server without a source (or sink) still serves the other side.
        if (!sourceName_.empty())
            complete(pa_context_get_source_info_by_name(ctx_, sourceName_.c_str(),
                                                        &PulseMixerDevice::onSource, this));
        if (!sinkName_.empty())
            complete(pa_context_get_sink_info_by_name(ctx_, sinkName_.c_str(),
                                                      &PulseMixerDevice::onSink, this));
        // At least one side must have been described, or there is no device.
        if (!source_.known && !sink_.known) return false;
        // Every port starts at the source's current level; a source without ports still gets one
        // entry for its single line.
        portVolumes_.assign(std::max<size_t>(1, source_.ports.size()), volumeOf(source_));
        pa_context_set_subscribe_callback(ctx_, &PulseMixerDevice::onEvent, this);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SINK);
        // Reporting starts only after the subscription is in place, so describing the endpoints
        // during connect raises no change reports.
        if (!complete(pa_context_subscribe(ctx_, mask, &PulseMixerDevice::onSuccess, this)))
            return false;
        reporting_ = true;
        return true;
    }

    std::string productName() const override { return "Sound server " + serverName_; }
    int destinationCount() const override { return 2; }
    bool destination(int d, LineInfo& line) const override {
        Locked lock(loop_);
        // Destination 0 is capture, with sourceLines() source lines; destination 1 is playback,
        // with no source lines.
        if (d == 0 && source_.known)
            line = {0,
                    0,
                    kLineRec,
                    kLineActive,
                    kDstWaveIn,
                    source_.channels,
                    sourceLines(),
                    "Capture",
                    source_.description};
        else if (d == 1 && sink_.known)
            line = {1, 0,        kLinePlay,        kLineActive, kDstSpeakers, sink_.channels,
                    0, "Master", sink_.description};
        else
            return false;
        return true;
    }
    bool source(int d, int s, LineInfo& line) const override {
        Locked lock(loop_);
        // Only the capture destination has source lines.
        if (d != 0 || s < 0 || s >= static_cast<int>(sourceLines())) return false;
        const std::string name =
            source_.ports.empty() ? source_.description : source_.portTexts[static_cast<size_t>(s)];
        line = {0,
                static_cast<uint32_t>(s),
                kLineSource + static_cast<uint32_t>(s),
                0,
                0x1003,
                source_.channels,
                0,
                name,
                name};
        return true;
    }
    bool controls(const LineInfo& line, std::vector<ControlInfo>& out) const override {
        Locked lock(loop_);
        out.clear();
        if (line.id == kLineRec) {
            // A destination without controls hears no reports in the model, so a source without
            // ports shows its mute here too.
            if (!source_.ports.empty())
                out.push_back({kCtlMux, kMux, static_cast<uint32_t>(source_.ports.size()), "Port"});
            else
                out.push_back({kCtlSourceMute, kMute, 0, "Mute"});
        } else if (line.id == kLinePlay) {
            out.push_back({kCtlMaster, kVolume, 0, "Volume"});
            out.push_back({kCtlSinkMute, kMute, 0, "Mute"});
        } else if (line.id >= kLineSource && line.id < kLineSource + sourceLines()) {
            // The control identifier carries the port: line kLineSource + 2 gets control 102.
            out.push_back({kCtlPortVolume + (line.id - kLineSource), kVolume, 0, "Volume"});
            // One source without ports: its mute is the line's own, so choosing it unmutes it.
            if (source_.ports.empty()) out.push_back({kCtlSourceMute, kMute, 0, "Mute"});
        } else {
            return false;
        }
        return true;
    }

    bool read(uint32_t c, uint32_t& v) const override {
        Locked lock(loop_);
        switch (c) {
        case kCtlMaster:
            v = volumeOf(sink_);
            // Keeps the exact channel volumes behind this value, so writing the same value back
            // restores every channel.
            remember(false, v, sink_.volume);
            return true;
        case kCtlSinkMute:
            v = sink_.mute ? 1 : 0;
            return true;
        case kCtlSourceMute:
            v = source_.mute ? 1 : 0;
            return true;
        default:
            break;
        }
        const int port = portOf(c);
        if (port < 0) return false;
        // A port that is not recording shows its kept level. When the source has ports but none is
        // active, activeLine() is -1 and every port reads its kept level.
        if (port != activeLine()) {
            v = portVolumes_[static_cast<size_t>(port)];
            return true;
        }
        v = volumeOf(source_);
        remember(true, v, source_.volume);
        return true;
    }

    bool write(uint32_t c, uint32_t v) override {
        Locked lock(loop_);
        // Values above full volume are clamped.
        v = std::min(v, kFullVolume);
        switch (c) {
        case kCtlMaster:
            return setVolume(sink_, v, false);
        case kCtlSinkMute:
        case kCtlSourceMute: {
            const bool sink = c == kCtlSinkMute;
            Endpoint& e = sink ? sink_ : source_;
            const bool was = e.mute;
            // Set before the request, so the server's change event for this write finds no
            // difference and reports nothing. The old state comes back if the request fails or
            // times out.
            e.mute = v != 0;
            pa_operation* op =
                sink ? pa_context_set_sink_mute_by_index(ctx_, e.index, v != 0, &onSuccess, this)
                     : pa_context_set_source_mute_by_index(ctx_, e.index, v != 0, &onSuccess, this);
            // succeeded_ is set by onSuccess while complete waits.
            if (complete(op) && succeeded_) return true;
            e.mute = was;
            return false;
        }
        default:
            break;
        }
        const int port = portOf(c);
        if (port < 0) return false;
        // Every port has its own level; only the one recording now reaches the server, the
        // others are kept for the release (the server restores a port's level itself).
        portVolumes_[static_cast<size_t>(port)] = v;
        // A write to a port that is not recording is only stored, and reports success.
        return port != activeLine() || setVolume(source_, v, true);
    }

    bool readList(uint32_t c, std::span<uint32_t> states) const override {
        Locked lock(loop_);
        // The list may be shorter than the port list, but not longer.
        if (c != kCtlMux || source_.ports.empty() || states.size() > source_.ports.size())
            return false;
        for (size_t i = 0; i < states.size(); ++i)
            states[i] = static_cast<int>(i) == source_.activePort ? 1 : 0;
        return true;
    }
    bool writeList(uint32_t c, std::span<const uint32_t> states) override {
        Locked lock(loop_);
        if (c != kCtlMux || source_.ports.empty() || states.size() > source_.ports.size())
            return false;
        // The first nonzero entry chooses the port; any later ones are ignored.
        const auto it = std::find_if(states.begin(), states.end(), [](uint32_t s) { return s; });
        if (it == states.end()) return true; // a single choice: none set keeps the current one
        const auto port = static_cast<size_t>(it - states.begin());
        const int was = source_.activePort;
        if (static_cast<int>(port) == was) return true;
        // Set before the request for the same reason as the mute, and restored on failure.
        source_.activePort = static_cast<int>(port);
        if (complete(pa_context_set_source_port_by_index(
                ctx_, source_.index, source_.ports[port].c_str(), &onSuccess, this)) &&
            succeeded_)
            return true;
        source_.activePort = was;
        return false;
    }
    bool itemTexts(uint32_t c, std::vector<std::string>& texts) const override {
        Locked lock(loop_);
        if (c != kCtlMux || source_.ports.empty()) return false;
        texts = source_.portTexts;
        return true;
    }

  private:
    // Holds the loop lock for a scope, so every early return unlocks it.
    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        pa_threaded_mainloop* loop;
    };

    uint32_t sourceLines() const {
        // At least one line even without ports: the source itself.
        return static_cast<uint32_t>(std::max<size_t>(1, source_.ports.size()));
    }
    int activeLine() const { return source_.ports.empty() ? 0 : source_.activePort; }
    // With 3 ports, controls 100 to 102 map to ports 0 to 2, and 103 maps to -1.
    int portOf(uint32_t c) const {
        if (c < kCtlPortVolume || c >= kCtlPortVolume + sourceLines()) return -1;
        return static_cast<int>(c - kCtlPortVolume);
    }

    // Lock held. Sets the level keeping the channels' balance; waits for the server.
    bool setVolume(Endpoint& e, uint32_t value, bool isSource) {
        pa_cvolume cv = e.shape;
        // Starts from the last audible shape. If that shape is invalid or has a different channel
        // count, it uses a flat full volume on the current channels (2 when the count is zero).
        if (!pa_cvolume_valid(&cv) || cv.channels != e.volume.channels)
            pa_cvolume_set(&cv, e.volume.channels ? e.volume.channels : 2, PA_VOLUME_NORM);
        // Scales so that the loudest channel reaches the requested level while the ratios between
        // channels stay the same.
        pa_cvolume_scale(&cv, pulseVolumeOfMixerValue(value));
        // A value read before goes back as the volume it was read from: the release restores
        // every channel exactly.
        const auto back = readBack_.find({isSource, value});
        if (back != readBack_.end() && back->second.channels == e.volume.channels)
            cv = back->second;
        // Known before the server answers, so the change it reports for this write is no change
        // and the program's own setting is not reported back to it.
        const Endpoint before = e;
        e.volume = cv;
        if (pa_cvolume_max(&cv) > PA_VOLUME_MUTED) e.shape = cv;
        pa_operation* op =
            isSource ? pa_context_set_source_volume_by_index(ctx_, e.index, &cv, &onSuccess, this)
                     : pa_context_set_sink_volume_by_index(ctx_, e.index, &cv, &onSuccess, this);
        if (complete(op) && succeeded_) return true;
        // On failure the whole endpoint returns to its state before the write.
        e = before;
        return false;
    }

    // Lock held. Remembers the volume a value was read from (a few hundred at most).
    void remember(bool isSource, uint32_t value, const pa_cvolume& v) const {
        // Once 512 keys are stored, only values already present are refreshed.
        if (readBack_.size() < 512 || readBack_.count({isSource, value}))
            readBack_[{isSource, value}] = v;
    }

    // Lock held. Waits (bounded) until `done` holds; the loop thread signals at every callback.
    template <class Done> bool waitUntil(Done done) const {
        // A timer event on the loop sets rang and signals at the deadline, which wakes the wait
        // below even when the server never answers.
        struct Alarm {
            pa_threaded_mainloop* loop;
            bool rang = false;
        } alarm{loop_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval when{};
        // The deadline is the current time plus timeout_.
        pa_timeval_add(pa_gettimeofday(&when),
                       static_cast<pa_usec_t>(timeout_.count()) * PA_USEC_PER_MSEC);
        pa_time_event* ev = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
                auto* a = static_cast<Alarm*>(ud);
                a->rang = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &alarm);
        // Every callback signals, so done() is checked again after each wakeup.
        while (!done() && !alarm.rang)
            pa_threaded_mainloop_wait(loop_);
        // The timer event is freed before alarm goes out of scope.
        api->time_free(ev);
        // Checked once more, so completion that comes together with the alarm still counts as
        // done.
        return done();
    }
    // Lock held. Waits for an operation to finish (false when it could not start or timed out).
    bool complete(pa_operation* op) const {
        if (!op) return false;
        // Cleared before waiting, so a success left over from an earlier operation is not read as
        // this one's.
        succeeded_ = false;
        const bool done =
            waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // A timed-out operation is cancelled, and its result is treated as a failure.
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    // ---- Loop thread (lock held).
    static void onState(pa_context*, void* ud) {
        pa_threaded_mainloop_signal(static_cast<PulseMixerDevice*>(ud)->loop_, 0);
    }
    static void onSuccess(pa_context*, int success, void* ud) {
        auto* self = static_cast<PulseMixerDevice*>(ud);
        self->succeeded_ = success != 0;
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void onServer(pa_context*, const pa_server_info* i, void* ud) {
        auto* self = static_cast<PulseMixerDevice*>(ud);
        if (i) {
            self->serverName_ = i->server_name ? i->server_name : "";
            self->sourceName_ = i->default_source_name ? i->default_source_name : "";
            self->sinkName_ = i->default_sink_name ? i->default_sink_name : "";
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void onSource(pa_context*, const pa_source_info* i, int eol, void* ud) {
        auto* self = static_cast<PulseMixerDevice*>(ud);
        // A nonzero eol marks the end of the list and carries no info; the call then only wakes
        // the waiter.
        if (eol == 0 && i) self->update(self->source_, *i, true);
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void onSink(pa_context*, const pa_sink_info* i, int eol, void* ud) {
        auto* self = static_cast<PulseMixerDevice*>(ud);
        if (eol == 0 && i) self->update(self->sink_, *i, false);
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* ud) {
        auto* self = static_cast<PulseMixerDevice*>(ud);
        // Only change events are handled; new and remove events are ignored.
        if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        pa_operation* op = nullptr;
        // Only events for the tracked source and sink indices are followed up.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == self->source_.index)
            op = pa_context_get_source_info_by_index(c, index, &PulseMixerDevice::onSource, self);
        else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == self->sink_.index)
            op = pa_context_get_sink_info_by_index(c, index, &PulseMixerDevice::onSink, self);
        // The reply goes to onSource or onSink. The reference is dropped at once, because the loop
        // thread must not wait for its own operation.
        if (op) pa_operation_unref(op);
    }

    template <class Info> void update(Endpoint& e, const Info& i, bool isSource) {
        const Endpoint before = e;
        describe(e, i);
        // During connect nothing is reported yet; the endpoint is only recorded.
        if (!reporting_) return;
        if (isSource) {
            if (e.activePort != before.activePort) report(kCtlMux);
            if (e.mute != before.mute) report(kCtlSourceMute);
            // A port switch also reports the volume control of the newly active line. With no
            // active port, std::max(0, -1) reports control 100.
            if (volumeOf(e) != volumeOf(before) || e.activePort != before.activePort)
                report(kCtlPortVolume + static_cast<uint32_t>(std::max(0, activeLine())));
        } else {
            if (volumeOf(e) != volumeOf(before)) report(kCtlMaster);
            if (e.mute != before.mute) report(kCtlSinkMute);
        }
    }
    // Hands a change to the thread that opened the device.
    void report(uint32_t control) {
        // Queued on receiver_, which belongs to the thread that ran connect, so notifyChange runs
        // there and not on the loop thread.
        QMetaObject::invokeMethod(
            receiver_.get(), [this, control] { notifyChange(control); }, Qt::QueuedConnection);
    }

    std::chrono::milliseconds timeout_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    std::unique_ptr<QObject> receiver_;
    bool reporting_ = false;
    // Mutable because complete, which is const, clears it and the loop callbacks set it.
    mutable bool succeeded_ = false;
    std::string serverName_, sourceName_, sinkName_;
    Endpoint source_, sink_;
    std::vector<uint32_t> portVolumes_;
    // Keyed by side (true for the source) and the mixer value that was read.
    mutable std::map<std::pair<bool, uint32_t>, pa_cvolume> readBack_;
};

} // namespace

uint32_t pulseVolumeOfMixerValue(uint32_t value) {
    // The clamped value becomes a 0..1 fraction: for example, kFullVolume / 2 gives 0.5, and the
    // server's software volume for that amplitude.
    return pa_sw_volume_from_linear(std::min(value, kFullVolume) / double(kFullVolume));
}

uint32_t mixerValueOfPulseVolume(uint32_t volume) {
    // Server volumes above normal are capped at 1.0, so the result never exceeds kFullVolume; the
    // value is rounded to the nearest step.
    const double linear = std::min(pa_sw_volume_to_linear(volume), 1.0);
    return static_cast<uint32_t>(std::nearbyint(linear * kFullVolume));
}

std::unique_ptr<MixerDevice> PulseMixerSystem::open(int n) {
    // The server is served as a single device, number 0.
    if (n != 0) return nullptr;
    auto dev = std::make_unique<PulseMixerDevice>(timeout);
    // A failed connect discards the device, whose destructor releases whatever connect had
    // created.
    if (!dev->connect()) return nullptr;
    return dev;
}

} // namespace tonalyx
