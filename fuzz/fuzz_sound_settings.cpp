// The generator and input request sections of the program's settings file: any text must load
// into the records without crashing and leave enumerations and the MLS order in range.
#include "binding/sound_settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto ini =
        tonalyx::IniDocument::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    auto go = std::make_unique<tonalyx::TrecWaveGO>();
    auto isa = std::make_unique<tonalyx::TrecISample>();
    tonalyx::LoadSoundSettings(*ini, go.get(), isa.get());
    if (go->modeL < 0 || go->modeL > 12 || go->modeR < 0 || go->modeR > 12 ||
        go->dualTfunc > tonalyx::RL || go->MLSsize < 2 || go->MLSsize > 16 || go->repTime_ms < 10)
        std::abort();
    // A saved record reads back as itself.
    auto again = tonalyx::IniDocument::fromText("");
    tonalyx::SaveSoundSettings(*again, go.get(), isa.get());
    auto copy = std::make_unique<tonalyx::TrecWaveGO>(*go);
    tonalyx::LoadSoundSettings(*tonalyx::IniDocument::fromText(again->text()), copy.get(), nullptr);
    if (copy->GenFreqR != go->GenFreqR && !(copy->GenFreqR != copy->GenFreqR)) std::abort();
    // Every key of both sections: the written form is settled after one load.
    auto copyIn = std::make_unique<tonalyx::TrecISample>(*isa);
    tonalyx::LoadSoundSettings(*tonalyx::IniDocument::fromText(again->text()), nullptr,
                               copyIn.get());
    auto twice = tonalyx::IniDocument::fromText("");
    tonalyx::SaveSoundSettings(*twice, copy.get(), copyIn.get());
    if (twice->text() != again->text()) std::abort();
    return 0;
}
