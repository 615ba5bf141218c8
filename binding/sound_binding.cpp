/*
 * Binds the sound library at run time with dlopen and dlsym and fills one global entry table from
 * it. Each SD wrapper calls through that table and gives a fixed substitute result while
 * soundAvailable is false or the entry is null. Discovery lists matching files in the search
 * folder and probes each one by binding it briefly and asking whether an input or output device
 * exists; the probe saves and restores the global binding state around this. startSoundService
 * then binds the requested file or a fallback, hands the library the search folder, initialises it
 * and checks its version. Status reads latch device errors per direction until takeDeviceStatus
 * collects them.
 */
#include "binding/sound_binding.h"

#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace tonalyx {

// Set true only by a successful bind and false by a failed one; the two record getters also
// recompute it from what they receive.
bool soundAvailable = false;

namespace {

// All null until a bind succeeds; every wrapper takes its function from here.
SoundEntryTable g_table;
// g_handle and g_boundPath are set and cleared together; isBoundLibraryFile compares a probed file
// against both.
SoundLibraryHandle g_handle = nullptr;
std::filesystem::path g_boundPath; // the file g_handle was loaded from
std::vector<std::string> g_libraryList;
int g_libraryCount = 0;
int g_generationCode = 0;
std::filesystem::path g_programPath;
// Not owned; null means chooseSoundLibrary cannot ask and returns -1.
SoundLibraryChooser* g_chooser = nullptr;
// Handed to the library as a hint (callback channel 1000); must outlive the library.
std::u16string g_searchDirText;

constexpr size_t kTextCapacity = 256;

// A missing symbol leaves the slot untouched and clears `complete`, and the remaining names are
// still looked up.
template <typename Fn> void resolve(void* handle, const char* name, Fn& slot, bool& complete) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        complete = false;
        return;
    }
    slot = reinterpret_cast<Fn>(address);
}

// The macro expands to one resolve per entry point, so this is true only when every name was
// found; it writes into `t` only.
bool resolveAll(void* handle, SoundEntryTable& t) {
    bool complete = true;
#define TONALYX_RESOLVE_ENTRY(name, member) resolve(handle, #name, t.member, complete);
    TONALYX_SOUND_ENTRY_POINTS(TONALYX_RESOLVE_ENTRY)
#undef TONALYX_RESOLVE_ENTRY
    return complete;
}

// Only `text` is upper-cased, so the needle must already be upper case; "no function" as a needle
// would never match.
bool containsUpper(std::string_view text, std::string_view upperNeedle) {
    return toUpperAscii(text).find(upperNeedle) != std::string::npos;
}

// A device exists when its description answers exactly 1 (a substitute result is not 1).
bool deviceExists(uint32_t code) {
    int32_t result = 0;
    // Without a bound library the wrapper answers kSoundNotAvailable, which is not 1, so no device
    // exists then.
    soundDescription(code, &result);
    return result == 1;
}

} // namespace

const SoundEntryTable& soundEntryTable() {
    return g_table;
}

// ---- Wrappers

int32_t SDInitSound(uint32_t ringSize, const char16_t* hostPath) {
    // This wrapper does not check soundAvailable. The ring size is rounded down to a multiple of
    // 0x1000 before the host bits are ORed in: 0x400000 stays as it is, and 0x401234 becomes
    // 0x401000.
    if (g_table.initSound == nullptr) return 0;
    // The low 12 bits tell the library which host is calling.
    return g_table.initSound((ringSize & ~uint32_t{0xFFF}) | 0x11, hostPath);
}

int32_t SDDeInitSound(int32_t noSave) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.deInitSound ? g_table.deInitSound(noSave) : 0;
}

int32_t SDStartSoundOut(int32_t run) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.startSoundOut ? g_table.startSoundOut(run) : 0;
}

TrecWaveGO* SDgetSoundOutAdr(int32_t ignored) {
    // Unlike most wrappers this one runs without a library check, and it decides soundAvailable:
    // true when a record came back or the device name contains "NO FUNCTION" in any case.
    TrecWaveGO* record = g_table.getSoundOutAdr ? g_table.getSoundOutAdr(ignored) : nullptr;
    const Twfs in = SDgetwaveFormatIn();
    const std::string name = soundDescription(kDescInputDevice + static_cast<uint16_t>(in.dDevNum));
    // A library without records marks its device name this way to stay usable.
    soundAvailable = containsUpper(name, "NO FUNCTION") || record != nullptr;
    return record;
}

