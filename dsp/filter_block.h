// tFilterBlock: the equaliser of one channel - 20 TIIRObj slots in fixed order, a bypass for
// the whole chain, a delay of up to 119 samples and level, polarity and channel-on settings.
// The program holds four: input left/right (applied by the measurements to recorded data) and
// output left/right (run per output frame by the output hook, dsp/output_filter_hook.h, from
// coefficient sets compiled off these blocks; the audio thread never touches a block).
#pragma once

#include "dsp/iir_filter.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tonalyx {

class IniDocument;

class tFilterBlock {
  public:
    static constexpr int kSlots = 20;
    static constexpr int kMaxDelay = 119;

    tFilterBlock();
    // Copies delay, delay line, flags, levels, bypass and the slots' parameters, and redesigns
    // each slot; the new filters start from silence.
    tFilterBlock(const tFilterBlock& g);
    tFilterBlock& operator=(const tFilterBlock& g) {
        copyfrom(g);
        return *this;
    }
    virtual ~tFilterBlock() = default;
    // The same into this block; its filters keep their histories.
    void copyfrom(const tFilterBlock& g);

    int32_t Delay_samps = 0;
    bool bypass = true;
    std::array<TIIRObj, kSlots> aEq;

    bool cpll() const { return fcpL; }
    bool oniLL() const { return foniL; }
    double leveldB() const { return fLeveldB; }
    double levLin() const { return fLevLin; }
    double ffak() const { return ffak_; }
    void setLeveldB(double x); // ignored above 0 dB or when not finite
    void setCpll(bool inverted);
    void setOniLL(bool on);

    // True when slot i would change the signal in newCycle.
    bool slotApplied(int i) const { return !bypass && aEq[i].isActive(); }
    bool anyApplied() const;

    // v through the applied slots in order (the level factor is left to the caller).
    double newCycle(double v);
    // One step of the delay line: returns the value Delay_samps samples old (0 = v itself).
    double DoDelay(double v);
    void clearDelay();
    // Zeroes the state of every slot.
    void clearFilters();

    // True when neither this block nor `block` applies any filter.
    bool noFilterActive(const tFilterBlock& block) const;

    void SavetoIniMem(IniDocument& ini, std::string_view topic) const;
    void LoadfromIniMem(const IniDocument& ini, std::string_view topic);
    // File variants write the file back at once; false when that fails.
    bool saveToIni(const std::filesystem::path& file, std::string_view topic) const;
    void loadFromIni(const std::filesystem::path& file, std::string_view topic);

    // Circular delay line; entry Delaybuffer[(pos + k) % 120] is k samples old.
    const std::array<double, kMaxDelay + 1>& delayLine() const { return Delaybuffer; }
    int delayPos() const { return delayPos_; }

  private:
    friend struct FilterBlockSettings;
    void recompute();

    std::array<double, kMaxDelay + 1> Delaybuffer{};
    int delayPos_ = 0;
    bool fcpL = false;
    bool foniL = true;
    double fLevLin = 1;
    double fLeveldB = 0;
    double ffak_ = 1;
};

// The program's four blocks are stored under these topics.
inline constexpr std::string_view kTopicInLeft = "Inpleft";
inline constexpr std::string_view kTopicInRight = "Inpright";
inline constexpr std::string_view kTopicOutLeft = "Outleft";
inline constexpr std::string_view kTopicOutRight = "Outright";

} // namespace tonalyx
