/*
 * Presents one ALSA card as a MixerDevice: the constructor describes every active simple element,
 * lets alsaLayout shape them into lines and controls, and later queries are answered from that
 * layout, a control's identifier being its layout index + 1. Volume controls go through Level,
 * which maps raw steps or dB to a linear 0..kFullVolume scale; list controls map to an enumerated
 * item or a set of capture switches. The last seen value of every control is held in known_ and
 * compared after ALSA events, so changes made elsewhere are reported through notifyChange while
 * the program's own writes are not. AlsaMixerSystem counts and opens cards, and openAlsaMixer
 * prepares the handle the device then owns.
 */
#include "binding/mixers/alsa_mixer.h"

#include "binding/mixers/alsa_layout.h"

#include <QSocketNotifier>

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tonalyx {

using namespace mixer;

namespace {

// Source line ids are a base plus the source index; the layout keeps at most 19 sources per
// destination, so the two ranges stay apart.
enum : uint32_t { kLineRec = 1, kLinePlay = 2, kLineRecSource = 100, kLinePlaySource = 200 };

// Stops when snd_card_next fails or reports -1, keeping at most 32 numbers; a device index is a
// position in this list, not a card number.
std::vector<int> cardNumbers() {
    std::vector<int> cards;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0 && cards.size() < 32)
        cards.push_back(card);
    return cards;
}

// A level as the program sees it: linear in amplitude, full scale at the element's top. Elements
// with a dB scale follow it; others are taken as linear in their raw steps.
class Level {
  public:
    // dB mode is used only when the dB range query succeeds and spans more than one value; topDb_
    // is the top's dB in ALSA's hundredths of a dB.
    Level(snd_mixer_elem_t* e, bool capture) : e_(e), capture_(capture) {
        capture ? snd_mixer_selem_get_capture_volume_range(e, &min_, &max_)
                : snd_mixer_selem_get_playback_volume_range(e, &min_, &max_);
        long lo = 0, hi = 0;
        const int r = capture ? snd_mixer_selem_get_capture_dB_range(e, &lo, &hi)
                              : snd_mixer_selem_get_playback_dB_range(e, &lo, &hi);
        db_ = r == 0 && hi > lo;
        topDb_ = hi;
    }
    // Only the front-left channel is read. At or below the minimum gives 0. With dB, amplitude is
    // 10^((db - top)/2000) because values are hundredths of a dB: 600 below the top (-6 dB) gives
    // 10^-0.3, about 0.501 of full scale.
    bool read(uint32_t& value) const {
        long raw = 0;
        if ((capture_
                 ? snd_mixer_selem_get_capture_volume(e_, SND_MIXER_SCHN_FRONT_LEFT, &raw)
                 : snd_mixer_selem_get_playback_volume(e_, SND_MIXER_SCHN_FRONT_LEFT, &raw)) < 0)
            return false;
        if (max_ <= min_ || raw <= min_) {
            value = 0;
            return true;
        }
        double linear = double(raw - min_) / double(max_ - min_);
        long db = 0;
        if (db_ &&
            (capture_ ? snd_mixer_selem_get_capture_dB(e_, SND_MIXER_SCHN_FRONT_LEFT, &db)
                      : snd_mixer_selem_get_playback_dB(e_, SND_MIXER_SCHN_FRONT_LEFT, &db)) == 0)
            linear = std::pow(10.0, double(db - topDb_) / 2000.0);
        value = static_cast<uint32_t>(std::nearbyint(std::clamp(linear, 0.0, 1.0) * kFullVolume));
        return true;
    }
    // Zero always goes to the lowest step, as log10 of 0 is undefined. Otherwise the inverse of
    // read: half scale gives top - 602 in dB mode, set with direction -1 so ALSA picks a step at
    // or below it; without dB the step is interpolated and rounded.
    bool write(uint32_t value) {
        if (value == 0 || max_ <= min_) return setRaw(min_);
        if (db_) {
            const long db = topDb_ + std::lround(2000.0 * std::log10(value / double(kFullVolume)));
            return (capture_ ? snd_mixer_selem_set_capture_dB_all(e_, db, -1)
                             : snd_mixer_selem_set_playback_dB_all(e_, db, -1)) == 0;
        }
        return setRaw(min_ + std::lround(value / double(kFullVolume) * double(max_ - min_)));
    }
    // Every channel's raw step, so a level read back is restored exactly (balance included).
    std::vector<long> raws() const {
        // One entry per channel id up to SND_MIXER_SCHN_LAST, with LONG_MIN for a channel the
        // element lacks or that fails to read, so setRaws skips it.
        std::vector<long> out;
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto c = static_cast<snd_mixer_selem_channel_id_t>(ch);
            long raw = 0;
            const bool has = capture_ ? snd_mixer_selem_has_capture_channel(e_, c)
                                      : snd_mixer_selem_has_playback_channel(e_, c);
            if (has && (capture_ ? snd_mixer_selem_get_capture_volume(e_, c, &raw)
                                 : snd_mixer_selem_get_playback_volume(e_, c, &raw)) == 0)
                out.push_back(raw);
            else
                out.push_back(LONG_MIN);
        }
        return out;
    }
    // Each channel is written on its own and failures are ignored.
    void setRaws(const std::vector<long>& raws) {
        for (size_t ch = 0; ch < raws.size(); ++ch) {
            if (raws[ch] == LONG_MIN) continue;
            const auto c = static_cast<snd_mixer_selem_channel_id_t>(ch);
            capture_ ? snd_mixer_selem_set_capture_volume(e_, c, raws[ch])
                     : snd_mixer_selem_set_playback_volume(e_, c, raws[ch]);
        }
    }

  private:
    bool setRaw(long raw) {
        return (capture_ ? snd_mixer_selem_set_capture_volume_all(e_, raw)
                         : snd_mixer_selem_set_playback_volume_all(e_, raw)) == 0;
    }
    snd_mixer_elem_t* e_;
    bool capture_;
    long min_ = 0, max_ = 0, topDb_ = 0;
    bool db_ = false;
};

