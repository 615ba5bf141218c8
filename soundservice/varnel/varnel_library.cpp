/*
 * Keeps one process-wide LibraryState holding an output engine, an input engine, seven host
 * callback slots, the host path, the ring size and both dialogs, and implements the exported calls
 * on it. initSound comes first: it drops any engines already there, clears the slots, builds both
 * engines and loads their settings from an ini file in the host's data folder. deInitSound writes
 * the settings back unless told not to, withdraws the bench mixer, deletes the dialogs and
 * destroys the engines. Calls that need an engine return their no-engine result before initSound
 * or after deInitSound. Host procedures are stored in the slots and, when an engine exists, in its
 * notification members.
 */
#include "soundservice/varnel/varnel_library.h"

#include "dsp/samplemem.h"
#include "platform/data_folder.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "soundservice/device/bench_mixer.h"
#include "soundservice/device/wave_device.h"
#include "soundservice/engine/sound_in.h"
#include "soundservice/engine/sound_out.h"
#include "soundservice/varnel/varnel_core.h"
#include "soundservice/varnel/varnel_devices.h"
#include "soundservice/varnel/varnel_dialogs.h"
#include "soundservice/varnel/varnel_notifier.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace tonalyx::varnel {

namespace {

// Callback slots in their fixed order.
enum Slot : int {
    kSlotHelp = 0,
    kSlotOutRun = 1,
    kSlotInRun = 2,
    kSlotOutError = 3,
    kSlotInError = 4,
    kSlotInData = 5,
    kSlotOutHook = 6,
};

// The slot each host channel's procedure is kept in; -1 for a channel without one.
int slotOfChannel(int32_t channel) {
    // Maps sdapi channel numbers to indices into callbackSlots. A channel not in the table gives
    // -1.
    static constexpr std::pair<int32_t, int> kChannelSlots[] = {
        {sdapi::kChannelInRun, kSlotInRun},     {sdapi::kChannelOutRun, kSlotOutRun},
        {sdapi::kChannelInError, kSlotInError}, {sdapi::kChannelOutError, kSlotOutError},
        {sdapi::kChannelInData, kSlotInData},   {sdapi::kChannelOutHook, kSlotOutHook},
        {sdapi::kChannelHelpApp, kSlotHelp},
    };
    for (const auto& [ch, slot] : kChannelSlots)
        if (ch == channel) return slot;
    return -1;
}

struct LibraryState {
    std::unique_ptr<TsoundOut> out;
    std::unique_ptr<TsoundIn> in;
    // One atomic pointer per Slot value, seven in all, indexed by the Slot enum. Each is kept
    // untyped and cast to the engine's procedure type when handed over.
    std::array<std::atomic<void*>, 7> callbackSlots{};
    std::u16string hostPath;
    // The input engine's ring is sized from this value times 8, both in initSound and when
    // setFuturePara kind 2 changes it.
    uint32_t waveRamSamples = kDefaultRingSamples;
    // A QPointer turns null by itself if the dialog is deleted, so soundDlg then builds a new one.
    QPointer<TSCdia2> deviceDialog;
    QPointer<TIOdialog3> formatDialog;
};

// Made on first use and released by the unload hook, which at process exit runs after the
// module's static objects are gone (so it cannot be one of them).
LibraryState* stateInstance = nullptr;

LibraryState& state() {
    // Creates the state on first use, so every function may call this. After unloadLibrary has
    // deleted the state, a later call builds a fresh, empty one.
    if (!stateInstance) stateInstance = new LibraryState;
    return *stateInstance;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Host procedures arrive as untyped pointers and are reinterpreted as the engines' notification
// type; null stays null.
sdapi::NotifyProc asNotify(void* p) {
    return reinterpret_cast<sdapi::NotifyProc>(p);
}

// --- the engines' notification members ---------------------------------------------------------

void setInNotifications(TsoundIn& in, void* run, void* error, void* data) {
    // Passing null for all three detaches the host from the input engine. initSound,
    // releaseEngines, soundDlg and setFuturePara all do this.
    in.FSIrun.store(asNotify(run));
    in.FSIerror.store(asNotify(error));
    in.FSIdata.store(asNotify(data));
}

void setOutNotifications(TsoundOut& out, void* run, void* error) {
    out.FSOrun.store(asNotify(run));
    // The output error procedure goes through a setter rather than a direct store.
    out.setFSOerror(asNotify(error));
}

// --- settings file -------------------------------------------------------------------------------

std::filesystem::path settingsFile() {
    std::string host = utf16ToUtf8(state().hostPath);
    // An empty host path, for example a null path given to initSound, falls back to a fixed name.
    // The folder is derived from that name and the build version text.
    if (host.empty()) host = "quarvel";
    const std::filesystem::path folder =
        dataFolder(programFolderName(host, buildVersionText()), &notifier());
    return folder / "Varnel.ini";
}

DeviceList deviceList(bool input) {
    DeviceAccess& devices = systemDevices();
    // The count is taken now; names are looked up on demand through the captured DeviceAccess.
    return DeviceList{devices.count(input),
                      [&devices, input](int32_t n) { return devices.name(input, n); }};
}

void readSettings() {
    LibraryState& s = state();
    const std::filesystem::path file = settingsFile();
    // The bench's data folder is pointed at the folder holding the settings file before anything
    // is read.
    setBenchDataFolder(file.parent_path());
    auto ini = IniDocument::open(file);
    // A file that cannot be reloaded is cleared, so the engines read from an empty document rather
    // than from stale content.
    if (!ini->reload()) ini->clear();
    s.out->LoadSFromFile(*ini);
    // Each engine's own settings are loaded first. The format section then gets that engine's
    // current format as its fallback and the device list for its direction.
    s.out->SetWFS(readTwfs(*ini, "wgsOut", deviceList(false), s.out->getWFS()));
    s.in->LoadSFromFile(*ini);
    s.in->SetWFS(readTwfs(*ini, "wgsIn", deviceList(true), s.in->Isa.wfs));
}

void writeSettings() {
    LibraryState& s = state();
    const std::filesystem::path file = settingsFile();
    std::error_code ec;
    // A write-protected file would silently keep old settings; make it writable for its owner.
    if (std::filesystem::exists(file, ec)) {
        // Adds owner write permission; any error lands in ec and the write is still attempted.
        std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
    }
    auto ini = IniDocument::open(file);
    s.out->SaveSToFile(*ini);
    writeTwfs(*ini, "wgsOut", s.out->getWFS());
    s.in->SaveSToFile(*ini);
    writeTwfs(*ini, "wgsIn", s.in->Isa.wfs);
    // A failed write only warns; the engines keep running with their settings unchanged.
    if (!ini->updateFile()) notifier().warning("Cannot write " + file.string(), "Varnel");
}

// --- engine lifetime -----------------------------------------------------------------------------

void destroyDialogs() {
    LibraryState& s = state();
    auto release = [](QDialog* d) {
        if (!d) return;
        QCoreApplication* app = QCoreApplication::instance();
        // The dialog is deleted at once only on the application's thread. From another thread,
        // deleteLater leaves the deletion to that thread's event loop.
        if (app && QThread::currentThread() == app->thread()) {
            delete d;
        } else if (app) {
            d->deleteLater();
        }
        // Without an application the widgets are past saving; leaving them is the safe choice.
    };
    release(s.deviceDialog.data());
    release(s.formatDialog.data());
    // Clearing the pointers makes soundDlg build fresh dialogs next time.
    s.deviceDialog.clear();
    s.formatDialog.clear();
}

void releaseEngines() {
    LibraryState& s = state();
    // Input goes first, then output. Each engine is stopped and its host procedures are cleared
    // before it is destroyed, so no host procedure is reached from an engine being torn down. The
    // pauses separate those steps.
    if (s.in) {
        s.in->getSound(false);
        setInNotifications(*s.in, nullptr, nullptr, nullptr);
        sleepMs(100);
        s.in.reset();
        sleepMs(100);
    }
    if (s.out) {
        s.out->doSound(false);
        setOutNotifications(*s.out, nullptr, nullptr);
        sleepMs(10);
        s.out.reset();
        sleepMs(100);
    }
}

void reportShortfall(int32_t result, int32_t requested) {
    // Input is stopped before the error is shown. result is the negative value fetch returned.
    startSoundIn(0);
    notifier().error("Varnel.DLL MME Error: not enough memory!  " + std::to_string(result) +
                         " Bytes | " + std::to_string(requested) + "\n",
                     "Varnel");
}

std::u16string readHostPath(const char16_t* path) {
    if (!path) return {};
    // A host path longer than any file system allows is not a path.
    constexpr size_t kMaxPath = 32768;
    // Reads at most 32768 units when no terminator is found. A null path gives an empty string.
    size_t n = 0;
    while (n < kMaxPath && path[n] != 0)
        ++n;
    return std::u16string(path, n);
}

// getdata: > 0 a time stamp, 0 nothing new enough, < 0 the missing bytes.
int32_t fetch(TsoundIn& in, Tsamplemem* smem) {
    const double r = in.getdata(smem);
    // A positive double is converted into a stamp relative to library load; zero or a negative
    // shortfall is narrowed with toInt32.
    if (r > 0) return stampSinceLoad(static_cast<int64_t>(r));
    return toInt32(r);
}

// The bench's mixer reaches the host through the host's own entry (see mixer_device.h); a host
// without it (another program, a test harness) simply gets no mixer for the bench.
void offerMixers(bool offered) {
    // Both statics live for the whole process. held records whether the host's entry accepted the
    // bench, so a repeated call with the same value does nothing. If the symbol is missing, held
    // stays false and a later offer looks it up again.
    static BenchMixerSystem bench;
    static bool held = false;
    if (offered == held) return;
    auto entry =
        reinterpret_cast<mixer::HostMixerEntry>(dlsym(RTLD_DEFAULT, mixer::kHostMixerEntry));
    if (entry) entry(&bench, offered ? 1 : 0);
    held = offered && entry;
}

Twfs terminated(Twfs w) {
    // Forces the last byte of the device name to 0, so a host name without a terminator stays
    // within the field.
    w.sDevName[kDeviceNameCapacity - 1] = 0;
    return w;
}

} // namespace

// ---------------------------------------------------------------------------------------------

int32_t initSound(uint32_t ringSamples, const char16_t* hostPath) {
    installLibraryNotifier();
    LibraryState& s = state();
    // A second start without a shutdown replaces the engines instead of leaking their threads.
    if (s.in || s.out) releaseEngines();
    // The current ring size is passed along, so ringSamplesFromInit can keep the value a previous
    // init or setFuturePara set.
    s.waveRamSamples = ringSamplesFromInit(ringSamples, s.waveRamSamples);
    // Every slot is cleared, so the host must register its procedures again after each init.
    for (auto& slot : s.callbackSlots)
        slot.store(nullptr);
    s.hostPath = readHostPath(hostPath);
    s.out = std::make_unique<TsoundOut>();
    setOutNotifications(*s.out, nullptr, nullptr);
    s.out->TheSound.modeL = 0;
    s.out->TheSound.modeR = 0;
    // The input ring is built from the ring size times 8, just as setFuturePara kind 2 resizes it.
    s.in = std::make_unique<TsoundIn>(int64_t(s.waveRamSamples) * 8);
    s.in->setMode(1);
    setInNotifications(*s.in, nullptr, nullptr, nullptr);
    // readSettings needs both engines, so it must follow their creation.
    readSettings();
    s.in->Fdebug = false;
    offerMixers(true);
    return 0;
}

void unloadLibrary() {
    // Passing 1 to deInitSound skips writing settings. endWaveDevices runs even when no state was
    // ever made.
    if (stateInstance) {
        deInitSound(1);
        delete stateInstance;
        stateInstance = nullptr;
    }
    endWaveDevices();
}

int32_t deInitSound(int32_t noSave) {
    LibraryState& s = state();
    // Settings are written only when noSave is 0 and both engines exist. The slots and ring size
    // stay in the state for a later initSound.
    if (noSave == 0 && s.in && s.out) writeSettings();
    offerMixers(false);
    destroyDialogs();
    releaseEngines();
    return 0;
}

int32_t startSoundOut(int32_t run) {
    LibraryState& s = state();
    if (!s.out) return kNoOutputEngine;
    // Only the low byte of run counts, so for example 0x100 stops output.
    return s.out->doSound((run & 0xFF) != 0);
}

int32_t startSoundIn(int32_t run) {
    LibraryState& s = state();
    if (!s.in) return sdapi::inputStartFailure(kNoInputEngine);
    // The data procedure is taken from its slot at every start, because soundDlg and setFuturePara
    // clear the engine's copy.
    s.in->FSIdata.store(asNotify(s.callbackSlots[kSlotInData].load()));
    // The one-shot time stored in Isa is applied again through its setter before the engine
    // starts.
    s.in->setOneShotTime_Samps(s.in->Isa.OneShotTime_Samps);
    const bool on = (run & 0xFF) != 0;
    const int32_t r = s.in->getSound(on);
    // A nonzero engine code is wrapped as a failure. Otherwise the result is 1 after starting and
    // 0 after stopping.
    if (r != 0) return sdapi::inputStartFailure(r);
    return on ? 1 : 0;
}

uint32_t soundStatus() {
    LibraryState& s = state();
    StatusParts p;
    p.haveIn = s.in != nullptr;
    p.haveOut = s.out != nullptr;
    if (s.in) {
        p.inRunning = s.in->getRunning();
        const int32_t over = s.in->getOver();
        // A negative overload count is reported as 0.
        p.overload = over > 0 ? static_cast<uint32_t>(over) : 0;
        p.inError = static_cast<uint32_t>(s.in->getlastError());
    }
    if (s.out) {
        p.outRunning = s.out->getRunning();
        p.outError = static_cast<uint32_t>(s.out->getlastError());
        // A gap in the output is reported once, when no other error holds the high word.
        if (p.outError == 0 && p.inError == 0 && s.out->takeUnderrun())
            p.outError = kWaveErrOutputDropped;
    }
    return composeStatus(p);
}

TrecWaveGO* soundOutAdr() {
    LibraryState& s = state();
    // The pointer refers into the engine and lasts only until deInitSound or a new initSound
    // destroys it.
    return s.out ? &s.out->TheSound : nullptr;
}

TrecISample* soundInAdr() {
    LibraryState& s = state();
    return s.in ? &s.in->Isa : nullptr;
}

int32_t getSoundDats(int32_t* channels, int32_t* bytesPerValue, Tsamplemem* smem) {
    // Two channels and 8 bytes per value are reported even when there is no buffer or engine; the
    // result is 0 in that case.
    if (bytesPerValue) *bytesPerValue = 8;
    if (channels) *channels = 2;
    LibraryState& s = state();
    if (!smem || !s.in) return 0;
    const int32_t r = fetch(*s.in, smem);
    // A negative result, the missing bytes, stops input and reports it together with the buffer's
    // sample count.
    if (r < 0) reportShortfall(r, smem->samples());
    return r;
}

int32_t getSoundDatsCH(Tsamplemem* const* blocks, int32_t highIndex) {
    // highIndex must be at least 1, meaning blocks 0 and 1 both exist; only those two are filled.
    if (!blocks || highIndex < 1 || !blocks[0] || !blocks[1]) return 0;
    LibraryState& s = state();
    if (!s.in) return 0;
    // The host's own objects are filled; it keeps every reference it holds.
    Tsamplemem& left = *blocks[0];
    Tsamplemem& right = *blocks[1];
    const int32_t n = left.samples();
    // The limit keeps 2 * n in the shortfall report within int32 range.
    if (n <= 0 || n > INT32_MAX / 2) return 0;
    const double got = s.in->getdataSplit(left, right);
    const int32_t r = got > 0 ? stampSinceLoad(static_cast<int64_t>(got)) : toInt32(got);
    if (r < 0) reportShortfall(r, 2 * n);
    if (r <= 0) return r;
    // Align is set only when data was delivered.
    left.Align = 1;
    right.Align = 1;
    return r;
}

Twfs waveFormat(bool input) {
    LibraryState& s = state();
    // Without an engine the host gets a default-constructed format.
    if (input) return s.in ? s.in->Isa.wfs : Twfs{};
    return s.out ? s.out->getWFS() : Twfs{};
}

int32_t setWaveFormat(bool input, int32_t tag, const Twfs& wfs) {
    LibraryState& s = state();
    // The tag is echoed whatever happened; without the matching engine nothing changes.
    if (input && s.in) s.in->SetWFS(terminated(wfs));
    if (!input && s.out) s.out->SetWFS(terminated(wfs));
    return tag;
}

int32_t sampleFreqValid(int32_t device, int32_t rate, int32_t bits, int32_t isInput) {
    // Only a positive rate and 8, 16, 24 or 32 bits are tried; anything else gives 0.
    if (rate <= 0 || !(bits == 8 || bits == 16 || bits == 24 || bits == 32)) return 0;
    DeviceAccess& devices = systemDevices();
    int32_t result = 0;
    // Both the extensible and the plain format are queried, and a query result of 0 means
    // accepted. The result is the rate if either is accepted, for example 44100 for 44100 Hz, and
    // 0 otherwise.
    for (bool extensible : {true, false}) {
        const auto format =
            makeWaveFormat(static_cast<uint32_t>(rate), static_cast<uint16_t>(bits), extensible);
        if (devices.query(isInput != 0, device, format) == 0) result |= rate;
        std::this_thread::yield();
    }
    return result;
}

int32_t soundDlg(uint32_t kind) {
    LibraryState& s = state();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The dialogs open only within a QApplication and on its thread; elsewhere the result is 0.
    if (!app || QThread::currentThread() != app->thread()) return 0;
    // Units digit 0 or 1 means input, 2 or 3 means output; a tens digit of 1 also carries the
    // result to the other direction. Kinds 0, 10, 2 and 12 open the device dialog, the rest the
    // format dialog.
    const bool input = kind == 0 || kind == 10 || kind == 1 || kind == 11;
    const bool output = kind == 2 || kind == 12 || kind == 3 || kind == 13;
    if (!input && !output) return 0;
    if (!s.in || !s.out) return 0;
    if (!s.deviceDialog) s.deviceDialog = new TSCdia2(systemDevices());
    if (!s.formatDialog) s.formatDialog = new TIOdialog3(systemDevices());
    s.deviceDialog->setLang('E');
    s.formatDialog->setLang('E');
    s.deviceDialog->dHelpApp = s.callbackSlots[kSlotHelp].load();
    s.formatDialog->dHelpApp = s.callbackSlots[kSlotHelp].load();

    const bool deviceChoice = kind % 10 == 0 || kind % 10 == 2;
    // The dialog edits a copy; the engines change only after the dialog is accepted.
    Twfs work = input ? s.in->Isa.wfs : s.out->getWFS();
    if (input) {
        // The host registers them again after the dialog.
        setInNotifications(*s.in, nullptr, nullptr, nullptr);
    }
    // The output procedures are saved and restored afterwards. The input ones are not restored.
    const sdapi::NotifyProc savedRun = s.out->FSOrun.load();
    const sdapi::NotifyProc savedError = s.out->FSOerror.load();
    if (output) setOutNotifications(*s.out, nullptr, nullptr);

    bool ok = false;
    if (deviceChoice) {
        TSCdia2& d = *s.deviceDialog;
        d.winput = input;
        d.dTheSound = work;
        d.activate();
        ok = d.exec() == QDialog::Accepted;
        if (ok) work = d.dTheSound;
    } else {
        TIOdialog3& d = *s.formatDialog;
        d.winput = input;
        d.dTheSound = work;
        d.activate();
        ok = d.exec() == QDialog::Accepted;
        if (ok) work = d.dTheSound;
    }

    if (ok && s.in && s.out) {
        switch (kind) {
        case 0:
        case 1:
            s.in->SetWFS(work);
            break;
        case 10:
        case 11: {
            s.in->SetWFS(work);
            Twfs o = work;
            // Kinds 10 and 11 give output the same format with cpL, cpR, mono and chch cleared;
            // kinds 12 and 13 copy the output format to input unchanged.
            o.cpL = o.cpR = o.mono = o.chch = false;
            s.out->SetWFS(o);
            break;
        }
        case 2:
        case 3:
            s.out->SetWFS(work);
            break;
        case 12:
        case 13:
            s.out->SetWFS(work);
            s.in->SetWFS(work);
            break;
        default:
            break;
        }
    }
    if (output && s.out) {
        s.out->FSOrun.store(savedRun);
        s.out->setFSOerror(savedError);
    }
    return ok ? 1 : 0;
}

int32_t description(char16_t* buffer, int32_t capacity, uint32_t code) {
    if (!buffer || capacity <= 0) return kInterfaceVersion;
    const size_t cap = static_cast<size_t>(capacity);
    // The high word selects the text and the low word the index. For example, code 0x00010002 asks
    // for the name of input device 2: it returns 1 if the device exists, or the no-sound-card text
    // and 0.
    const uint32_t high = code >> 16;
    const int32_t low = static_cast<int32_t>(code & 0xFFFF);
    switch (high) {
    case 0:
        copyToBuffer(buffer, cap, u"Varnel nWC Version");
        return kInterfaceVersion;
    case 1:
    case 2: {
        const bool input = high == 1;
        DeviceAccess& devices = systemDevices();
        if (low < devices.count(input)) {
            copyToBuffer(buffer, cap, devices.name(input, low));
            return 1;
        }
        copyToBuffer(buffer, cap, kNoSoundCard);
        return 0;
    }
    case sdapi::kDescInputDetails >> 16:
    case sdapi::kDescOutputDetails >> 16: {
        const std::u16string text =
            systemDevices().details(high == sdapi::kDescInputDetails >> 16, low);
        // Empty details leave the buffer untouched and return 0.
        if (text.empty()) return 0;
        copyToBuffer(buffer, cap, text);
        return 1;
    }
    case 3:
        copyToBuffer(buffer, cap, u"Varnel.so");
        return kInterfaceVersion;
    case 4: {
        // Where this library really lives, wherever the host found it (links resolved): the
        // folder a host searches is its own choice, so the expected place would tell nothing.
        Dl_info info{};
        std::string where;
        // dladdr is asked about this very function, so the answer is the file it was loaded from.
        // If resolving fails, the raw name is used.
        if (dladdr(reinterpret_cast<void*>(&description), &info) && info.dli_fname) {
            std::error_code ec;
            auto p = std::filesystem::weakly_canonical(info.dli_fname, ec);
            where = ec ? std::string(info.dli_fname) : p.string();
        }
        copyToBuffer(buffer, cap, utf8ToUtf16(where));
        return kInterfaceVersion;
    }
    default:
        break;
    }
    // High words 100–115 and 200–215 give fixed words. Any other unknown code leaves the buffer
    // untouched.
    if (high >= 100 && high <= 115) copyToBuffer(buffer, cap, u"aInput");
    if (high >= 200 && high <= 215) copyToBuffer(buffer, cap, u"aOutput");
    return kInterfaceVersion;
}

int32_t errorString(int32_t code, char16_t* buffer, int32_t capacity) {
    if (buffer && capacity > 0) {
        std::u16string text = errorText(code);
        // The sound system's own words say what "unspecified" was (they no longer reach the
        // terminal).
        if (code == kWaveErrUnspecified)
            if (const std::string host = lastHostMessage(); !host.empty())
                text += u" (" + utf8ToUtf16(host) + u")";
        copyToBuffer(buffer, static_cast<size_t>(capacity), text);
    }
    return code;
}

int32_t setFuturePara(int32_t kind, uint32_t value) {
    LibraryState& s = state();
    switch (kind) {
    case 2: {
        // Kind 2 sets the ring size; the input ring is rebuilt only when the size really changes,
        // and the call answers 2.
        const uint32_t samples = ringSamplesFromPara(value);
        if (samples != s.waveRamSamples) {
            s.waveRamSamples = samples;
            if (s.in) s.in->setWaveram_by(int64_t(samples) * 8);
        }
        return 2;
    }
    case 3:
    case 4: {
        const bool input = kind == 3;
        // Kinds 3 and 4 answer 0 without the engine and 1 otherwise. The engine's host procedures
        // are cleared either way.
        if (input ? !s.in : !s.out) return 0;
        if (input) {
            setInNotifications(*s.in, nullptr, nullptr, nullptr);
        } else {
            setOutNotifications(*s.out, nullptr, nullptr);
        }
        Twfs w = input ? s.in->Isa.wfs : s.out->getWFS();
        DeviceAccess& devices = systemDevices();
        // The value is widened so a large unsigned number stays large in the comparison. An
        // out-of-range number keeps the current device, but the format is still applied again.
        if (static_cast<int64_t>(value) < devices.count(input)) {
            w.dDevNum = static_cast<int32_t>(value);
            setDeviceName(w, devices.name(input, w.dDevNum));
        }
        if (input) {
            s.in->SetWFS(w);
        } else {
            s.out->SetWFS(w);
        }
        return 1;
    }
    default:
        // Unknown kinds are returned unchanged.
        return kind;
    }
}

int32_t getFuturePara(int32_t kind) {
    LibraryState& s = state();
    switch (kind) {
    case 1: {
        if (!s.in) return 0;
        const Twfs& w = s.in->Isa.wfs;
        // Latency in milliseconds becomes frames: 48000 Hz and 20 ms give 960. The product is
        // computed in 64 bits and clamped.
        const int64_t frames = int64_t(w.Wf.Format.nSamplesPerSec) * w.Latency / 1000;
        return static_cast<int32_t>(std::clamp<int64_t>(frames, INT32_MIN, INT32_MAX));
    }
    case 2:
        return static_cast<int32_t>(s.waveRamSamples);
    // Positions for a host that finds played stretches again in the recording, in frames since
    // the engine's start, as their low 31 bits (they wrap after 2^31 frames): 3 the end of the
    // block the last data call delivered, 4 the first frame of the generator's current
    // frequencies.
    case 3:
        return s.in ? static_cast<int32_t>(s.in->lastBlockEndFrame() & 0x7FFFFFFF) : 0;
    case 4:
        return s.out ? static_cast<int32_t>(s.out->toneStartFrame() & 0x7FFFFFFF) : 0;
    default:
        return 0;
    }
}

intptr_t setCallBack(int32_t channel, void* procedure) {
    LibraryState& s = state();
    // A channel offset by kChannelQueryBase only reads a slot. For example, kChannelQueryBase +
    // kChannelInRun returns the input-run procedure and changes nothing.
    const int32_t queried = channel - sdapi::kChannelQueryBase;
    if (queried > sdapi::kChannelAll && queried <= sdapi::kChannelOutHook)
        return reinterpret_cast<intptr_t>(s.callbackSlots[slotOfChannel(queried)].load());
    // The all-channels case returns 0 after filling every slot.
    if (channel == sdapi::kChannelAll) {
        // Only the slots: the engines keep what they were given.
        for (auto& slot : s.callbackSlots)
            slot.store(procedure);
        return 0;
    }
    const int slot = slotOfChannel(channel);
    if (slot < 0) return 0;
    // The slot always keeps the procedure; the engine's member is set only when that engine
    // exists.
    s.callbackSlots[slot].store(procedure);
    switch (channel) {
    case sdapi::kChannelInRun:
        if (s.in) s.in->FSIrun.store(asNotify(procedure));
        break;
    case sdapi::kChannelOutRun:
        if (s.out) s.out->FSOrun.store(asNotify(procedure));
        break;
    case sdapi::kChannelInError:
        if (s.in) s.in->FSIerror.store(asNotify(procedure));
        break;
    case sdapi::kChannelOutError:
        if (s.out) s.out->setFSOerror(asNotify(procedure));
        break;
    case sdapi::kChannelInData:
        if (s.in) s.in->FSIdata.store(asNotify(procedure));
        break;
    case sdapi::kChannelOutHook:
        // The output hook is cast to TProcOut rather than to the notification type.
        if (s.out) s.out->cdataOProc.store(reinterpret_cast<TProcOut>(procedure));
        break;
    default:
        break;
    }
    return 0;
}

} // namespace tonalyx::varnel
