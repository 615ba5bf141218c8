// The 21 exported entry points. Each one only forwards to the library and turns any exception
// into its documented "nothing happened" result: nothing may unwind into the host.
#include "soundservice/varnel/varnel_library.h"

#include <cstring>
#include <type_traits>

// Gives each entry point C linkage, so its symbol keeps its plain name. Default visibility keeps
// it exported even when the build hides symbols by default.
#define VARNEL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace tonalyx;
namespace lib = tonalyx::varnel;

namespace {
// R is deduced from onFailure, and f's result is converted to it. That is why each caller spells
// the failure value with the entry point's exact return type. Exceptions of any type end here, so
// no exception reaches the host.
template <class F, class R> R guarded(F&& f, R onFailure) noexcept {
    try {
        return f();
    } catch (...) {
        return onFailure;
    }
}
} // namespace

VARNEL_EXPORT int32_t SDInitSound(uint32_t ringSamples, const char16_t* hostPath) {
    return guarded([&] { return lib::initSound(ringSamples, hostPath); }, int32_t(0));
}

VARNEL_EXPORT int32_t SDDeInitSound(int32_t noSave) {
    return guarded([&] { return lib::deInitSound(noSave); }, int32_t(0));
}

VARNEL_EXPORT int32_t SDStartSoundOut(int32_t run) {
    // A failure gives the same code startSoundOut returns when no output engine exists.
    return guarded([&] { return lib::startSoundOut(run); }, int32_t(lib::kNoOutputEngine));
}

VARNEL_EXPORT int32_t SDStartSoundIn(int32_t run) {
    // A failure is wrapped by inputStartFailure, just like the library's own no-engine case.
    return guarded([&] { return lib::startSoundIn(run); },
                   sdapi::inputStartFailure(lib::kNoInputEngine));
}

VARNEL_EXPORT uint32_t SDgetSoundStatus() {
    // On an exception the host sees only the capability bits, with no engine, running or error
    // flags.
    return guarded([&] { return lib::soundStatus(); }, sdapi::kStatusCapabilities);
}

VARNEL_EXPORT TrecWaveGO* SDgetSoundOutAdr(int32_t /*ignored*/) {
    return guarded([&] { return lib::soundOutAdr(); }, static_cast<TrecWaveGO*>(nullptr));
}

VARNEL_EXPORT TrecISample* SDgetSoundInAdr(int32_t /*ignored*/) {
    return guarded([&] { return lib::soundInAdr(); }, static_cast<TrecISample*>(nullptr));
}

VARNEL_EXPORT int32_t SDgetsoundDats(int32_t* channels, int32_t* bytesPerValue, Tsamplemem* smem) {
    return guarded([&] { return lib::getSoundDats(channels, bytesPerValue, smem); }, int32_t(0));
}

VARNEL_EXPORT int32_t SDgetSoundDatsCH(Tsamplemem* const* blocks, int32_t highIndex) {
    return guarded([&] { return lib::getSoundDatsCH(blocks, highIndex); }, int32_t(0));
}

// Answers without the library and without guarding, since nothing here can throw. It always
// reports two input and two output channels, and null pointers are skipped.
VARNEL_EXPORT int32_t SDgetSoundDatsPropsCH(int32_t* inputChannels, int32_t* outputChannels) {
    if (inputChannels) *inputChannels = 2;
    if (outputChannels) *outputChannels = 2;
    return 2;
}

VARNEL_EXPORT Twfs SDgetwaveFormatIn() {
    return guarded([&] { return lib::waveFormat(true); }, Twfs{});
}

VARNEL_EXPORT Twfs SDgetwaveFormatOut() {
    return guarded([&] { return lib::waveFormat(false); }, Twfs{});
}

VARNEL_EXPORT int32_t SDsetwaveFormatIn(int32_t tag, Twfs wfs) {
    // The tag is returned both on failure and on success, so the host cannot tell them apart from
    // the result.
    return guarded([&] { return lib::setWaveFormat(true, tag, wfs); }, tag);
}

VARNEL_EXPORT int32_t SDsetwaveFormatOut(int32_t tag, Twfs wfs) {
    return guarded([&] { return lib::setWaveFormat(false, tag, wfs); }, tag);
}

VARNEL_EXPORT int32_t SDSampleFreqValid(int32_t device, int32_t rate, int32_t bits,
                                        int32_t isInput) {
    return guarded([&] { return lib::sampleFreqValid(device, rate, bits, isInput); }, int32_t(0));
}

VARNEL_EXPORT int32_t SDSoundDlg(uint32_t kind) {
    return guarded([&] { return lib::soundDlg(kind); }, int32_t(0));
}

VARNEL_EXPORT int32_t SDDLLdescription(char16_t* buffer, int32_t capacity, uint32_t code) {
    // kInterfaceVersion on failure is also what description returns for a null or empty buffer.
    return guarded([&] { return lib::description(buffer, capacity, code); },
                   int32_t(lib::kInterfaceVersion));
}

VARNEL_EXPORT int32_t SDDLLErrorStr(int32_t code, char16_t* buffer, int32_t capacity) {
    // The code comes back whether or not the text was written.
    return guarded([&] { return lib::errorString(code, buffer, capacity); }, code);
}

VARNEL_EXPORT int32_t SDSetFuturePara(int32_t kind, uint32_t value) {
    return guarded([&] { return lib::setFuturePara(kind, value); }, int32_t(0));
}

VARNEL_EXPORT int32_t SDGetFuturePara(int32_t kind) {
    return guarded([&] { return lib::getFuturePara(kind); }, int32_t(0));
}

VARNEL_EXPORT intptr_t SDSetCallBack(int32_t channel, void* procedure) {
    return guarded([&] { return lib::setCallBack(channel, procedure); }, intptr_t(0));
}

// Unloading the library releases the engines without writing settings.
__attribute__((destructor)) static void varnelUnload() {
    // guarded needs a value, so the lambda returns 0 and the result is dropped. An exception
    // thrown during unload never leaves the destructor hook.
    guarded(
        [&] {
            lib::unloadLibrary();
            return 0;
        },
        0);
}

// Every entry point of the list is exported here, with the type hosts bind it as.
#define VARNEL_CHECK_EXPORT(name, member)                                                          \
    static_assert(std::is_same_v<decltype(&name), sdapi::name##_t>, #name);
// Expands the entry-point list once per entry. Each static_assert fails the build if an exported
// function's type differs from the pointer type sdapi declares for it.
TONALYX_SOUND_ENTRY_POINTS(VARNEL_CHECK_EXPORT)
#undef VARNEL_CHECK_EXPORT
