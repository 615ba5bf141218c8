#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

namespace tonalyx {

namespace {

// The cascade with its history in locals, so a whole block runs without touching the filter
// object. Each section is evaluated with exactly the expression NewCycle uses, so the two give
// the same bits. The sections of one sample form a chain, but a section only waits for its own
// previous output: the processor overlaps the sections of consecutive samples.
template <int NB>
void runCascade(const TIIR& c, std::array<double, 3 * (kMaxBiquads + 1)>& v, double* x, int32_t n) {
    // in1[k], in2[k]: the last two inputs of stage k (the input of stage NB is the output).
    double in1[NB + 1], in2[NB + 1];
    for (int k = 0; k <= NB; ++k) {
        in1[k] = v[3 * k];
        in2[k] = v[3 * k + 1];
    }
    for (int32_t i = 0; i < n; ++i) {
        double s = x[i];
        for (int k = 0; k < NB; ++k) {
            const TDCoeff& q = c[k];
            const double y = ((q.b[1] * in1[k] + q.b[2] * in2[k]) +
                              (q.a[0] * in1[k + 1] + q.a[1] * in2[k + 1])) +
                             q.b[0] * s;
            in2[k] = in1[k];
            in1[k] = s;
            s = y;
        }
        in2[NB] = in1[NB];
        in1[NB] = s;
        x[i] = s;
    }
    // The third slot of each stage is dead state: NewCycle's shift overwrites it before reading.
    for (int k = 0; k <= NB; ++k) {
        v[3 * k] = in1[k];
        v[3 * k + 1] = in2[k];
    }
}

} // namespace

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

void TIIRObj::filterBlock(double* x, int32_t n) {
    if (!x || n <= 0) return;
    ensureRate();
    switch (FBiquads) {
    case 0:
        runCascade<0>(IIR, FData, x, n);
        break;
    case 1:
        runCascade<1>(IIR, FData, x, n);
        break;
    case 2:
        runCascade<2>(IIR, FData, x, n);
        break;
    case 3:
        runCascade<3>(IIR, FData, x, n);
        break;
    case 4:
        runCascade<4>(IIR, FData, x, n);
        break;
    case 5:
        runCascade<5>(IIR, FData, x, n);
        break;
    case 6:
        runCascade<6>(IIR, FData, x, n);
        break;
    default:
        runCascade<kMaxBiquads>(IIR, FData, x, n);
        break;
    }
}

void TIIRObj::ClearData() {
    FData.fill(0);
}

} // namespace tonalyx
