#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
using iir_detail::History;

// 2H cascades of one design in H vectors of two lanes: every lane does what runCascade does for
// one filter, so each gives the same bits as alone, and with H > 1 the vectors keep independent
// chains in flight. in1[h][k], in2[h][k]: the last two inputs of stage k of vector h.
template <int NB, int H>
void lanesCore(const TDCoeff* c, v2d (&in1)[H][NB + 1], v2d (&in2)[H][NB + 1],
               const std::array<double*, 2 * H>& x, int32_t n) {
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
}

template <int NB, int H>
void runCascadeLanes(const TIIR& c, const std::array<History*, 2 * H>& v,
                     const std::array<double*, 2 * H>& x, int32_t n) {
    v2d in1[H][NB + 1], in2[H][NB + 1];
    for (int h = 0; h < H; ++h)
        for (int k = 0; k <= NB; ++k) {
            in1[h][k] = v2d{(*v[2 * h])[3 * k], (*v[2 * h + 1])[3 * k]};
            in2[h][k] = v2d{(*v[2 * h])[3 * k + 1], (*v[2 * h + 1])[3 * k + 1]};
        }
    lanesCore<NB, H>(c.data(), in1, in2, x, n);
    for (int h = 0; h < H; ++h)
        for (int k = 0; k <= NB; ++k)
            for (int l = 0; l < 2; ++l) {
                (*v[2 * h + l])[3 * k] = in1[h][k][l];
                (*v[2 * h + l])[3 * k + 1] = in2[h][k][l];
            }
}

// A chain of NB sections in all over two series; in1, in2 hold NB + 1 histories.
template <int NB>
void runChain(const TDCoeff* c, v2d* in1, v2d* in2, const std::array<double*, 2>& x, int32_t n) {
    v2d i1[1][NB + 1], i2[1][NB + 1];
    std::copy(in1, in1 + NB + 1, i1[0]);
    std::copy(in2, in2 + NB + 1, i2[0]);
    lanesCore<NB, 1>(c, i1, i2, x, n);
    std::copy(i1[0], i1[0] + NB + 1, in1);
    std::copy(i2[0], i2[0] + NB + 1, in2);
}

using ChainRunner = void (*)(const TDCoeff*, v2d*, v2d*, const std::array<double*, 2>&, int32_t);

