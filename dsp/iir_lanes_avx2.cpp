// Four cascades of one design in the four lanes of one AVX vector. This file alone is compiled
// with AVX2 and without FMA (dsp/iir_lanes.cmake): each lane multiplies and adds exactly as the
// scalar cascade does, so it gives the same bits; filterBlock4 calls it only after checking the
// processor.
#include "dsp/iir_detail.h"

namespace tonalyx::iir_detail {

namespace {

using v4d = double __attribute__((vector_size(32)));

template <int NB>
void run4(const TIIR& c, const std::array<History*, 4>& v, const std::array<double*, 4>& x,
          int32_t n) {
    v4d in1[NB + 1], in2[NB + 1];
    for (int k = 0; k <= NB; ++k) {
        in1[k] = v4d{(*v[0])[3 * k], (*v[1])[3 * k], (*v[2])[3 * k], (*v[3])[3 * k]};
        in2[k] =
            v4d{(*v[0])[3 * k + 1], (*v[1])[3 * k + 1], (*v[2])[3 * k + 1], (*v[3])[3 * k + 1]};
    }
    v4d b0[NB + 1], b1[NB + 1], b2[NB + 1], a0[NB + 1], a1[NB + 1];
    for (int k = 0; k < NB; ++k) {
        b0[k] = v4d{} + c[k].b[0];
        b1[k] = v4d{} + c[k].b[1];
        b2[k] = v4d{} + c[k].b[2];
        a0[k] = v4d{} + c[k].a[0];
        a1[k] = v4d{} + c[k].a[1];
    }
    for (int32_t i = 0; i < n; ++i) {
        v4d s = v4d{x[0][i], x[1][i], x[2][i], x[3][i]};
        for (int k = 0; k < NB; ++k) {
            const v4d y =
                ((b1[k] * in1[k] + b2[k] * in2[k]) + (a0[k] * in1[k + 1] + a1[k] * in2[k + 1])) +
                b0[k] * s;
            in2[k] = in1[k];
            in1[k] = s;
            s = y;
        }
        in2[NB] = in1[NB];
        in1[NB] = s;
        for (int l = 0; l < 4; ++l)
            x[size_t(l)][i] = s[l];
    }
    for (int k = 0; k <= NB; ++k)
        for (int l = 0; l < 4; ++l) {
            (*v[size_t(l)])[3 * k] = in1[k][l];
            (*v[size_t(l)])[3 * k + 1] = in2[k][l];
        }
}

} // namespace

void runCascade4Avx2(int nb, const TIIR& c, const std::array<History*, 4>& v,
                     const std::array<double*, 4>& x, int32_t n) {
    switch (nb) {
    case 0:
        run4<0>(c, v, x, n);
        break;
    case 1:
        run4<1>(c, v, x, n);
        break;
    case 2:
        run4<2>(c, v, x, n);
        break;
    case 3:
        run4<3>(c, v, x, n);
        break;
    case 4:
        run4<4>(c, v, x, n);
        break;
    case 5:
        run4<5>(c, v, x, n);
        break;
    case 6:
        run4<6>(c, v, x, n);
        break;
    default:
        run4<kMaxBiquads>(c, v, x, n);
        break;
    }
}

} // namespace tonalyx::iir_detail
