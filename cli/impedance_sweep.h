// One impedance sweep for commands that work on its curve (the loudspeaker parameters): the
// same run as 'tonalyx measure sweep --mode impedance'.
#pragma once

#include "cli/device_choice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx::cli {

struct ImpedanceSweepRequest {
    double from = 10, to = 1000;
    int32_t steps = 100;
    double rs = 8;
    double level = -6;
    DeviceOption in, out;
    uint32_t rate = 48000;
    bool quiet = false; // no progress lines
    const char* command = "measure sweep";
};

struct ImpedanceSweepResult {
    std::vector<double> f, ohm, phaseDeg;
    ChosenDevices devices;
    std::string status;
};

// False with the reason; the points measured before a failure are kept in `res`.
bool runImpedanceSweep(const ImpedanceSweepRequest& r, ImpedanceSweepResult& res,
                       std::string& error);

} // namespace tonalyx::cli
