// Four cascades of one design in the four lanes of one AVX vector. This file alone is compiled
// with AVX2 and without FMA (dsp/iir_lanes.cmake): each lane multiplies and adds exactly as the
// scalar cascade does, so it gives the same bits; filterBlock4 calls it only after checking the
// processor.
#include "dsp/iir_detail.h"

#include <algorithm>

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

// A chain of 2 H sections over two series (L, R) in one vector: lanes 0, 1 run the first H
// sections for sample t while lanes 2, 3 run the last H for sample t - D, whose input the first
// half gave D steps before (D = 2, so that no step waits for the one just before it). Each lane
// evaluates every section exactly as the cascade does. in1[j], in2[j] (j = 0 .. 2 H): the
// histories of the chain, lanes L and R; the first half uses joints 0 .. H, the second H .. 2 H,
// so joint H lives in both halves (D samples apart inside).
template <int H>
void chain2(const TDCoeff* c, std::array<double, 2>* in1, std::array<double, 2>* in2,
            const std::array<double*, 2>& x, int32_t n) {
    constexpr int32_t D = 2;
    v4d i1[H + 1], i2[H + 1];
    for (int j = 0; j <= H; ++j) {
        i1[j] = v4d{in1[j][0], in1[j][1], in1[H + j][0], in1[H + j][1]};
        i2[j] = v4d{in2[j][0], in2[j][1], in2[H + j][0], in2[H + j][1]};
    }
    v4d b0[H], b1[H], b2[H], a0[H], a1[H];
    for (int j = 0; j < H; ++j) {
        const TDCoeff &p = c[j], &q = c[H + j];
        b0[j] = v4d{p.b[0], p.b[0], q.b[0], q.b[0]};
        b1[j] = v4d{p.b[1], p.b[1], q.b[1], q.b[1]};
        b2[j] = v4d{p.b[2], p.b[2], q.b[2], q.b[2]};
        a0[j] = v4d{p.a[0], p.a[0], q.a[0], q.a[0]};
        a1[j] = v4d{p.a[1], p.a[1], q.a[1], q.a[1]};
    }
    const auto step = [&](v4d s) {
        for (int j = 0; j < H; ++j) {
            const v4d y =
                ((b1[j] * i1[j] + b2[j] * i2[j]) + (a0[j] * i1[j + 1] + a1[j] * i2[j + 1])) +
                b0[j] * s;
            i2[j] = i1[j];
            i1[j] = s;
            s = y;
        }
        i2[H] = i1[H];
        i1[H] = s;
        return s;
    };
    // The outputs of the first half for the last D samples: sample u at ring[u % D].
    double ring[D][2] = {};
    double* x0 = x[0];
    double* x1 = x[1];
    // A step where one half has no sample (the first and the last D steps): that half's lanes
    // keep their histories.
    const auto partial = [&](int32_t t) {
        const bool first = t < n, second = t >= D;
        v4d o1[H + 1], o2[H + 1];
        std::copy(i1, i1 + H + 1, o1);
        std::copy(i2, i2 + H + 1, o2);
        const double* r = ring[t % D];
        const v4d out =
            step(v4d{first ? x0[t] : 0, first ? x1[t] : 0, second ? r[0] : 0, second ? r[1] : 0});
        for (int j = 0; j <= H; ++j)
            for (int l = 0; l < 4; ++l)
                if (l < 2 ? !first : !second) {
                    i1[j][l] = o1[j][l];
                    i2[j][l] = o2[j][l];
                }
        if (second) {
            x0[t - D] = out[2];
            x1[t - D] = out[3];
        }
        if (first) {
            ring[t % D][0] = out[0];
            ring[t % D][1] = out[1];
        }
    };
    int32_t t = 0;
    for (; t < std::min(D, n); ++t)
        partial(t);
    for (; t < n; ++t) {
        double* r = ring[t % D];
        const v4d out = step(v4d{x0[t], x1[t], r[0], r[1]});
        x0[t - D] = out[2];
        x1[t - D] = out[3];
        r[0] = out[0];
        r[1] = out[1];
    }
    for (t = std::max(D, n); t < n + D; ++t)
        partial(t);
    for (int j = 0; j <= H; ++j)
        for (int l = 0; l < 2; ++l) {
            in1[j][size_t(l)] = i1[j][l];
            in2[j][size_t(l)] = i2[j][l];
            in1[H + j][size_t(l)] = i1[j][l + 2];
            in2[H + j][size_t(l)] = i2[j][l + 2];
        }
}

} // namespace

bool runChain2Avx2(int total, const TDCoeff* c, std::array<double, 2>* in1,
                   std::array<double, 2>* in2, const std::array<double*, 2>& x, int32_t n) {
    if (n <= 0) return true;
    switch (total) {
    case 2:
        chain2<1>(c, in1, in2, x, n);
        return true;
    case 4:
        chain2<2>(c, in1, in2, x, n);
        return true;
    case 6:
        chain2<3>(c, in1, in2, x, n);
        return true;
    case 8:
        chain2<4>(c, in1, in2, x, n);
        return true;
    case 10:
        chain2<5>(c, in1, in2, x, n);
        return true;
    case 12:
        chain2<6>(c, in1, in2, x, n);
        return true;
    case 14:
        chain2<7>(c, in1, in2, x, n);
        return true;
    case 16:
        chain2<8>(c, in1, in2, x, n);
        return true;
    default:
        return false;
    }
}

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
