#pragma once

#include <string>

namespace tonalyx {

// Defaults a caller hands to diagram settings loading: they hold where the settings file has no
// value yet, so a measurement can give its diagram a sensible first look.
struct tdiaset {
    bool secactive = false; // a secondary y axis is in use
    bool xlog = true;
    bool diaUp = false;
    double splitr = 0.3;
    double xmin = 20, xmax = 22000;
    double ymax = 0, ymaxsec = 0;
    double ymin = -120, yminsec = -120;
    std::string Einhsec = "n.a.";
    std::string XEinheit = "Hz";
    std::string Einh = "n.a.";
};

} // namespace tonalyx