// Works the same way as SDgetSoundOutAdr and also overwrites soundAvailable.
TrecISample* SDgetSoundInAdr(int32_t ignored) {
    TrecISample* record = g_table.getSoundInAdr ? g_table.getSoundInAdr(ignored) : nullptr;
    const Twfs out = SDgetwaveFormatOut();
    const std::string name =
        soundDescription(kDescOutputDevice + static_cast<uint16_t>(out.dDevNum));
    soundAvailable = containsUpper(name, "NO FUNCTION") || record != nullptr;
    return record;
}

int32_t SDStartSoundIn(int32_t run) {
    if (!soundAvailable) return kSoundNotAvailable;
    // Only the low byte of `run` reaches the library: 0x1FF arrives as 0xFF.
    return g_table.startSoundIn ? g_table.startSoundIn(run & 0xFF) : 0;
}

intptr_t SDSetCallBack(int32_t channel, void* proc) {
    if (!soundAvailable) return kSoundNotAvailable;
    // Without a setCallBack entry the given procedure itself comes back as the result.
    if (g_table.setCallBack == nullptr) return reinterpret_cast<intptr_t>(proc);
    return g_table.setCallBack(channel, proc);
}

namespace {
// The last device error of each direction, latched by every status read until the panel
// handler of that direction takes it.
std::array<uint32_t, 2> g_stickyError{};

// Builds a word that holds only the status's result code and ORs each flagged direction's error
// bit onto it. A status without error bits changes nothing, so an earlier error survives until it
// is taken. The status itself passes through unchanged.
uint32_t latchErrors(uint32_t status) {
    const uint32_t code = sdapi::statusWithCode(0, sdapi::resultCode(status));
    if (status & kStatusInError) g_stickyError[0] = kStatusInError | code;
    if (status & kStatusOutError) g_stickyError[1] = kStatusOutError | code;
    return status;
}
} // namespace

uint32_t SDgetSoundStatus() {
    // The substitute status carries both error bits, so both latches receive code 0x7001 here.
    if (!soundAvailable) return latchErrors(static_cast<uint32_t>(kSoundNotAvailable));
    return latchErrors(g_table.getSoundStatus ? g_table.getSoundStatus() : 24u);
}

uint32_t takeDeviceStatus(bool input) {
    // The read comes first because it latches any error it sees, so that error is part of the
    // result below.
    const uint32_t now = SDgetSoundStatus();
    uint32_t& latched = g_stickyError[input ? 0 : 1];
    const uint32_t flag = input ? kStatusInError : kStatusOutError;
    // The error bits and code of this direction come from the latch; the rest is current.
    const uint32_t result = latched ? (now & 0xFFFFu & ~flag) | latched : now;
    // The latch is cleared even when it held nothing; the other direction's latch stays for its
    // own panel.
    latched = 0;
    return result;
}

int32_t SDgetsoundDats(int32_t& channels, int32_t& bytesPerValue, Tsamplemem* mem) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.getsoundDats ? g_table.getsoundDats(&channels, &bytesPerValue, mem) : 0;
}

Twfs SDgetwaveFormatIn() {
    // Without the entry the record stays value-initialised, so its device number reads 0.
    Twfs result{};
    if (g_table.getwaveFormatIn) result = g_table.getwaveFormatIn();
    return result;
}

Twfs SDgetwaveFormatOut() {
    Twfs result{};
    if (g_table.getwaveFormatOut) result = g_table.getwaveFormatOut();
    return result;
}

int32_t SDsetwaveFormatIn(int32_t tag, const Twfs& wfs) {
    // No soundAvailable check here: only the entry's presence decides.
    return g_table.setwaveFormatIn ? g_table.setwaveFormatIn(tag, wfs) : 0;
}

int32_t SDsetwaveFormatOut(int32_t tag, const Twfs& wfs) {
    return g_table.setwaveFormatOut ? g_table.setwaveFormatOut(tag, wfs) : 0;
}

int32_t SDSampleFreqValid(int32_t device, int32_t rate, int32_t bits, int32_t isInput) {
    // Without a library this gives 0, not the substitute code.
    if (!soundAvailable) return 0;
    return g_table.sampleFreqValid ? g_table.sampleFreqValid(device, rate, bits, isInput) : 0;
}

int32_t SDSoundDlg(uint32_t kind) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.soundDlg ? g_table.soundDlg(kind) : 0;
}

int32_t SDDLLdescription(char16_t* buffer, int32_t maxLength, uint32_t code) {
    // The buffer is emptied before any check, so every early return leaves an empty text; a null
    // buffer with length 0 only asks for the result.
    if (buffer != nullptr && maxLength > 0) buffer[0] = u'\0';
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.dllDescription ? g_table.dllDescription(buffer, maxLength, code) : 0;
}

