// The program's mixer: it selects the recording source, sets its level and turns the other
// sources down, sets the playback master, mutes every playback source but the wave output and
// follows changes made in other mixers. Every control it enumerates gets its saved value back
// when the mixer is released, so the card is left largely as it was found. The rules run over
// any back-end of soundservice/mixer_device.h; no widgets here.
#pragma once

#include "soundservice/mixer_device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

class IniDocument;

// Lines, controls and list items beyond this many are ignored everywhere.
inline constexpr int kMixerMaxItems = 19;

// Percent 0..100 to a mixer value (integer division: 50 gives 32767) and back (nearest, ties to
// even), so that percent -> value -> percent is the identity.
uint16_t mixerValueOfPercent(int percent);
int percentOfMixerValue(uint32_t value);

// Which mixer serves a sound device, from the device's name: a bench pair ("Virtual Bench N"),
// an ALSA card ("... (hw:C,D)"), the sound server ("pulse", "default"), or none.
enum class MixerBackendKind { None, Bench, Alsa, Pulse };
struct MixerBackendChoice {
    MixerBackendKind kind = MixerBackendKind::None;
    int index = -1; // bench pair or ALSA card
    bool operator==(const MixerBackendChoice&) const = default;
};
MixerBackendChoice mixerBackendFor(std::string_view deviceName);

// One control of a line, with the value it had when enumerated (or last re-read).
class TsrcCtr {
  public:
    TsrcCtr(mixer::MixerDevice& dev, const mixer::ControlInfo& info);
    ~TsrcCtr(); // writes the saved value back
    TsrcCtr(const TsrcCtr&) = delete;
    TsrcCtr& operator=(const TsrcCtr&) = delete;

    // Reads the current value(s) and makes them the saved ones.
    void CtrDataufbau();

    const mixer::ControlInfo& info() const { return mctr_; }
    uint32_t id() const { return mctr_.id; }
    bool isMux() const { return mctr_.type == mixer::kMux; }
    bool isMixer() const { return mctr_.type == mixer::kMixer; }
    bool isList() const { return isMux() || isMixer(); }
    bool isVol() const { return mctr_.type == mixer::kVolume; }
    bool isbalance() const { return mctr_.type == mixer::kFader; }
    bool istreble() const { return mctr_.type == mixer::kTreble; }
    bool isBass() const { return mctr_.type == mixer::kBass; }
    bool isMute() const { return mctr_.type == mixer::kMute; }
    bool isEqualizer() const { return mctr_.type == mixer::kEqualizer; }

    void setVol(uint16_t v) { dev_.write(mctr_.id, v); }
    void setBalance(uint16_t v) { dev_.write(mctr_.id, v); }
    void setTreble(uint16_t v) { dev_.write(mctr_.id, v); }
    void setBass(uint16_t v) { dev_.write(mctr_.id, v); }
    void setMute(bool on) { dev_.write(mctr_.id, on ? 1 : 0); }
    uint16_t getVol() const;
    // True when the read succeeded and the switch is off (for a mute control: not muted).
    bool getBool() const;
    void setSelect(int n);
    int getSelect() const;
    std::string getSelectStr(int sel) const;
    int itemCount() const { return cMitems_; }

  private:
    mixer::MixerDevice& dev_;
    mixer::ControlInfo mctr_;
    int32_t OldValue_ = 0;
    bool haveOld_ = false;
    int cMitems_ = 0;
    std::array<uint32_t, kMixerMaxItems> mxcdListBold_{};
    bool haveOldList_ = false;
    std::vector<std::string> strList_;
};

// One line: its controls and, for a destination, its source lines.
class Tumixerline {
  public:
    Tumixerline(mixer::MixerDevice& dev, const mixer::LineInfo& line, bool isDestination);
    const mixer::LineInfo& info() const { return mixerline_; }
    std::vector<std::unique_ptr<Tumixerline>>& sources() { return sources_; }
    std::vector<std::unique_ptr<TsrcCtr>>& srcCtrs() { return ctrs_; }

  private:
    mixer::LineInfo mixerline_;
    // Controls are released (restored) before the sources, in reverse order of enumeration.
    std::vector<std::unique_ptr<Tumixerline>> sources_;
    std::vector<std::unique_ptr<TsrcCtr>> ctrs_;
};

// One opened device with the wanted destinations. `onlyOut` bit 0: recording, bit 1: playback.
class Tumixer {
  public:
    Tumixer(std::unique_ptr<mixer::MixerDevice> dev, int onlyOut);
    ~Tumixer();
    mixer::MixerDevice& device() { return *dev_; }
    Tumixerline* PlayControl() { return play_.get(); }
    Tumixerline* RecordControl() { return record_.get(); }
    // Every wanted destination was found.
    bool complete() const;

  private:
    std::unique_ptr<mixer::MixerDevice> dev_;
    int onlyOut_;
    std::unique_ptr<Tumixerline> play_;
    std::unique_ptr<Tumixerline> record_;
};

// One of the program's two mixers (input: bit 0, output: bit 1).
class Tmixu {
  public:
    explicit Tmixu(mixer::MixerSystem& system);
    ~Tmixu();

    // Binds to the device whose product name contains `name` (the last matching one; an earlier
    // match is released, and so restored, first), or to device 0 for an empty name.
    void iniMixer(int onlyOut, const std::string& name);
    void DeIniMixer();
    // The user's choice (what is stored) and whether the bound device can serve it: an unplugged
    // card switches the mixer off without changing the stored choice.
    bool MixOn() const { return FMixOn_ && usable_; }
    bool choice() const { return FMixOn_; }
    void SetMixOn(bool value) { FMixOn_ = value; }
    // The user's choice, key "MIXON" of section "MIX" (default off).
    void SaveToFile(IniDocument& ini) const;
    void Loadfromfile(const IniDocument& ini);
    Tumixer* Mixi() { return Mixi_.get(); }

    struct Sources {
        std::vector<std::string> names;
        int size = 0;
        int muxpos = 0;
    };
    Sources getInChannels();
    int setInChannel(int n);
    int getAktChannelNum() { return getInChannels().muxpos; }
    std::string getChannelName(int ind);
    void setInVolumeAT(uint16_t v, int n);
    // The level of the first volume control of recording source n (0 when there is none).
    uint16_t getInVolume(int n);
    void setOutMasterVol(uint16_t v);
    uint16_t getOutMasterVol();
    void setOutMasterVolAT(uint16_t v);
    void setWaveOutfull();
    void setOutVolume(uint16_t v, int n);
    void setOutMute(bool v, int n);
    void setOutVolume_Type(uint16_t v, uint32_t ctype);
    void setOutMute_Type(bool v, uint32_t ctype);
    void clearNotifyVolmask() { notifyVolMask_ = 0; }
    void setNotifyVolmask(int n) {
        if (n >= 0 && n < 32) notifyVolMask_ |= 1u << n;
    }

    // A control changed (in this program or elsewhere).
    void controlChanged(uint32_t control);

    std::function<void()> InSelMixChange;
    std::function<void(TsrcCtr&)> InVolMixChange;
    std::function<void()> OutMasterVolMixChange;

  private:
    bool usable() const;
    Tumixerline* recording();
    Tumixerline* playback();

    mixer::MixerSystem& system_;
    std::unique_ptr<Tumixer> Mixi_;
    bool FMixOn_ = false;
    bool usable_ = false;
    int onlyOut_ = 0;
    uint32_t notifyVolMask_ = 0;
};

} // namespace tonalyx
