// tonalyx devices: the input and output devices of the sound library beside the program.
#include "cli/commands.h"
#include "cli/sound_session.h"

#include <cstdio>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage = "usage: tonalyx devices [--json]\n"
                               "\n"
                               "Lists the input and output devices with their numbers, as the\n"
                               "sound library in <program folder>/../zoridiZ3/ sees them.\n";

void printJsonList(const char* key, const std::vector<DeviceEntry>& list, bool last) {
    std::printf("  \"%s\": [", key);
    for (size_t i = 0; i < list.size(); ++i)
        std::printf("%s{\"number\": %d, \"name\": %s}", i == 0 ? "" : ", ", list[i].number,
                    jsonString(list[i].name).c_str());
    std::printf("]%s\n", last ? "" : ",");
}

} // namespace

int runDevices(const Args& args) {
    Options o;
    std::string error;
    if (!parseOptions(args, {}, {"--json", "--help"}, o, error)) {
        std::fprintf(stderr, "tonalyx devices: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (o.has("--help")) {
        std::printf("%s", kUsage);
        return 0;
    }
    SoundSession session;
    if (!session.bind(error)) {
        std::fprintf(stderr, "tonalyx devices: %s\n", error.c_str());
        return 1;
    }
    const auto inputs = session.inputs();
    const auto outputs = session.outputs();
    if (o.has("--json")) {
        std::printf("{\n");
        printJsonList("inputs", inputs, false);
        printJsonList("outputs", outputs, true);
        std::printf("}\n");
    } else {
        std::printf("inputs:\n");
        for (const auto& d : inputs)
            std::printf("  %d  %s\n", d.number, d.name.c_str());
        std::printf("outputs:\n");
        for (const auto& d : outputs)
            std::printf("  %d  %s\n", d.number, d.name.c_str());
    }
    if (inputs.empty() && outputs.empty()) {
        std::fprintf(stderr, "tonalyx devices: no sound device found\n");
        return 1;
    }
    return 0;
}

} // namespace tonalyx::cli