int32_t SDDLLErrorStr(int32_t code, char16_t* buffer, int32_t maxLength) {
    // This code is answered without the library, so its text exists even when nothing is bound;
    // the copy is bounded by maxLength and the code itself is returned.
    if (code == kSoundNotAvailableCode) {
        if (buffer != nullptr && maxLength > 0)
            copyToBuffer(buffer, static_cast<size_t>(maxLength), u"Sound IO(DLL) not available");
        return code;
    }
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.dllErrorStr ? g_table.dllErrorStr(code, buffer, maxLength) : 0;
}

int32_t SDSetFuturePara(int32_t kind, uint32_t value) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.setFuturePara ? g_table.setFuturePara(kind, value) : 0;
}

int32_t SDGetFuturePara(int32_t kind) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.getFuturePara ? g_table.getFuturePara(kind) : 0;
}

int32_t SDgetSoundDatsPropsCH(int32_t& inputs, int32_t& outputs) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.getSoundDatsPropsCH ? g_table.getSoundDatsPropsCH(&inputs, &outputs) : 0;
}

int32_t SDgetSoundDatsCH(Tsamplemem** mems, int32_t highIndex) {
    if (!soundAvailable) return kSoundNotAvailable;
    return g_table.getSoundDatsCH ? g_table.getSoundDatsCH(mems, highIndex) : 0;
}

std::string soundDescription(uint32_t code, int32_t* result) {
    // One spare cell keeps the text terminated whatever the library writes.
    std::array<char16_t, kTextCapacity> buffer{};
    const int32_t r =
        SDDLLdescription(buffer.data(), static_cast<int32_t>(kTextCapacity - 1), code);
    if (result != nullptr) *result = r;
    return utf16ToUtf8(fromBuffer(buffer.data(), buffer.size()));
}

std::string soundErrorString(int32_t code) {
    std::array<char16_t, kTextCapacity> buffer{};
    // The library's result is ignored; only the text is used.
    SDDLLErrorStr(code, buffer.data(), static_cast<int32_t>(kTextCapacity - 1));
    return utf16ToUtf8(fromBuffer(buffer.data(), buffer.size()));
}

// ---- Binding

bool bindSoundLibrary(SoundLibraryHandle& handle, const std::filesystem::path& path) {
    // Clearing first means a failed bind leaves every wrapper on its substitute path.
    g_table = SoundEntryTable{};
    handle = nullptr;
    // An absolute path keeps the loader from searching its own folders for a bare name.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    // Missing paths and anything that is not a regular file are refused before dlopen.
    if (ec || !std::filesystem::is_regular_file(full, ec)) {
        soundAvailable = false;
        return false;
    }
    // Never unloaded: records and sample blocks the library made stay valid after an unbind.
    void* h = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // RTLD_NOW resolves all of the library's own symbols at load, so unresolved dependencies fail
    // here instead of at a first call.
    if (h == nullptr) {
        soundAvailable = false;
        return false;
    }
    // Entries go into a local table first, so g_table only ever receives a complete set.
    SoundEntryTable table;
    if (!resolveAll(h, table)) {
        // With RTLD_NODELETE the code stays mapped even after this close.
        dlclose(h);
        soundAvailable = false;
        return false;
    }
    g_table = table;
    handle = h;
    g_handle = h;
    g_boundPath = full;
    soundAvailable = true;
    return true;
}

SoundLibraryHandle boundSoundLibrary() {
    return g_handle;
}

void unbindSoundLibrary(SoundLibraryHandle handle, const std::string& name) {
    // The de-initialisation goes through the wrapper, so it reaches the library only while
    // soundAvailable is true; the cleared table then sends later wrapper calls to their
    // substitutes.
    SDDeInitSound(1);
    g_table = SoundEntryTable{};
    bool failed = false;
    if (handle != nullptr) {
        failed = dlclose(handle) != 0;
        if (handle == g_handle) {
            g_handle = nullptr;
            g_boundPath.clear();
        }
    } else if (!name.empty()) {
        const std::filesystem::path path = soundSearchDir() / name;
        // RTLD_NOLOAD returns a handle only for a library that is already loaded, and it adds a
        // reference of its own.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) {
            // One reference for the look-up, one for the binding.
            failed = dlclose(h) != 0 || dlclose(h) != 0;
            if (h == g_handle) {
                g_handle = nullptr;
                g_boundPath.clear();
            }
        }
    }
    // A failed dlclose on either path is reported once.
    if (failed) notifier().error("freeLibray failed");
}

