// Test helpers: sample memories from and to plain vectors, and seeded noise.
#pragma once

#include "dsp/samplemem.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

namespace tonalyx::test {

inline std::vector<double> values(const Tsamplemem& m) {
    return std::vector<double>(m.smpoi(), m.smpoi() + m.samples());
}

inline std::unique_ptr<Tsamplemem> sampleMem(std::initializer_list<double> v) {
    auto m = std::make_unique<Tsamplemem>(static_cast<int32_t>(v.size()));
    std::copy(v.begin(), v.end(), m->smpoi());
    return m;
}

// Resizes `m` to the length of `v` and copies `v` in.
inline void load(Tsamplemem& m, const std::vector<double>& v) {
    m.resize2(static_cast<int32_t>(v.size()));
    std::copy(v.begin(), v.end(), m.smpoi());
}

// Standard normal samples; the same seed gives the same sequence.
inline std::vector<double> normalNoise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d;
    std::vector<double> v(n);
    for (double& s : v)
        s = d(gen);
    return v;
}

// Uniform samples in [-1, 1); the same seed gives the same sequence.
inline std::vector<double> uniformNoise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (double& s : v)
        s = d(gen);
    return v;
}

} // namespace tonalyx::test
