/*
 * Wraps a sound system's mixer for measurement use. Tmixu opens a device, Tumixer picks its
 * speaker and wave-in destination lines, and each Tumixerline holds its controls and, for a
 * destination, its source lines. Each TsrcCtr reads its control's value when built and writes it
 * back when destroyed, so releasing the mixer returns the device to those values. Tmixu selects
 * the recording source, sets volumes and mutes, and relays the device's change notifications to
 * its callbacks. Free helpers convert between percent and 16-bit mixer values and map a device
 * name to a backend.
 */
#include "binding/mixer.h"

#include "platform/ini_store.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

using namespace mixer;

namespace {

// No more than 16 devices are opened when iniMixer searches by name.
constexpr int kMaxDevices = 16;

using MixSetting = Setting<Tmixu>;
// One Bool setting, key MIXON in section MIX, default false. Loading calls SetMixOn, and saving
// writes choice() as 1 or 0.
const MixSetting kMixSettings[] = {
    MixSetting::with(
        "MIXON", SettingForm::Bool, false,
        [](Tmixu& m, const SettingValue& v) { m.SetMixOn(v.i != 0); },
        [](const Tmixu& m, SettingValue& v) { v.i = m.choice() ? 1 : 0; }),
};
constexpr std::string_view kMixSection = "MIX";

// Caps item, control and source counts at kMixerMaxItems, so every span into the fixed-size arrays
// stays in bounds.
int clampItems(uint32_t n) {
    return static_cast<int>(std::min<uint32_t>(n, kMixerMaxItems));
}

} // namespace

// Clamps the percent to 0..100, then scales with integer division. For example, 50 gives 3276750 /
// 100 = 32767.
uint16_t mixerValueOfPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    return static_cast<uint16_t>(percent * 65535 / 100);
}

// The inverse, rounded to nearest, with values above 65535 clamped. For example, 32767 gives
// 49.999, which rounds to 50.
int percentOfMixerValue(uint32_t value) {
    return static_cast<int>(std::nearbyint(std::min<uint32_t>(value, 65535) * 100.0 / 65535.0));
}