void setProgramPath(const std::filesystem::path& path) {
    g_programPath = path;
}

std::filesystem::path programPath() {
    // Cached after the first look-up. If the link cannot be read the path stays empty and is
    // looked up again on the next call.
    if (g_programPath.empty()) {
        std::error_code ec;
        g_programPath = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    return g_programPath;
}

std::filesystem::path soundSearchDir() {
    // With the program at /opt/t/bin/tonalyx this gives /opt/t/bin/../zoridiZ3/; the empty last
    // part adds the trailing separator.
    return programPath().parent_path() / ".." / "zoridiZ3" / "";
}

int systemGenerationCode() {
    return g_generationCode;
}
void setSystemGenerationCode(int code) {
    g_generationCode = code;
}

std::string defaultSoundLibrary() {
    // With the code at its default of 0 this is always Varnel.so.
    return systemGenerationCode() < 7 ? "Varnel.so" : "Varnex.so";
}

const std::vector<std::string>& soundLibraryList() {
    return g_libraryList;
}

std::string libraryFileName(const std::string& entry) {
    // The bound library's entry is marked with "ß" instead of "@"; both name the file.
    for (std::string_view sep : {std::string_view("@ "), std::string_view("\xC3\x9F ")}) {
        // rfind takes the last separator, so a description that itself contains "@ " is not cut
        // there: "Card @ x @ varnel.so" gives "varnel.so".
        const auto pos = entry.rfind(sep);
        if (pos != std::string::npos) return entry.substr(pos + sep.size());
    }
    return entry;
}

bool matchesMask(std::string_view name, std::string_view mask) {
    // Iterative wildcard match with back-tracking to the last '*'.
    size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    // Only ASCII letters are folded; other bytes, including UTF-8, must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            // For "varnel.so" against "varn*.so", the '*' first matches nothing, 'e' fails against
            // '.', and each retry widens the '*' by one character until ".so" lines up.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest: "abc" matches "abc**".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

namespace {

// True when the file is the library the program is bound to, under whatever name: a link or a
// second name of the bound file would load as the same object, and probing it would
// de-initialise the running library. The loader says whether it already holds the file (it
// compares device and inode); the bound file's own device and inode are the second check.
bool isBoundLibraryFile(const std::filesystem::path& file) {
    // With nothing bound there is nothing a probe could disturb.
    if (g_handle == nullptr) return false;
    if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        const bool same = h == g_handle;
        // The NOLOAD look-up added a reference, and this close gives it back.
        dlclose(h);
        if (same) return true;
    }
    struct stat probed {
    }, bound{};
    // stat follows links, so a link to the bound file also counts as the bound file.
    return !g_boundPath.empty() && ::stat(file.c_str(), &probed) == 0 &&
           ::stat(g_boundPath.c_str(), &bound) == 0 && probed.st_dev == bound.st_dev &&
           probed.st_ino == bound.st_ino;
}

} // namespace

int probeSoundLibrary(const std::filesystem::path& folder, const std::string& fileName) {
    // The bound library's own file name, compared without regard to ASCII case; it is empty when
    // nothing is bound because the wrapper clears the buffer.
    const std::string boundName = soundDescription(kDescFileName);
    std::string entry;
    bool usable = false;
    if ((!boundName.empty() && toUpperAscii(boundName) == toUpperAscii(fileName)) ||
        isBoundLibraryFile(folder / fileName)) {
        entry = soundDescription(0) + " \xC3\x9F " + fileName;
        // The bound library is only asked about its devices; it is never bound again or
        // de-initialised.
        usable = deviceExists(kDescInputDevice) || deviceExists(kDescOutputDevice);
    } else {
        // Probing another file must not disturb the library the program is bound to.
        const SoundEntryTable savedTable = g_table;
        const SoundLibraryHandle savedHandle = g_handle;
        const std::filesystem::path savedPath = g_boundPath;
        const bool savedAvailable = soundAvailable;
        SoundLibraryHandle h = nullptr;
        // A bind overwrites g_table, g_handle, g_boundPath and soundAvailable, which is why all
        // four are restored below whatever the outcome.
        if (bindSoundLibrary(h, folder / fileName)) {
            entry = soundDescription(0) + " @ " + fileName;
            usable = deviceExists(kDescInputDevice) || deviceExists(kDescOutputDevice);
            // The unbind de-initialises the probed library through the wrapper, since
            // soundAvailable is true right after its bind.
            unbindSoundLibrary(h, "");
        }
        g_table = savedTable;
        g_handle = savedHandle;
        g_boundPath = savedPath;
        soundAvailable = savedAvailable;
    }
    if (!usable) return 0;
    g_libraryList.push_back(entry);
    return 1;
}

int findSoundLibraries(const std::filesystem::path& folder, std::string_view mask) {
    // The list holds only this scan's results. An unreadable folder ends the loop at once and
    // gives a count of 0.
    g_libraryList.clear();
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        // Only regular files (or links to them) are loaded; folders, pipes and devices never.
        if (!it->is_regular_file(typeError) || typeError) continue;
        const std::string name = it->path().filename().string();
        if (matchesMask(name, mask)) names.push_back(name);
    }
    // Sorting by byte order makes probing and list order independent of the directory's order.
    std::sort(names.begin(), names.end());
    int count = 0;
    for (const auto& name : names)
        count += probeSoundLibrary(folder, name);
    g_libraryCount = count;
    return count;
}

