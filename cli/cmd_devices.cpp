// tonalyx devices: the input and output devices of the sound library beside the program.
#include "cli/command_line.h"
#include "cli/sound_session.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tonalyx::cli {

namespace {

// Usage text printed for this command; it also documents the JSON fields that printJson writes.
constexpr const char* kUsage =
    "usage: tonalyx devices [--json]\n"
    "\n"
    "Lists the input and output devices with their numbers, as the\n"
    "sound library in <program folder>/../zoridiZ3/ sees them, with the\n"
    "sound layer behind each, its channels and its own rate. --json\n"
    "gives number, name, host_api, channels and default_rate of each.\n"
    "The commands take a device by number or by name (--in pulse).\n";

// The empty first list and the --json second list follow the same layout as the filter command's
// definition, where the first list holds the options that take values.
const CommandDef kCommand{"devices", kUsage, {}, {"--json"}};

struct DevicesRequest {
    bool json = false;
};

// Always succeeds, because the only choice is the --json flag.
bool validate(CommandLine& line, DevicesRequest& r) {
    r.json = line.has("--json");
    return true;
}

// Writes one object holding an "inputs" array and then an "outputs" array, one object per device.
void printJson(const std::vector<SoundDevice>& inputs, const std::vector<SoundDevice>& outputs) {
    JsonWriter json;
    json.beginObject();
    // Walks both lists through pointers so that one body serves both; the key is chosen by
    // comparing the pointer with the address of inputs.
    for (const auto* list : {&inputs, &outputs}) {
        json.key(list == &inputs ? "inputs" : "outputs").beginArray();
        for (const auto& d : *list) {
            json.beginObject().key("number").integer(d.number).key("name").string(d.name);
            // What the library does not tell is null, never a guess.
            if (d.hostApi.empty())
                json.key("host_api").null();
            else
                json.key("host_api").string(d.hostApi);
            // A count of zero or below counts as unknown, the same rule printText uses.
            if (d.channels > 0)
                json.key("channels").integer(d.channels);
            else
                json.key("channels").null();
            if (d.defaultRate > 0)
                json.key("default_rate").number(d.defaultRate);
            else
                json.key("default_rate").null();
            json.end();
        }
        json.end();
    }
    json.end().print();
}

// Prints one line per device, for example "  3  name  (layer, 2 channels, 48000 Hz)". The
// parenthesis is left out when the layer, channels and rate are all unknown.
void printText(const std::vector<SoundDevice>& inputs, const std::vector<SoundDevice>& outputs) {
    for (const auto* list : {&inputs, &outputs}) {
        std::printf("%s:\n", list == &inputs ? "inputs" : "outputs");
        for (const auto& d : *list) {
            std::string about = soundLayer(d);
            if (d.channels > 0)
                about += (about.empty() ? "" : ", ") + std::to_string(d.channels) + " channels";
            if (d.defaultRate > 0)
                about += (about.empty() ? "" : ", ") + formatGeneral(d.defaultRate) + " Hz";
            // The temporary string behind c_str() lives until the end of the full expression, so
            // the pointer is still valid while printf runs.
            std::printf("  %d  %s%s\n", d.number, d.name.c_str(),
                        about.empty() ? "" : ("  (" + about + ")").c_str());
        }
    }
}

int listDevices(const DevicesRequest& r) {
    SoundSession session;
    std::string error;
    // A bind error goes out through failure with the library's own message.
    if (!session.bind(error)) return failure(kCommand, error);
    const auto inputs = session.inputs();
    const auto outputs = session.outputs();
    // The lists are printed before the empty check, so an empty result still prints both headers
    // and then fails.
    if (r.json)
        printJson(inputs, outputs);
    else
        printText(inputs, outputs);
    if (inputs.empty() && outputs.empty()) return failure(kCommand, "no sound device found");
    // A sound server that is not running leaves the bench alone in the list: say so, unless
    // TONALYX_AUDIO=bench asked for exactly that.
    const auto bench = [](const SoundDevice& d) { return isBenchDevice(d); };
    const char* mode = std::getenv("TONALYX_AUDIO");
    // all_of is true for an empty list, so one empty list plus a list that holds only bench
    // devices still gives the warning.
    if (std::all_of(inputs.begin(), inputs.end(), bench) &&
        std::all_of(outputs.begin(), outputs.end(), bench) &&
        !(mode && std::string_view(mode) == "bench"))
        std::fprintf(stderr, "tonalyx devices: no sound device found, only the virtual bench (is "
                             "the sound server running?)\n");
    // The warning does not change the exit status.
    return 0;
}

} // namespace

int runDevices(const Args& args) {
    return runCommand<DevicesRequest>(kCommand, args, validate, listDevices);
}

} // namespace tonalyx::cli
