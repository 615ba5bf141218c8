// The program's side of the sound library: finding, probing and binding it, one wrapper per
// entry point with fixed substitute results while nothing usable is bound, and the start-up
// sequence. Everything here runs on the user-interface thread (the CLI's main thread).
#pragma once

#include "binding/sound_entry_points.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonalyx {

// What the wrappers answer while no usable library is bound: input and output error bits with
// error code 0x7001 in the high word.
inline constexpr int32_t kSoundNotAvailableCode = 0x7001;
inline constexpr int32_t kSoundNotAvailable = static_cast<int32_t>(
    sdapi::statusWithCode(sdapi::kStatusInError | sdapi::kStatusOutError, kSoundNotAvailableCode));
inline constexpr uint32_t kDefaultRingSamples = 0x400000;
// Interface version the program needs (4.16).
inline constexpr int32_t kRequiredSoundVersion = sdapi::kInterfaceVersion;

// Description codes (high word selects the text).
inline constexpr uint32_t kDescInputDevice = 0x10000;
inline constexpr uint32_t kDescOutputDevice = 0x20000;
inline constexpr uint32_t kDescFileName = 0x30000;

// Status word bits, callback channels and result codes: the library's own declarations.
using sdapi::kStatusInError;
using sdapi::kStatusInRunning;
using sdapi::kStatusOutError;
using sdapi::kStatusOutRunning;
using sdapi::kStatusOverload;
using sdapi::kStillQueued;

// True while a library is bound and usable.
extern bool soundAvailable;

// The binding table of the bound library (all null while nothing is bound).
const SoundEntryTable& soundEntryTable();

// ---- Wrappers: same names and arguments as the library's entry points.
int32_t SDInitSound(uint32_t ringSize, const char16_t* hostPath);
int32_t SDDeInitSound(int32_t noSave);
int32_t SDStartSoundOut(int32_t run);
TrecWaveGO* SDgetSoundOutAdr(int32_t ignored);
TrecISample* SDgetSoundInAdr(int32_t ignored);
int32_t SDStartSoundIn(int32_t run);
intptr_t SDSetCallBack(int32_t channel, void* proc);
uint32_t SDgetSoundStatus();
// The status word for the error panel of one direction: its error bit and code are those of the
// last device error any status read saw since the previous call (then forgotten), so a read
// elsewhere cannot swallow an error before the panel shows it.
uint32_t takeDeviceStatus(bool input);
int32_t SDgetsoundDats(int32_t& channels, int32_t& bytesPerValue, Tsamplemem* mem);
Twfs SDgetwaveFormatIn();
Twfs SDgetwaveFormatOut();
int32_t SDsetwaveFormatIn(int32_t tag, const Twfs& wfs);
// Bound (a library without them is refused) though the program itself leaves them alone; the
// command line sets the output format and asks for rates through them.
int32_t SDsetwaveFormatOut(int32_t tag, const Twfs& wfs);
int32_t SDSampleFreqValid(int32_t device, int32_t rate, int32_t bits, int32_t isInput);
int32_t SDSoundDlg(uint32_t kind);
int32_t SDDLLdescription(char16_t* buffer, int32_t maxLength, uint32_t code);
int32_t SDDLLErrorStr(int32_t code, char16_t* buffer, int32_t maxLength);
int32_t SDSetFuturePara(int32_t kind, uint32_t value);
int32_t SDGetFuturePara(int32_t kind);
int32_t SDgetSoundDatsPropsCH(int32_t& inputs, int32_t& outputs);
int32_t SDgetSoundDatsCH(Tsamplemem** mems, int32_t highIndex);

// Text of SDDLLdescription for a code, as UTF-8; `result` (when given) receives its result.
std::string soundDescription(uint32_t code, int32_t* result = nullptr);
// Text of SDDLLErrorStr for a code, as UTF-8.
std::string soundErrorString(int32_t code);

// ---- Binding.
using SoundLibraryHandle = void*;

// Loads the library file and binds all 21 entry points; a library missing any of them is
// unloaded again and handle set to null. soundAvailable := the result.
bool bindSoundLibrary(SoundLibraryHandle& handle, const std::filesystem::path& path);
// The handle of the library bound last (null when none).
SoundLibraryHandle boundSoundLibrary();
// De-initialises through the wrapper (no settings written), clears the table, releases the
// library by handle or, without one, by `name` in soundSearchDir(). Code and objects of a
// released library stay mapped, so records and sample blocks it made stay valid.
void unbindSoundLibrary(SoundLibraryHandle handle, const std::string& name);

// Folder of the sound libraries: the program's folder, then "../zoridiZ3/".
std::filesystem::path soundSearchDir();
// The program path the search folder derives from; defaults to this process's executable.
void setProgramPath(const std::filesystem::path& path);
std::filesystem::path programPath();

// System generation code; 0 on this platform. Settable for tests.
int systemGenerationCode();
void setSystemGenerationCode(int code);
std::string defaultSoundLibrary();

// Usable libraries found by the last findSoundLibraries: description, " @ " (or " ß " for the
// library that was bound while probing), file name.
const std::vector<std::string>& soundLibraryList();
// The file name part of a list entry (after " @ " or " ß "; else the whole entry).
std::string libraryFileName(const std::string& entry);
// Does `name` match a shell-style mask ('*' and '?') without regard to ASCII case?
bool matchesMask(std::string_view name, std::string_view mask);
// Probes every regular file of `folder` matching `mask`; returns the number of usable ones.
int findSoundLibraries(const std::filesystem::path& folder, std::string_view mask = "varn*.so");
// 1 when the file in `folder` is a usable library (its entry is then added to the list).
int probeSoundLibrary(const std::filesystem::path& folder, const std::string& fileName);

// The selection dialog lives in the widget layer; the binding only knows this interface.
class SoundLibraryChooser {
  public:
    virtual ~SoundLibraryChooser() = default;
    // Shows `entries` with the first one containing `preselect` selected; returns the chosen
    // index, or -1 when cancelled.
    virtual int choose(const std::vector<std::string>& entries, const std::string& preselect) = 0;
};
void setSoundLibraryChooser(SoundLibraryChooser* chooser);

// Lets the user choose among the usable libraries. On success `name` becomes the chosen file
// name and the index is returned; otherwise -1.
int chooseSoundLibrary(std::string& name);

// Start-up sequence: probe, bind `name` (or a fallback), initialise with the ring size,
// check the interface version. Returns the number of usable libraries (1 without probing),
// or 0 when no library could be bound: the caller then ends the program.
int startSoundService(bool probe, uint32_t ringSize, std::string& name);

} // namespace tonalyx