MixerBackendChoice mixerBackendFor(std::string_view name) {
    // Reads one to three decimal digits. It fails when there is no digit or when a fourth digit
    // follows, so "1234" is rejected rather than split.
    auto number = [](std::string_view s, size_t& pos, int& out) {
        const size_t start = pos;
        int v = 0;
        while (pos < s.size() && pos - start < 3 && s[pos] >= '0' && s[pos] <= '9')
            v = v * 10 + (s[pos++] - '0');
        if (pos == start || (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')) return false;
        out = v;
        return true;
    };
    constexpr std::string_view bench = "Virtual Bench ";
    if (name.starts_with(bench)) {
        size_t pos = bench.size();
        int n = 0;
        // "Virtual Bench 2" gives Bench index 1. "Virtual Bench 0", trailing text or a missing
        // number give the default choice.
        if (number(name, pos, n) && pos == name.size() && n >= 1)
            return {MixerBackendKind::Bench, n - 1};
        return {};
    }
    // The last "(hw:" in the name counts. "USB (hw:1,0)" gives Alsa card 1, while "(hw:1,0)x" or
    // "(hw:1)" give the default.
    const size_t hw = name.rfind("(hw:");
    if (hw != std::string_view::npos) {
        size_t pos = hw + 4;
        int card = 0, dev = 0;
        if (number(name, pos, card) && pos < name.size() && name[pos] == ',' &&
            number(name, ++pos, dev) && pos + 1 == name.size() && name[pos] == ')')
            return {MixerBackendKind::Alsa, card};
        return {};
    }
    if (name == "pulse" || name == "default" || name == "sysdefault" || name == "pipewire")
        return {MixerBackendKind::Pulse, -1};
    return {};
}

// ---- TsrcCtr

TsrcCtr::TsrcCtr(MixerDevice& dev, const ControlInfo& info) : dev_(dev), mctr_(info) {
    // Only list controls have items, and their count is capped.
    cMitems_ = isList() ? clampItems(info.items) : 0;
    CtrDataufbau();
}

// Writes back only the values that CtrDataufbau managed to read.
TsrcCtr::~TsrcCtr() {
    if (isList()) {
        if (haveOldList_)
            dev_.writeList(mctr_.id, std::span<const uint32_t>(mxcdListBold_.data(), cMitems_));
    } else if (haveOld_) {
        dev_.write(mctr_.id, static_cast<uint32_t>(OldValue_));
    }
}

// Saves the control's current value or item states as the value to restore. controlChanged calls
// this again after a change on the device, which replaces the saved value with the new one.
void TsrcCtr::CtrDataufbau() {
    if (isList()) {
        std::array<uint32_t, kMixerMaxItems> now{};
        if (dev_.readList(mctr_.id, std::span<uint32_t>(now.data(), cMitems_))) {
            mxcdListBold_ = now;
            haveOldList_ = true;
        }
        std::vector<std::string> texts;
        if (dev_.itemTexts(mctr_.id, texts)) {
            strList_.clear();
            for (int i = 0; i < cMitems_ && i < static_cast<int>(texts.size()); ++i)
                strList_.push_back(texts[i].substr(0, kMixerMaxItems));
        }
    } else {
        uint32_t v = 0;
        if (dev_.read(mctr_.id, v)) {
            OldValue_ = static_cast<int32_t>(v);
            haveOld_ = true;
        }
    }
}

// Returns 0 when the read fails and caps larger values at 65535.
uint16_t TsrcCtr::getVol() const {
    uint32_t v = 0;
    if (!dev_.read(mctr_.id, v)) return 0;
    return static_cast<uint16_t>(std::min<uint32_t>(v, 65535));
}

bool TsrcCtr::getBool() const {
    uint32_t v = 0;
    // True only when the read succeeds and the value is 0.
    return dev_.read(mctr_.id, v) && v == 0;
}

void TsrcCtr::setSelect(int n) {
    std::array<uint32_t, kMixerMaxItems> states{};
    // Sets exactly one item. An n out of range writes all items as 0.
    if (n >= 0 && n < cMitems_) states[n] = 1;
    dev_.writeList(mctr_.id, std::span<const uint32_t>(states.data(), cMitems_));
}

// Returns the index of the first set item. A failed read and no set item both give 0, the same as
// item 0.
int TsrcCtr::getSelect() const {
    std::array<uint32_t, kMixerMaxItems> states{};
    if (!dev_.readList(mctr_.id, std::span<uint32_t>(states.data(), cMitems_))) return 0;
    for (int i = 0; i < cMitems_; ++i)
        if (states[i] != 0) return i;
    return 0;
}

std::string TsrcCtr::getSelectStr(int sel) const {
    if (sel < 0 || sel >= static_cast<int>(strList_.size())) return {};
    return strList_[sel];
}

// ---- Tumixerline

Tumixerline::Tumixerline(MixerDevice& dev, const LineInfo& line, bool isDestination)
    : mixerline_(line) {
    // Each control becomes a TsrcCtr, which saves its value at once. Source lines are built with
    // isDestination false, so the recursion stops one level down.
    std::vector<ControlInfo> ctrs;
    if (dev.controls(line, ctrs)) {
        const int n = clampItems(static_cast<uint32_t>(ctrs.size()));
        for (int i = 0; i < n; ++i)
            ctrs_.push_back(std::make_unique<TsrcCtr>(dev, ctrs[i]));
    }
    if (!isDestination) return;
    const int n = clampItems(line.connections);
    for (int s = 0; s < n; ++s) {
        LineInfo src;
        if (dev.source(static_cast<int>(line.destination), s, src))
            sources_.push_back(std::make_unique<Tumixerline>(dev, src, false));
    }
}

// ---- Tumixer

Tumixer::Tumixer(std::unique_ptr<MixerDevice> dev, int onlyOut)
    : dev_(std::move(dev)), onlyOut_(onlyOut) {
    // Bit 2 of onlyOut asks for an active speaker destination and bit 1 for a wave-in destination.
    // A later match replaces an earlier one, and the scan stops once both lines exist.
    const int count = dev_->destinationCount();
    for (int d = 0; d < count; ++d) {
        LineInfo line;
        if (!dev_->destination(d, line)) continue;
        if ((line.flags & kLineActive) && line.componentType == kDstSpeakers && (onlyOut & 2)) {
            // Resetting first lets the old line's controls restore their values before the new
            // line reads them.
            play_.reset();
            play_ = std::make_unique<Tumixerline>(*dev_, line, true);
            if (play_ && record_) break;
        }
        if (line.componentType == kDstWaveIn && (onlyOut & 1)) {
            record_.reset();
            record_ = std::make_unique<Tumixerline>(*dev_, line, true);
            if (play_ && record_) break;
        }
    }
}

Tumixer::~Tumixer() {
    // The lines restore their controls through the device, so they go first.
    record_.reset();
    play_.reset();
}

// Every requested line must have been found, and the device must report at least one destination.
bool Tumixer::complete() const {
    if ((onlyOut_ & 2) && !play_) return false;
    if ((onlyOut_ & 1) && !record_) return false;
    return dev_->destinationCount() > 0;
}

// ---- Tmixu

Tmixu::Tmixu(MixerSystem& system) : system_(system) {}

Tmixu::~Tmixu() {
    DeIniMixer();
}

// With an empty name, device 0 is opened. Otherwise each of the first 16 devices whose product
// name contains the name is bound in turn, and the last match stays. Each bound device reports
// changes to controlChanged.
void Tmixu::iniMixer(int onlyOut, const std::string& name) {
    DeIniMixer();
    onlyOut_ = onlyOut;
    notifyVolMask_ = 0;
    usable_ = false;
    auto bind = [&](std::unique_ptr<MixerDevice> dev) {
        Mixi_.reset(); // an earlier match gets its values back before the next one is read
        Mixi_ = std::make_unique<Tumixer>(std::move(dev), onlyOut);
        Mixi_->device().setChangeListener([this](uint32_t c) { controlChanged(c); });
    };
    if (name.empty()) {
        if (auto dev = system_.open(0)) bind(std::move(dev));
    } else {
        const int count = std::min(system_.deviceCount(), kMaxDevices);
        for (int n = 0; n < count; ++n) {
            auto dev = system_.open(n);
            if (!dev || dev->productName().find(name) == std::string::npos) continue;
            bind(std::move(dev));
        }
    }
    // False when no device matched or a requested line is missing.
    usable_ = Mixi_ && Mixi_->complete();
}

void Tmixu::DeIniMixer() {
    Mixi_.reset();
}

void Tmixu::SaveToFile(IniDocument& ini) const {
    saveTable(kMixSettings, ini, kMixSection, *this);
}

void Tmixu::Loadfromfile(const IniDocument& ini) {
    loadTable(kMixSettings, ini, kMixSection, *this);
}

// Depends on the MIXON setting and on an opened mixer. recording() and playback() return null
// while this is false.
bool Tmixu::usable() const {
    return MixOn() && Mixi_;
}

Tumixerline* Tmixu::recording() {
    return usable() ? Mixi_->RecordControl() : nullptr;
}

Tumixerline* Tmixu::playback() {
    return usable() ? Mixi_->PlayControl() : nullptr;
}

// Finds the current source in up to three ways. First, a mux control's selected text is matched
// against the source names. Failing that, a source whose mute control getBool() reports true is
// taken. Failing that, a mixer control's selection is used. For example, mux items ["Line","Mic"]
// with "Line" selected and sources ["Mic","Line"] give muxpos 1.
Tmixu::Sources Tmixu::getInChannels() {
    Sources r;
    Tumixerline* rec = recording();
    if (!rec) return r;
    r.size = clampItems(rec->info().connections);
    for (auto& s : rec->sources())
        r.names.push_back(s->info().name);
    bool found = false;
    for (auto& c : rec->srcCtrs()) {
        if (!c->isMux()) continue;
        r.muxpos = c->getSelect();
        const std::string text = c->getSelectStr(r.muxpos);
        auto it = std::find(r.names.begin(), r.names.end(), text);
        if (it != r.names.end()) {
            r.muxpos = static_cast<int>(it - r.names.begin());
            found = true;
        }
    }
    if (!found) {
        for (size_t i = 0; i < rec->sources().size(); ++i)
            for (auto& c : rec->sources()[i]->srcCtrs())
                if (c->isMute() && c->getBool()) {
                    r.muxpos = static_cast<int>(i);
                    found = true;
                }
    }
    if (!found) {
        for (auto& c : rec->srcCtrs())
            if (c->isMixer()) {
                r.muxpos = c->getSelect();
                break;
            }
    }
    return r;
}

// Sets the source through the same three routes, in the same order as getInChannels. It returns n
// whether or not a control accepted it.
int Tmixu::setInChannel(int n) {
    Tumixerline* rec = recording();
    if (!rec) return n;
    const Sources src = getInChannels();
    bool done = false;
    if (n >= 0 && n < src.size && n < static_cast<int>(src.names.size())) {
        for (auto& c : rec->srcCtrs()) {
            if (!c->isMux()) continue;
            for (int i = 0; i < c->itemCount(); ++i)
                if (c->getSelectStr(i) == src.names[n]) {
                    c->setSelect(i);
                    done = true;
                    break;
                }
        }
    }
    if (!done) {
        const int count = std::min(src.size, static_cast<int>(rec->sources().size()));
        for (int i = 0; i < count; ++i)
            for (auto& c : rec->sources()[i]->srcCtrs())
                if (c->isMute()) {
                    // Source n is unmuted and every other source is muted.
                    c->setMute(i != n);
                    done = true;
                }
    }
    if (!done) {
        for (auto& c : rec->srcCtrs())
            if (c->isMixer()) {
                c->setSelect(n);
                break;
            }
    }
    return n;
}

// Returns the name of the currently selected source. ind is only checked against the source count.
std::string Tmixu::getChannelName(int ind) {
    const Sources src = getInChannels();
    if (ind >= 0 && ind < src.size && src.muxpos < static_cast<int>(src.names.size()))
        return src.names[src.muxpos];
    return "unKnown";
}

// Gives source n volume v and every other source volume 0.
void Tmixu::setInVolumeAT(uint16_t v, int n) {
    Tumixerline* rec = recording();
    if (!rec) return;
    for (size_t i = 0; i < rec->sources().size(); ++i)
        for (auto& c : rec->sources()[i]->srcCtrs())
            if (c->isVol()) c->setVol(static_cast<int>(i) == n ? v : 0);
}

uint16_t Tmixu::getInVolume(int n) {
    Tumixerline* rec = recording();
    if (!rec || n < 0 || n >= static_cast<int>(rec->sources().size())) return 0;
    for (auto& c : rec->sources()[n]->srcCtrs())
        if (c->isVol()) return c->getVol();
    return 0;
}

void Tmixu::setOutMasterVol(uint16_t v) {
    if (Tumixerline* play = playback())
        for (auto& c : play->srcCtrs())
            if (c->isVol()) c->setVol(v);
}

// When there are several volume controls, the value of the last one is returned.
uint16_t Tmixu::getOutMasterVol() {
    Tumixerline* play = playback();
    if (!play) return 0;
    uint16_t v = 0;
    for (auto& c : play->srcCtrs())
        if (c->isVol()) v = c->getVol();
    return v;
}

// Sets the master volume, centres balance and tone, and unmutes the master. It then silences and
// mutes every source, and finally gives wave output full volume unmuted. setWaveOutfull must come
// after the loop, or the loop would mute wave output again.
void Tmixu::setOutMasterVolAT(uint16_t v) {
    Tumixerline* play = playback();
    if (!play) return;
    setOutMasterVol(v);
    for (auto& c : play->srcCtrs()) {
        if (c->isbalance()) c->setBalance(kToneMiddle);
        if (c->istreble()) c->setTreble(kToneMiddle);
        if (c->isBass()) c->setBass(kToneMiddle);
        if (c->isMute()) c->setMute(false);
    }
    for (auto& s : play->sources())
        for (auto& c : s->srcCtrs()) {
            if (c->isVol()) c->setVol(0);
            if (c->isMute()) c->setMute(true);
        }
    setWaveOutfull();
}

void Tmixu::setWaveOutfull() {
    setOutVolume_Type(kFullVolume, kSrcWaveOut);
    setOutMute_Type(false, kSrcWaveOut);
}

void Tmixu::setOutVolume(uint16_t v, int n) {
    Tumixerline* play = playback();
    if (!play || n < 0 || n >= static_cast<int>(play->sources().size())) return;
    for (auto& c : play->sources()[n]->srcCtrs())
        if (c->isVol()) c->setVol(v);
}

void Tmixu::setOutMute(bool v, int n) {
    Tumixerline* play = playback();
    if (!play || n < 0 || n >= static_cast<int>(play->sources().size())) return;
    for (auto& c : play->sources()[n]->srcCtrs())
        if (c->isMute()) c->setMute(v);
}

// Applies to every source of the given component type, by index.
void Tmixu::setOutVolume_Type(uint16_t v, uint32_t ctype) {
    Tumixerline* play = playback();
    if (!play) return;
    for (size_t i = 0; i < play->sources().size(); ++i)
        if (play->sources()[i]->info().componentType == ctype) setOutVolume(v, static_cast<int>(i));
}

void Tmixu::setOutMute_Type(bool v, uint32_t ctype) {
    Tumixerline* play = playback();
    if (!play) return;
    for (size_t i = 0; i < play->sources().size(); ++i)
        if (play->sources()[i]->info().componentType == ctype) setOutMute(v, static_cast<int>(i));
}

// Called from the device's change listener. A change to a list control on the record line
// refreshes its saved state and calls InSelMixChange. A volume change on a source whose bit is set
// in notifyVolMask_ calls InVolMixChange. A master volume change on the playback line calls
// OutMasterVolMixChange.
void Tmixu::controlChanged(uint32_t control) {
    if (!usable()) return;
    if (onlyOut_ & 1) {
        Tumixerline* rec = Mixi_->RecordControl();
        if (!rec || rec->srcCtrs().empty()) return;
        for (auto& c : rec->srcCtrs())
            if (c->isList() && c->id() == control) {
                c->CtrDataufbau();
                if (InSelMixChange) InSelMixChange();
            }
        // notifyVolMask_ holds 32 bits, so only the first 32 sources can report volume changes.
        for (size_t i = 0; i < rec->sources().size() && i < 32; ++i) {
            if (!(notifyVolMask_ & (1u << i))) continue;
            for (auto& c : rec->sources()[i]->srcCtrs())
                if (c->isVol() && c->id() == control) {
                    c->CtrDataufbau();
                    if (InVolMixChange) InVolMixChange(*c);
                }
        }
    }
    if (onlyOut_ & 2) {
        Tumixerline* play = Mixi_->PlayControl();
        if (!play || play->srcCtrs().empty()) return;
        for (auto& c : play->srcCtrs())
            if (c->isVol() && c->id() == control && OutMasterVolMixChange) OutMasterVolMixChange();
    }
}

} // namespace tonalyx
