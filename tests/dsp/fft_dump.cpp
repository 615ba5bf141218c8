// Writes inputs and results of the spectral routines as raw little-endian doubles for
// fft_reference.py, which checks them against numpy and scipy.
//   fft_dump <folder>
#include "dsp/fft.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

bool write(const std::string& path, const std::vector<double>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<double> random(size_t n, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = dist(gen);
    return v;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fft_dump <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    // Complex transforms: input re, im and output re, im, each n values in a row.
    for (int32_t n : {1 << 10, 1 << 16, 1 << 20}) {
        std::vector<double> re = random(size_t(n), 1000u + n), im = random(size_t(n), 2000u + n);
        std::vector<double> in(re);
        in.insert(in.end(), im.begin(), im.end());
        ok = ok && FFTcalc(re.data(), im.data(), n);
        std::vector<double> out(re);
        out.insert(out.end(), im.begin(), im.end());
        const std::string base = dir + "/fftcalc_" + std::to_string(n);
        ok = ok && write(base + ".in", in) && write(base + ".out", out);
    }

    // Window tables of every kind.
    for (int32_t n : {8, 64, 1 << 12, 1 << 16}) {
        for (int32_t kind = 0; kind < FFTwindowKinds; ++kind) {
            ok = ok && makeFFTwindow(kind, n);
            const std::vector<double> w(FFTwindowTable().begin(), FFTwindowTable().end());
            ok = ok && write(dir + "/window_" + std::to_string(kind) + "_" + std::to_string(n), w);
        }
    }

    // Magnitude spectrum with phase: input, then n/2 magnitudes, n/2 phases and the sum.
    for (int32_t n : {1 << 12, 1 << 20}) {
        const int32_t kind = 4;
        ok = ok && makeFFTwindow(kind, n);
        const std::vector<double> in = random(size_t(n), 3000u + n);
        std::vector<double> values(in), phase(size_t(n) / 2);
        const double sum = FFTbetrag(values.data(), phase.data(), n, 48000, 1, kind);
        std::vector<double> out(values.begin(), values.begin() + n / 2);
        out.insert(out.end(), phase.begin(), phase.end());
        out.push_back(sum);
        const std::string base = dir + "/betrag_" + std::to_string(n);
        ok = ok && write(base + ".in", in) && write(base + ".out", out);
    }
    if (!ok)
        std::fprintf(stderr, "fft_dump: could not compute or write the data in %s\n", dir.c_str());
    return ok ? 0 : 1;
}