void setSoundLibraryChooser(SoundLibraryChooser* chooser) {
    g_chooser = chooser;
}

int chooseSoundLibrary(std::string& name) {
    // Rescans on every call, so the list is fresh even when no chooser is set.
    findSoundLibraries(soundSearchDir(), "varn*.so");
    std::vector<std::string> shown;
    for (const auto& entry : g_libraryList) {
        // Below generation 7, entries that contain VARNEX anywhere, in any case, are not offered.
        if (systemGenerationCode() < 7 && containsUpper(entry, "VARNEX")) continue;
        shown.push_back(entry);
    }
    if (g_chooser == nullptr) return -1;
    const int index = g_chooser->choose(shown, name);
    // An index outside the shown list is treated like a cancel, and `name` keeps its value.
    if (index < 0 || index >= static_cast<int>(shown.size())) return -1;
    name = libraryFileName(shown[static_cast<size_t>(index)]);
    return index;
}

int startSoundService(bool probe, uint32_t ringSize, std::string& name) {
    int result = 1;
    const std::filesystem::path dir = soundSearchDir();
    if (probe) {
        result = findSoundLibraries(dir, "varn*.so");
        if (result == 0) {
            notifier().error("No sound card or sound DLL available----------------------- \n( in " +
                             dir.string() + " ) !");
            return 0;
        }
        SoundLibraryHandle h = nullptr;
        // The first choice must bind and show a device. The fallbacks after it, the default file
        // and then the first usable list entry, only need to bind.
        bool good = bindSoundLibrary(h, dir / name) &&
                    (deviceExists(kDescInputDevice) || deviceExists(kDescOutputDevice));
        if (!good) {
            // The handle of a failed bind is null and the name is empty, so this only
            // de-initialises and clears the table.
            unbindSoundLibrary(h, "");
            name = defaultSoundLibrary();
            good = bindSoundLibrary(h, dir / name);
            if (!good) {
                unbindSoundLibrary(h, "");
                // The list is not empty here, because the scan above returned at least one usable
                // library.
                name = libraryFileName(g_libraryList.front());
                good = bindSoundLibrary(h, dir / name);
            }
        }
        if (!good) {
            notifier().error("No sound card or sound DLL available !(2)");
            return 0;
        }
    }
    // The device name is read before initialisation and is used only in the error text.
    const std::string deviceName = soundDescription(kDescInputDevice);
    g_searchDirText = utf8ToUtf16(dir.string());
    SDSetCallBack(sdapi::kChannelHostFolder, g_searchDirText.data());
    SDSetFuturePara(5, 0);
    const std::u16string host = utf8ToUtf16(programPath().string());
    // Without probing and without a bound library, the wrappers above give substitutes, and an
    // absent initSound entry yields 0 here.
    const int32_t r = SDInitSound(ringSize, host.c_str());
    if (r != 0) {
        notifier().error("Error init Sound (" + deviceName + ": " +
                         ((r & 3) != 0 ? "No sound," : "") + " result: " + std::to_string(r) +
                         ")\nsound card removed?");
    } else {
        // The result is compared as the version times 100: 415 is below 416 and is shown as
        // "V4.15".
        const int32_t v = SDDLLdescription(nullptr, 0, 0);
        if (v < kRequiredSoundVersion) {
            notifier().error("Wrong Sound DLL Version\nTonalyx requires V4.16\n"
                             "currently available is V" +
                             formatFixed(v / 100.0, 2));
        }
    }
    // The count of usable libraries is returned even when initialisation or the version check
    // failed; only a failed bind returns 0.
    return result;
}

} // namespace tonalyx
