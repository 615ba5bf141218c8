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

using v2d = double __attribute__((vector_size(16)));
using History = std::array<double, 3 * (kMaxBiquads + 1)>;

// 2H cascades of one design in H vectors of two lanes: every lane does what runCascade does for
// one filter, so each gives the same bits as alone, and with H > 1 the vectors keep independent
// chains in flight.
template <int NB, int H>
void runCascadeLanes(const TIIR& c, const std::array<History*, 2 * H>& v,
                     const std::array<double*, 2 * H>& x, int32_t n) {
    v2d in1[H][NB + 1], in2[H][NB + 1];
    for (int h = 0; h < H; ++h)
        for (int k = 0; k <= NB; ++k) {
            in1[h][k] = v2d{(*v[2 * h])[3 * k], (*v[2 * h + 1])[3 * k]};
            in2[h][k] = v2d{(*v[2 * h])[3 * k + 1], (*v[2 * h + 1])[3 * k + 1]};
        }
    v2d b0[NB + 1], b1[NB + 1], b2[NB + 1], a0[NB + 1], a1[NB + 1];
    for (int k = 0; k < NB; ++k) {
        b0[k] = v2d{c[k].b[0], c[k].b[0]};
        b1[k] = v2d{c[k].b[1], c[k].b[1]};
        b2[k] = v2d{c[k].b[2], c[k].b[2]};
        a0[k] = v2d{c[k].a[0], c[k].a[0]};
        a1[k] = v2d{c[k].a[1], c[k].a[1]};
    }
    for (int32_t i = 0; i < n; ++i) {
        v2d s[H];
        for (int h = 0; h < H; ++h)
            s[h] = v2d{x[2 * h][i], x[2 * h + 1][i]};
        for (int k = 0; k < NB; ++k) {
            for (int h = 0; h < H; ++h) {
                const v2d y = ((b1[k] * in1[h][k] + b2[k] * in2[h][k]) +
                               (a0[k] * in1[h][k + 1] + a1[k] * in2[h][k + 1])) +
                              b0[k] * s[h];
                in2[h][k] = in1[h][k];
                in1[h][k] = s[h];
                s[h] = y;
            }
        }
        for (int h = 0; h < H; ++h) {
            in2[h][NB] = in1[h][NB];
            in1[h][NB] = s[h];
            x[2 * h][i] = s[h][0];
            x[2 * h + 1][i] = s[h][1];
        }
    }
    for (int h = 0; h < H; ++h)
        for (int k = 0; k <= NB; ++k)
            for (int l = 0; l < 2; ++l) {
                (*v[2 * h + l])[3 * k] = in1[h][k][l];
                (*v[2 * h + l])[3 * k + 1] = in2[h][k][l];
            }
}

template <int H>
void runLanes(int nb, const TIIR& c, const std::array<History*, 2 * H>& v,
              const std::array<double*, 2 * H>& x, int32_t n) {
    switch (nb) {
    case 0:
        runCascadeLanes<0, H>(c, v, x, n);
        break;
    case 1:
        runCascadeLanes<1, H>(c, v, x, n);
        break;
    case 2:
        runCascadeLanes<2, H>(c, v, x, n);
        break;
    case 3:
        runCascadeLanes<3, H>(c, v, x, n);
        break;
    case 4:
        runCascadeLanes<4, H>(c, v, x, n);
        break;
    case 5:
        runCascadeLanes<5, H>(c, v, x, n);
        break;
    case 6:
        runCascadeLanes<6, H>(c, v, x, n);
        break;
    default:
        runCascadeLanes<kMaxBiquads, H>(c, v, x, n);
        break;
    }
}

bool sameSections(const TIIR& a, const TIIR& b, int nb) {
    for (int k = 0; k < nb; ++k)
        for (int j = 0; j < 3; ++j)
            if (a[k].b[j] != b[k].b[j] || (j < 2 && a[k].a[j] != b[k].a[j])) return false;
    return true;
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

template <size_t N>
void TIIRObj::filterBlockLanes(std::array<TIIRObj, N>& f, const std::array<double*, N>& x,
                               int32_t n) {
    static_assert(N == 2 || N == 4);
    if (n <= 0) return;
    for (auto& g : f)
        g.ensureRate();
    const int nb = f[0].FBiquads;
    bool same = nb <= kMaxBiquads;
    for (size_t j = 1; j < N && same; ++j)
        same = f[j].FBiquads == nb && sameSections(f[0].IIR, f[j].IIR, nb);
    for (double* p : x)
        same = same && p;
    if (!same) {
        for (size_t j = 0; j < N; ++j)
            f[j].filterBlock(x[j], n);
        return;
    }
    std::array<History*, N> v;
    for (size_t j = 0; j < N; ++j)
        v[j] = &f[j].FData;
    runLanes<int(N / 2)>(nb, f[0].IIR, v, x, n);
}

void TIIRObj::filterBlock2(std::array<TIIRObj, 2>& f, const std::array<double*, 2>& x, int32_t n) {
    filterBlockLanes(f, x, n);
}

void TIIRObj::filterBlock4(std::array<TIIRObj, 4>& f, const std::array<double*, 4>& x, int32_t n) {
    filterBlockLanes(f, x, n);
}

void TIIRObj::ClearData() {
    FData.fill(0);
}

} // namespace tonalyx