// Front-left only; a failed query counts as off.
bool captureSwitchOn(snd_mixer_elem_t* e) {
    int on = 0;
    return snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) == 0 && on;
}

class AlsaMixerDevice final : public MixerDevice {
  public:
    // Inactive elements are skipped while infos and elems_ grow together, so an element index from
    // the layout is also an index into elems_.
    AlsaMixerDevice(snd_mixer_t* m, std::string product) : mixer_(m), product_(std::move(product)) {
        std::vector<AlsaElementInfo> infos;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            AlsaElementInfo i;
            i.name = snd_mixer_selem_get_name(e);
            i.captureVolume = snd_mixer_selem_has_capture_volume(e);
            i.captureSwitch = snd_mixer_selem_has_capture_switch(e);
            i.playbackVolume = snd_mixer_selem_has_playback_volume(e);
            i.playbackSwitch = snd_mixer_selem_has_playback_switch(e);
            i.captureEnum = snd_mixer_selem_is_enum_capture(e);
            if (snd_mixer_selem_has_capture_switch_exclusive(e))
                i.captureGroup = snd_mixer_selem_get_capture_group(e);
            if (i.captureEnum) {
                // A negative error count becomes zero items; item names are cut to 63 characters.
                const int count = std::clamp(snd_mixer_selem_get_enum_items(e), 0, 64);
                for (int k = 0; k < count; ++k) {
                    char text[64] = {};
                    snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(k), sizeof text - 1,
                                                       text);
                    i.items.emplace_back(text);
                }
            }
            infos.push_back(std::move(i));
            elems_.push_back(e);
        }
        layout_ = alsaLayout(infos);
        known_.resize(layout_.controls.size());
        // Every control starts at full volume here; volume controls get the current level below
        // when it can be read.
        kept_.assign(layout_.controls.size(), kFullVolume);
        for (size_t c = 0; c < layout_.controls.size(); ++c) {
            const AlsaControl& ctl = layout_.controls[c];
            // Only volume controls get a Level; mute and list controls never reach levels_.at in
            // read or write.
            if (ctl.kind == AlsaControlKind::CaptureVolume ||
                ctl.kind == AlsaControlKind::PlaybackVolume) {
                const Level level(elems_[static_cast<size_t>(ctl.element)],
                                  ctl.kind == AlsaControlKind::CaptureVolume);
                level.read(kept_[c]); // a shared level starts as what every source has now
                levels_.emplace(c, level);
            }
            // Must come after the emplace, as read looks the control up with levels_.at; for
            // volume controls it also seeds readBack_.
            known_[c] = current(c);
        }
        // Other programs' changes: the mixer's descriptors on this thread's event loop.
        const int count = snd_mixer_poll_descriptors_count(m);
        if (count > 0) {
            std::vector<pollfd> fds(static_cast<size_t>(count));
            snd_mixer_poll_descriptors(m, fds.data(), static_cast<unsigned>(count));
            // Each notifier captures this, which is why the destructor clears them first.
            for (const pollfd& p : fds) {
                auto n = std::make_unique<QSocketNotifier>(p.fd, QSocketNotifier::Read);
                QObject::connect(n.get(), &QSocketNotifier::activated, [this] { onEvents(); });
                notifiers_.push_back(std::move(n));
            }
        }
    }
    ~AlsaMixerDevice() override {
        // Cleared before the close, so no activation can reach onEvents with a closed handle.
        notifiers_.clear();
        snd_mixer_close(mixer_);
    }

    std::string productName() const override { return product_; }
    // Always two; destination refuses the one the layout does not have.
    int destinationCount() const override { return 2; }
    bool destination(int d, LineInfo& line) const override {
        if (d == 0 && layout_.hasRecord)
            line = {0,
                    0,
                    kLineRec,
                    kLineActive,
                    kDstWaveIn,
                    2,
                    static_cast<uint32_t>(layout_.recordSources.size()),
                    "Capture",
                    "Capture"};
        else if (d == 1 && layout_.hasPlay)
            line = {1,
                    0,
                    kLinePlay,
                    kLineActive,
                    kDstSpeakers,
                    2,
                    static_cast<uint32_t>(layout_.playSources.size()),
                    "Master",
                    "Master"};
        else
            return false;
        return true;
    }
    bool source(int d, int s, LineInfo& line) const override {
        const auto& list = d == 0 ? layout_.recordSources : layout_.playSources;
        // The line id is the base plus s, the same encoding controls() takes apart.
        if (d < 0 || d > 1 || s < 0 || s >= static_cast<int>(list.size())) return false;
        const AlsaLine& l = list[static_cast<size_t>(s)];
        line = {static_cast<uint32_t>(d),
                static_cast<uint32_t>(s),
                (d == 0 ? kLineRecSource : kLinePlaySource) + static_cast<uint32_t>(s),
                0,
                l.componentType,
                2,
                0,
                l.name,
                l.name};
        return true;
    }
    // An id outside every range returns false and leaves `out` untouched.
    bool controls(const LineInfo& line, std::vector<ControlInfo>& out) const override {
        const std::vector<int>* list = nullptr;
        if (line.id == kLineRec)
            list = &layout_.recordControls;
        else if (line.id == kLinePlay)
            list = &layout_.playControls;
        else if (line.id >= kLineRecSource &&
                 line.id < kLineRecSource + layout_.recordSources.size())
            list = &layout_.recordSources[line.id - kLineRecSource].controls;
        else if (line.id >= kLinePlaySource &&
                 line.id < kLinePlaySource + layout_.playSources.size())
            list = &layout_.playSources[line.id - kLinePlaySource].controls;
        if (!list) return false;
        out.clear();
        for (int c : *list)
            out.push_back(info(c));
        return true;
    }

    // List controls are refused here; readList serves them. A mute reads inverted: switch on gives
    // 0, not muted.
    bool read(uint32_t id, uint32_t& v) const override {
        const AlsaControl* c = control(id);
        if (!c || isList(*c)) return false;
        const size_t i = id - 1;
        if (c->kind == AlsaControlKind::PlaybackMute) {
            int on = 1;
            if (snd_mixer_selem_get_playback_switch(elem(c->element), SND_MIXER_SCHN_FRONT_LEFT,
                                                    &on) < 0)
                return false;
            v = on ? 0 : 1;
            return true;
        }
        // A shared level whose source is not selected reports its remembered value, so each source
        // sees its own level rather than the hardware's.
        if (!gateOpen(*c)) {
            v = kept_[i];
            return true;
        }
        if (!levels_.at(i).read(v)) return false;
        // Remembered with the raw steps, so writing this value back (the release) restores them
        // exactly, balance included; a few hundred distinct values bound the memory.
        if (readBack_.size() < 512 || readBack_.count({i, v}))
            readBack_[{i, v}] = levels_.at(i).raws();
        return true;
    }
    // Values above kFullVolume are clamped; for a mute any nonzero value turns the playback switch
    // off.
    bool write(uint32_t id, uint32_t v) override {
        const AlsaControl* c = control(id);
        if (!c || isList(*c)) return false;
        const size_t i = id - 1;
        v = std::min(v, kFullVolume);
        bool ok = true;
        if (c->kind == AlsaControlKind::PlaybackMute) {
            ok = snd_mixer_selem_set_playback_switch_all(elem(c->element), v ? 0 : 1) == 0;
        } else {
            // Kept even when the gate is closed, so the level is applied once its source is chosen
            // and reported by read in the meantime.
            kept_[i] = v;
            if (gateOpen(*c)) {
                auto back = readBack_.find({i, v});
                // An exact earlier reading restores every channel's step; this path reports
                // success even if a channel write fails.
                if (back != readBack_.end())
                    levels_.at(i).setRaws(back->second);
                else
                    ok = levels_.at(i).write(v);
            }
        }
        // Only this control is refreshed, so onEvents compares against the value just written.
        known_[i] = current(i); // the program's own change is not reported back to it
        return ok;
    }
    // A span shorter than the item count reads only the first items; a longer one is refused.
    bool readList(uint32_t id, std::span<uint32_t> states) const override {
        const AlsaControl* c = control(id);
        if (!c || !isList(*c) || states.size() > items(*c)) return false;
        // Exactly one item reads 1, the front-left selection; none does if that index is past the
        // span.
        if (c->kind == AlsaControlKind::EnumMux) {
            unsigned item = 0;
            if (snd_mixer_selem_get_enum_item(elem(c->element), SND_MIXER_SCHN_FRONT_LEFT, &item) <
                0)
                return false;
            for (size_t k = 0; k < states.size(); ++k)
                states[k] = k == item ? 1 : 0;
            return true;
        }
        for (size_t k = 0; k < states.size(); ++k)
            states[k] = captureSwitchOn(elem(c->members[k])) ? 1 : 0;
        return true;
    }
    bool writeList(uint32_t id, std::span<const uint32_t> states) override {
        const AlsaControl* c = control(id);
        if (!c || !isList(*c) || states.size() > items(*c)) return false;
        // For both kinds of MUX only the first set entry counts; all zero leaves the hardware
        // unchanged.
        const auto first = std::find_if(states.begin(), states.end(), [](uint32_t s) { return s; });
        bool ok = true;
        if (c->kind == AlsaControlKind::EnumMux) {
            if (first == states.end()) return true; // a single choice: none set keeps the current
            const auto item = static_cast<unsigned>(first - states.begin());
            // Set channel by channel until one fails; only channel 0's result decides success.
            for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
                const int r = snd_mixer_selem_set_enum_item(
                    elem(c->element), static_cast<snd_mixer_selem_channel_id_t>(ch), item);
                if (ch == 0) ok = r == 0;
                if (r < 0) break;
            }
        } else if (c->kind == AlsaControlKind::SwitchMux) {
            if (first == states.end()) return true;
            const auto k = static_cast<size_t>(first - states.begin());
            // Only the chosen switch is turned on; the others are not written here.
            ok = snd_mixer_selem_set_capture_switch_all(elem(c->members[k]), 1) == 0;
        } else {
            // Every entry given is written, and one failure makes the result false.
            for (size_t k = 0; k < states.size(); ++k)
                ok = snd_mixer_selem_set_capture_switch_all(elem(c->members[k]),
                                                            states[k] ? 1 : 0) == 0 &&
                     ok;
        }
        // Every control is refreshed, as a new selection can move gates and other switches.
        refreshKnown();
        return ok;
    }
    bool itemTexts(uint32_t id, std::vector<std::string>& texts) const override {
        const AlsaControl* c = control(id);
        if (!c || !isList(*c)) return false;
        texts.clear();
        // The names come from the recording lines, so they are the enumerated items up to the
        // layout's limit.
        if (c->kind == AlsaControlKind::EnumMux) {
            for (const AlsaLine& l : layout_.recordSources)
                texts.push_back(l.name);
        } else {
            for (int m : c->members)
                texts.emplace_back(snd_mixer_selem_get_name(elem(m)));
        }
        return true;
    }

  private:
    static bool isList(const AlsaControl& c) {
        return c.kind == AlsaControlKind::EnumMux || c.kind == AlsaControlKind::SwitchMux ||
               c.kind == AlsaControlKind::SwitchMixer;
    }
    // For an enumerated source this is the number of recording lines, so items beyond the layout's
    // limit are never offered.
    size_t items(const AlsaControl& c) const {
        return c.kind == AlsaControlKind::EnumMux ? layout_.recordSources.size() : c.members.size();
    }
    // Id 0 and ids past the end are invalid.
    const AlsaControl* control(uint32_t id) const {
        if (id == 0 || id > layout_.controls.size()) return nullptr;
        return &layout_.controls[id - 1];
    }
    snd_mixer_elem_t* elem(int i) const { return elems_[static_cast<size_t>(i)]; }
    // Both volume kinds map to kVolume; an item count is given only for list controls.
    ControlInfo info(int c) const {
        const AlsaControl& ctl = layout_.controls[static_cast<size_t>(c)];
        uint32_t type = kVolume;
        switch (ctl.kind) {
        case AlsaControlKind::CaptureVolume:
        case AlsaControlKind::PlaybackVolume:
            break;
        case AlsaControlKind::PlaybackMute:
            type = kMute;
            break;
        case AlsaControlKind::EnumMux:
        case AlsaControlKind::SwitchMux:
            type = kMux;
            break;
        case AlsaControlKind::SwitchMixer:
            type = kMixer;
            break;
        }
        return {static_cast<uint32_t>(c + 1), type,
                isList(ctl) ? static_cast<uint32_t>(items(ctl)) : 0, ctl.name};
    }
    // An ungated control is always open. Switch-gated: open while the gate element's capture
    // switch is on. Item-gated: open while the enumerated source's front-left item equals
    // gateItem. A failed query closes the gate.
    bool gateOpen(const AlsaControl& c) const {
        if (c.gateElement < 0) return true;
        if (c.gateItem < 0) return captureSwitchOn(elem(c.gateElement));
        unsigned item = 0;
        return snd_mixer_selem_get_enum_item(elem(c.gateElement), SND_MIXER_SCHN_FRONT_LEFT,
                                             &item) == 0 &&
               static_cast<int>(item) == c.gateItem;
    }
    // A control's value (or item states) as a comparable list.
    std::vector<uint32_t> current(size_t c) const {
        const AlsaControl& ctl = layout_.controls[c];
        if (isList(ctl)) {
            std::vector<uint32_t> s(items(ctl));
            if (!readList(static_cast<uint32_t>(c + 1), s)) s.clear();
            return s;
        }
        uint32_t v = 0;
        if (!read(static_cast<uint32_t>(c + 1), v)) return {};
        return {v};
    }
    void refreshKnown() {
        for (size_t c = 0; c < known_.size(); ++c)
            known_[c] = current(c);
    }
    void onEvents() {
        // Updates ALSA's cached element state first, so the reads below see the new values.
        snd_mixer_handle_events(mixer_);
        // Every control is compared, not just the element that changed, so a gated level whose
        // gate moved is reported as well.
        for (size_t c = 0; c < known_.size(); ++c) {
            std::vector<uint32_t> now = current(c);
            if (now == known_[c]) continue;
            known_[c] = std::move(now);
            notifyChange(static_cast<uint32_t>(c + 1));
        }
    }

    snd_mixer_t* mixer_;
    std::string product_;
    std::vector<snd_mixer_elem_t*> elems_;
    AlsaLayout layout_;
    // Keyed by control index.
    std::map<size_t, Level> levels_;
    std::vector<uint32_t> kept_;
    // Mutable because the const read fills it; keyed by control index and value.
    mutable std::map<std::pair<size_t, uint32_t>, std::vector<long>> readBack_;
    // Per control, the value or item states last seen or set by the program.
    std::vector<std::vector<uint32_t>> known_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
};

} // namespace

