// tonalyx devices: the input and output devices of the sound library beside the program.
#include "cli/command_line.h"
#include "cli/sound_session.h"

#include <cstdio>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage = "usage: tonalyx devices [--json]\n"
                               "\n"
                               "Lists the input and output devices with their numbers, as the\n"
                               "sound library in <program folder>/../zoridiZ3/ sees them.\n";

const CommandDef kCommand{"devices", kUsage, {}, {"--json"}};

struct DevicesRequest {
    bool json = false;
};

bool validate(CommandLine& line, DevicesRequest& r) {
    r.json = line.has("--json");
    return true;
}

void printJson(const std::vector<DeviceEntry>& inputs, const std::vector<DeviceEntry>& outputs) {
    JsonWriter json;
    json.beginObject();
    for (const auto* list : {&inputs, &outputs}) {
        json.key(list == &inputs ? "inputs" : "outputs").beginArray();
        for (const auto& d : *list)
            json.beginObject().key("number").integer(d.number).key("name").string(d.name).end();
        json.end();
    }
    json.end().print();
}

void printText(const std::vector<DeviceEntry>& inputs, const std::vector<DeviceEntry>& outputs) {
    std::printf("inputs:\n");
    for (const auto& d : inputs)
        std::printf("  %d  %s\n", d.number, d.name.c_str());
    std::printf("outputs:\n");
    for (const auto& d : outputs)
        std::printf("  %d  %s\n", d.number, d.name.c_str());
}

int listDevices(const DevicesRequest& r) {
    SoundSession session;
    std::string error;
    if (!session.bind(error)) return failure(kCommand, error);
    const auto inputs = session.inputs();
    const auto outputs = session.outputs();
    if (r.json)
        printJson(inputs, outputs);
    else
        printText(inputs, outputs);
    if (inputs.empty() && outputs.empty()) return failure(kCommand, "no sound device found");
    return 0;
}

} // namespace

int runDevices(const Args& args) {
    return runCommand<DevicesRequest>(kCommand, args, validate, listDevices);
}

} // namespace tonalyx::cli
