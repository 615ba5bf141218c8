/*
 * Checks three groups of analysis settings after loading. Any group outside its range gets its
 * default back, with one warning per replaced group through the given notifier; the function
 * returns how many warnings it sent.
 */
#include "measure/analysis_coercion.h"

#include "platform/notifier.h"
#include "platform/numbers.h"

#include <cmath>
#include <string>

namespace tonalyx {

namespace {

std::string number(double v) {
    return formatReal("%g", v);
}

} // namespace

int coerceAnalysisRanges(cAnaPara& ap, std::string_view section, Notifier& warn) {
    int warnings = 0;
    // Each call sends one warning naming the section, the keys with the values read and the value
    // used, and adds one to the returned count.
    auto report = [&](const std::string& keys, const std::string& why, const std::string& used) {
        warn.warning("Settings [" + std::string(section) + "] " + keys + ": " + why + "; using " +
                     used + ".");
        ++warnings;
    };
    // 0 is what an automatic search that found nothing leaves behind, and is saved as such.
    const double fundamental = ap.fresultFundamental;
    // The isfinite test is needed because a NaN fails every comparison and would otherwise pass
    // the range test.
    if (!std::isfinite(fundamental) || fundamental < 0 || fundamental > kHighestAnalysisFrequency) {
        ap.fresultFundamental = 1000.0f;
        report("FUNDAMENTAL=" + number(fundamental),
               "the fundamental must lie between 0 and " + number(kHighestAnalysisFrequency) +
                   " Hz",
               "1000 Hz");
    }
    // Both band ends are replaced together, so a single bad pair such as FVON=500 FBIS=400 resets
    // the whole band to 100..20000. The message shows the values read before the reset.
    if (ap.lfvon < 0 || ap.lfbis <= ap.lfvon || ap.lfbis > kHighestAnalysisFrequency) {
        const std::string keys =
            "FVON=" + std::to_string(ap.lfvon) + " FBIS=" + std::to_string(ap.lfbis);
        ap.lfvon = 100;
        ap.lfbis = 20000;
        report(keys,
               "the band must begin at 0 Hz or above and end above its beginning, at most at " +
                   number(kHighestAnalysisFrequency) + " Hz",
               "100..20000 Hz");
    }
    // The threshold is a linear amplitude at or below full scale (a level of 0 dB or less).
    const double fundLow = ap.fFundlow;
    if (!std::isfinite(fundLow) || fundLow <= 0 || fundLow > 1) {
        ap.fFundlow = 0.01f;
        report("FUNDLOW=" + number(fundLow),
               "the threshold of the fundamental search must lie above 0 and at most 1", "0.01");
    }
    return warnings;
}

} // namespace tonalyx