template <size_t... NB>
constexpr std::array<ChainRunner, sizeof...(NB)> chainRunners(std::index_sequence<NB...>) {
    return {runChain<int(NB)>...};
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

namespace {

// One sample through a cascade of nb sections on the shared history v. The sample travels from
// section to section in a register: written to the history and read back by the next section,
// it would put a store-to-load round trip on the only chain that runs through all sections.
// Each stage's history is read before it is overwritten, so the state afterwards is that of
// shifting every stage by one and storing the new inputs.
[[gnu::always_inline]] inline double stepCascade(const TIIR& c, int nb, double* v, double s) {
    double in1 = v[0], in2 = v[1];
    for (int k = 0; k < nb; ++k) {
        const TDCoeff& q = c[k];
        const double out1 = v[3 * k + 3], out2 = v[3 * k + 4];
        // The history terms do not depend on this sample's input, so they are summed first:
        // the chain from section to section is then one multiply and one add long.
        const double y =
            ((q.b[1] * in1 + q.b[2] * in2) + (q.a[0] * out1 + q.a[1] * out2)) + q.b[0] * s;
        v[3 * k] = s;
        v[3 * k + 1] = in1;
        in1 = out1;
        in2 = out2;
        s = y;
    }
    // The third slot of each stage is dead state, as in the block form.
    v[3 * nb] = s;
    v[3 * nb + 1] = in1;
    return s;
}

} // namespace

double TIIRObj::NewCycle(double sample) {
    ensureRate();
    return stepCascade(IIR, FBiquads, FData.data(), sample);
}

double TIIRObj::newCycleActive(std::span<TIIRObj> filters, double sample) {
    // Read once for the whole chain: a rate change lands between two samples either way.
    const double module = iir_detail::moduleRate.load(std::memory_order_relaxed);
    for (TIIRObj& f : filters) {
        if (!f.isActive()) continue;
        const double fs = f.ownRate_ > 0 ? f.ownRate_ : module;
        if (fs != f.FRate) f.design(fs);
        sample = stepCascade(f.IIR, f.FBiquads, f.FData.data(), sample);
    }
    return sample;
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
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if constexpr (N == 4) {
        if (avx2 && !iir_detail::noAvx2Lanes.load(std::memory_order_relaxed)) {
            iir_detail::runCascade4Avx2(nb, f[0].IIR, v, x, n);
            return;
        }
    }
    runLanes<int(N / 2)>(nb, f[0].IIR, v, x, n);
}

void TIIRObj::filterBlock2(std::array<TIIRObj, 2>& f, const std::array<double*, 2>& x, int32_t n) {
    filterBlockLanes(f, x, n);
}

void TIIRObj::filterBlock4(std::array<TIIRObj, 4>& f, const std::array<double*, 4>& x, int32_t n) {
    filterBlockLanes(f, x, n);
}

void TIIRObj::filterChain2(std::span<std::array<TIIRObj, 2>> chain, const std::array<double*, 2>& x,
                           int32_t n) {
    if (n <= 0 || !x[0] || !x[1]) return;
    static constexpr auto runners = chainRunners(std::make_index_sequence<kMaxChainSections + 1>());
    size_t total = 0;
    bool fused = true;
    for (size_t s = 0; s < chain.size(); ++s) {
        std::array<TIIRObj, 2>& f = chain[s];
        for (auto& g : f)
            g.ensureRate();
        const int nb = f[0].FBiquads;
        total += size_t(nb);
        fused = fused && nb <= kMaxBiquads && f[1].FBiquads == nb &&
                sameSections(f[0].IIR, f[1].IIR, nb);
        // At a joint the outputs of one stage are the inputs of the next: one history for both.
        if (s > 0)
            for (int l = 0; l < 2; ++l) {
                const TIIRObj& before = chain[s - 1][l];
                const double* out = before.FData.data() + 3 * before.FBiquads;
                fused = fused && std::memcmp(out, f[l].FData.data(), 2 * sizeof(double)) == 0;
            }
    }
    if (!fused || total > size_t(kMaxChainSections)) {
        for (auto& f : chain)
            filterBlock2(f, x, n);
        return;
    }
    std::array<TDCoeff, kMaxChainSections> c{};
    std::array<v2d, kMaxChainSections + 1> in1{}, in2{};
    size_t at = 0;
    for (const auto& f : chain) {
        for (int k = 0; k <= f[0].FBiquads; ++k) {
            in1[at + size_t(k)] = v2d{f[0].FData[3 * k], f[1].FData[3 * k]};
            in2[at + size_t(k)] = v2d{f[0].FData[3 * k + 1], f[1].FData[3 * k + 1]};
        }
        for (int k = 0; k < f[0].FBiquads; ++k)
            c[at + size_t(k)] = f[0].IIR[k];
        at += size_t(f[0].FBiquads);
    }
    static const bool avx2 = __builtin_cpu_supports("avx2");
    bool done = false;
    if (avx2 && !iir_detail::noAvx2Lanes.load(std::memory_order_relaxed)) {
        std::array<std::array<double, 2>, kMaxChainSections + 1> h1, h2;
        for (size_t j = 0; j <= total; ++j)
            for (int l = 0; l < 2; ++l) {
                h1[j][size_t(l)] = in1[j][l];
                h2[j][size_t(l)] = in2[j][l];
            }
        done = iir_detail::runChain2Avx2(int(total), c.data(), h1.data(), h2.data(), x, n);
        if (done)
            for (size_t j = 0; j <= total; ++j) {
                in1[j] = v2d{h1[j][0], h1[j][1]};
                in2[j] = v2d{h2[j][0], h2[j][1]};
            }
    }
    if (!done) runners[total](c.data(), in1.data(), in2.data(), x, n);
    at = 0;
    for (auto& f : chain) {
        for (int k = 0; k <= f[0].FBiquads; ++k)
            for (int l = 0; l < 2; ++l) {
                f[l].FData[3 * k] = in1[at + size_t(k)][l];
                f[l].FData[3 * k + 1] = in2[at + size_t(k)][l];
            }
        at += size_t(f[0].FBiquads);
    }
}

void TIIRObj::ClearData() {
    FData.fill(0);
}

} // namespace tonalyx