// Appended to the product name in open(), so the name carries the card number.
std::string alsaMixerMatch(int card) {
    return "(hw:" + std::to_string(card) + ")";
}

int AlsaMixerSystem::deviceCount() const {
    return static_cast<int>(cardNumbers().size());
}

std::unique_ptr<MixerDevice> AlsaMixerSystem::open(int n) {
    const std::vector<int> cards = cardNumbers();
    if (n < 0 || n >= static_cast<int>(cards.size())) return nullptr;
    const int card = cards[static_cast<size_t>(n)];
    char* name = nullptr;
    // The name ALSA allocates is freed with free; "ALSA card" stands in when the query fails.
    std::string product = (snd_card_get_name(card, &name) == 0 && name) ? name : "ALSA card";
    free(name);
    return openAlsaMixer("hw:" + std::to_string(card), product + " " + alsaMixerMatch(card));
}

// Any failure closes the handle and returns null; on success the device owns the handle and closes
// it in its destructor.
std::unique_ptr<MixerDevice> openAlsaMixer(const std::string& ctl, const std::string& product) {
    snd_mixer_t* m = nullptr;
    if (snd_mixer_open(&m, 0) < 0) return nullptr;
    if (snd_mixer_attach(m, ctl.c_str()) < 0 || snd_mixer_selem_register(m, nullptr, nullptr) < 0 ||
        snd_mixer_load(m) < 0) {
        snd_mixer_close(m);
        return nullptr;
    }
    return std::make_unique<AlsaMixerDevice>(m, product);
}

} // namespace tonalyx
