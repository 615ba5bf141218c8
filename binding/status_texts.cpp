#include "binding/status_texts.h"

#include "binding/sound_binding.h"
#include "platform/text.h"

#include <algorithm>
#include <iterator>

namespace tonalyx {

namespace {

enum class Hint {
    None,    // the text says it all
    Layer,   // "(<layer>)"
    Busy,    // another program holds the device
    Missing, // the layer is not there at all
    Format,  // the layer refused the format
    Stalled, // the device stopped moving: the server went away, the cable was pulled
    FellBehind,
};

struct StatusRow {
    int32_t code;
    const char* text; // null: the library's own text without its prefix
    Hint hint;
};

// Codes a user meets, in the words of this platform. The library's engine codes (4112 ...) and
// the binding's 0x7001 are the library's and the binding's own.
constexpr StatusRow kRows[] = {
    {0, "ok", Hint::None},
    {2, nullptr, Hint::Layer},
    {4, nullptr, Hint::Busy},
    {6, nullptr, Hint::Missing},
    {32, nullptr, Hint::Format},
    {sdapi::kStillQueued, "buffer still queued at the device", Hint::None},
    {sdapi::kNoInputEngine, "the sound library has no input engine", Hint::None},
    {sdapi::kNoOutputEngine, "the sound library has no output engine", Hint::None},
    {4112, nullptr, Hint::Stalled},
    {4113, nullptr, Hint::Stalled},
    {sdapi::kInputSamplesLost, nullptr, Hint::FellBehind},
    {sdapi::kOutputSamplesLost, nullptr, Hint::FellBehind},
    {4116, nullptr, Hint::None},
    {kSoundNotAvailableCode, nullptr, Hint::None},
};

constexpr std::string_view kLibraryPrefix = "mmsystem: ";

std::string stalledHint(std::string_view layer) {
    if (layer == "PulseAudio" || layer == "PipeWire" || layer == "JACK")
        return std::string(layer) + " server gone?";
    if (layer == "virtual bench") return "virtual bench: a stall set in its bench file?";
    return std::string(layer) + ": device unplugged or taken by another program?";
}

std::string hintText(Hint hint, std::string_view layer) {
    const std::string l(layer);
    switch (hint) {
    case Hint::None:
        return {};
    case Hint::Layer:
        return l;
    case Hint::Busy:
        return l + ": another program holds the device?";
    case Hint::Missing:
        return l + " not available";
    case Hint::Format:
        return l + " refused this rate or width";
    case Hint::Stalled:
        return stalledHint(layer);
    case Hint::FellBehind:
        return l + " fell behind";
    }
    return {};
}

} // namespace

std::string userStatusText(int32_t code, std::string_view libraryText, std::string_view layer) {
    const auto row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [code](const StatusRow& r) { return r.code == code; });
    std::string text;
    if (row != std::end(kRows) && row->text) {
        text = row->text;
    } else {
        std::string_view t = libraryText;
        // Another library may spell the prefix in other capitals.
        if (t.size() >= kLibraryPrefix.size() &&
            toUpperAscii(t.substr(0, kLibraryPrefix.size())) == toUpperAscii(kLibraryPrefix))
            t.remove_prefix(kLibraryPrefix.size());
        text = t.empty() ? "error " + std::to_string(code) : std::string(t);
    }
    const Hint hint = row != std::end(kRows) ? row->hint : Hint::Layer;
    if (layer.empty() || hint == Hint::None) return text;
    // "output ran dry (underrun)" takes the hint into its own parentheses.
    if (text.size() > 1 && text.back() == ')') {
        text.insert(text.size() - 1, "; " + hintText(hint, layer));
        return text;
    }
    return text + " (" + hintText(hint, layer) + ")";
}

std::string soundStatusText(int32_t code, const std::optional<SoundDevice>& device) {
    return userStatusText(code, soundErrorString(code), device ? soundLayer(*device) : "");
}

} // namespace tonalyx
