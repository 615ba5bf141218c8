#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

namespace tonalyx {

double TIIRObj::NewCycle(double sample) {
    ensureRate();
    const int nb = FBiquads;
    double* v = FData.data();
    for (int k = nb; k >= 0; --k) {
        v[3 * k + 2] = v[3 * k + 1];
        v[3 * k + 1] = v[3 * k];
    }
    v[0] = sample;
    for (int k = 0; k < nb; ++k) {
        const TDCoeff& c = IIR[k];
        double* x = v + 3 * k;
        // The history terms do not depend on this sample's input, so they are summed first:
        // the chain from section to section is then one multiply and one add long.
        x[3] = ((c.b[1] * x[1] + c.b[2] * x[2]) + (c.a[0] * x[4] + c.a[1] * x[5])) + c.b[0] * x[0];
    }
    return v[3 * nb];
}

void TIIRObj::ClearData() {
    FData.fill(0);
}

} // namespace tonalyx
