// A stand-in sound library for the binding tests, built in several variants (see
// fake_sound_libraries.cmake): its texts, device counts, version and init result come from
// compile definitions, and one variant leaves out one of the 21 exports.
#include "soundservice/boundary_records.h"

#include <algorithm>
#include <cstdint>
#include <string>

// C linkage and default visibility let the binding find each entry by its plain name even when the
// build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Process-wide records whose addresses the out and in queries hand out, so the host reads and
// writes the library's own copies.
tonalyx::TrecWaveGO g_go{};
tonalyx::TrecISample g_isa{};
// Ring size from the last init, zeroed by de-init; SDGetFuturePara kind 77 reports it.
uint32_t g_lastRing = 0;
// Status word reported by SDgetSoundStatus, replaced through SDSetFuturePara kind 77.
uint32_t g_status = 0xF000;

// Copies at most maxLength-1 characters and always terminates; for example, 23 characters into a
// buffer of 8 keep 7. Returns 0 and writes nothing for a null buffer or a non-positive length.
int32_t writeText(char16_t* buffer, int32_t maxLength, std::u16string_view text) {
    if (buffer == nullptr || maxLength <= 0) return 0;
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(maxLength) - 1);
    text.copy(buffer, n);
    buffer[n] = u'\0';
    return 1;
}

int32_t device(char16_t* buffer, int32_t maxLength, uint32_t number, int32_t count,
               std::u16string_view prefix) {
    // Numbers at or past the count write a placeholder text and return 0, which the host reads as
    // no device.
    if (static_cast<int32_t>(number) >= count) {
        writeText(buffer, maxLength, u"no sound card available");
        return 0;
    }
    std::u16string name(prefix);
    // Only the last decimal digit is appended, so device 12 would be named with a final 2.
    name += static_cast<char16_t>(u'0' + number % 10);
    writeText(buffer, maxLength, name);
    return 1;
}

} // namespace

// Init also resets both formats to the defaults; its result comes from the variant's
// FAKE_INIT_RESULT.
FAKE_EXPORT int32_t SDInitSound(uint32_t ringSize, const char16_t*) {
    g_lastRing = ringSize;
    g_go.wfs = tonalyx::defaultTwfs();
    g_isa.wfs = tonalyx::defaultTwfs();
    return FAKE_INIT_RESULT;
}
FAKE_EXPORT int32_t SDDeInitSound(int32_t) {
    g_lastRing = 0; // shows a test that the library was de-initialised
    return 0;
}
FAKE_EXPORT int32_t SDStartSoundOut(int32_t) {
    return 2;
}
FAKE_EXPORT tonalyx::TrecWaveGO* SDgetSoundOutAdr(int32_t) {
    return &g_go;
}
FAKE_EXPORT tonalyx::TrecISample* SDgetSoundInAdr(int32_t) {
    return &g_isa;
}
FAKE_EXPORT int32_t SDStartSoundIn(int32_t run) {
    return run != 0 ? 1 : 0;
}
FAKE_EXPORT intptr_t SDSetCallBack(int32_t, void*) {
    return 0;
}
FAKE_EXPORT uint32_t SDgetSoundStatus() {
    return g_status;
}
FAKE_EXPORT int32_t SDgetsoundDats(int32_t* channels, int32_t* bytes, void*) {
    *channels = 2;
    *bytes = 8;
    return 0;
}
FAKE_EXPORT tonalyx::Twfs SDgetwaveFormatIn() {
    return g_isa.wfs;
}
FAKE_EXPORT tonalyx::Twfs SDgetwaveFormatOut() {
    return g_go.wfs;
}
FAKE_EXPORT int32_t SDsetwaveFormatIn(int32_t tag, tonalyx::Twfs wfs) {
    g_isa.wfs = wfs;
    return tag;
}
FAKE_EXPORT int32_t SDsetwaveFormatOut(int32_t tag, tonalyx::Twfs wfs) {
    g_go.wfs = wfs;
    return tag;
}
FAKE_EXPORT int32_t SDSampleFreqValid(int32_t, int32_t rate, int32_t, int32_t) {
    return rate;
}
FAKE_EXPORT int32_t SDSoundDlg(uint32_t) {
    return 0;
}
FAKE_EXPORT int32_t SDDLLdescription(char16_t* buffer, int32_t maxLength, uint32_t code) {
    if (buffer == nullptr || maxLength <= 0) return FAKE_VERSION;
    // The high half of the code selects the kind of text and the low half is the device index; for
    // the device kinds the found flag is returned, otherwise the version.
    const uint32_t high = code >> 16, low = code & 0xFFFF;
    if (high == 0)
        writeText(buffer, maxLength, u"" FAKE_DESCRIPTION);
    else if (high == 1)
        return device(buffer, maxLength, low, FAKE_INPUTS, u"Fake In ");
    else if (high == 2)
        return device(buffer, maxLength, low, FAKE_OUTPUTS, u"Fake Out ");
    else if (high == 3)
        writeText(buffer, maxLength, u"" FAKE_FILE_NAME);
    else if (high >= 100 && high <= 115)
        // Input channel 1 is unavailable; texts beyond the channel count must not be listed.
        writeText(buffer, maxLength, high - 100 == 1 ? u"nInput" : u"aInput");
    else if (high >= 200 && high <= 215)
        writeText(buffer, maxLength, high - 200 < 2 ? u"aOutput" : u"nOutput");
    // A null buffer, a non-positive length and unknown kinds all just report FAKE_VERSION.
    return FAKE_VERSION;
}
FAKE_EXPORT int32_t SDDLLErrorStr(int32_t code, char16_t* buffer, int32_t maxLength) {
    // Only the last decimal digit of the code appears, so 32771 gives number 1.
    writeText(buffer, maxLength,
              u"fake error " + std::u16string(1, u'#') +
                  std::u16string(1, static_cast<char16_t>(u'0' + code % 10)));
    return code;
}
// Kind 77 sets the status word the library reports (tests of the host's decoding).
FAKE_EXPORT int32_t SDSetFuturePara(int32_t kind, uint32_t value) {
    if (kind == 77) g_status = value;
    return kind;
}
#ifndef FAKE_OMIT_GETFUTUREPARA
// Kind 77 answers the ring size SDInitSound received.
FAKE_EXPORT int32_t SDGetFuturePara(int32_t kind) {
    return kind == 77 ? static_cast<int32_t>(g_lastRing) : 0;
}
#endif
// Reports two input and two output channels, matching the two entries per direction that
// SDDLLdescription answers.
FAKE_EXPORT int32_t SDgetSoundDatsPropsCH(int32_t* inputs, int32_t* outputs) {
    *inputs = 2;
    *outputs = 2;
    return 2;
}
FAKE_EXPORT int32_t SDgetSoundDatsCH(void**, int32_t) {
    return 0;
}
