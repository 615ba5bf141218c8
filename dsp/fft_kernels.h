// Internal interface between the spectral routines (dsp/fft.cpp) and the transform kernels,
// which are compiled once per instruction set (dsp/fft_kernels_*.cpp) and chosen at run time.
#pragma once

#include <cstddef>

namespace tonalyx::fftdetail {

// Twiddle tables, indexed by e = log2 of the quarter (radix 4) or half (radix 2) length h.
// radix4[e]: for j < h in groups of four: w1 re[4], w1 im[4], w2 re[4], w2 im[4], w3 re[4],
//            w3 im[4], where wp = e^(-2 pi i p j / 4h). Present for e = 2 and every e used.
// radix2[e]: for j < h in groups of four: re[4], im[4] of e^(-2 pi i j / 2h).
struct Tables {
    const double* const* radix4;
    const double* const* radix2;
};

// Sub-transforms of at most 2^kLeafLog2 points run their passes breadth-first (they fit the
// L1 cache with their twiddles); larger ones recurse depth-first.
constexpr unsigned kLeafLog2 = 10;

struct KernelSet {
    // Decimation-in-time transform of 2^m points (m >= 4) that are already in bit-reversed
    // order; result in natural order, in place.
    void (*transform)(double* re, double* im, unsigned m, const Tables& t);
    // zr[j] + i zi[j] = x[2r] w[2r] + i x[2r+1] w[2r+1] with r the m-bit reversal of j.
    void (*gatherWindowed)(const double* x, const double* w, double* zr, double* zi, unsigned m);
    // zr[j] = re[r], zi[j] = im[r] with r the m-bit reversal of j.
    void (*gatherComplex)(const double* re, const double* im, double* zr, double* zi, unsigned m);
    // Turns the half-length transform Z (2^m points, m >= 1) of a real block of 2^(m+1)
    // samples into its bins X[k], k < 2^m: mag[k] = scale |X[k]|; returns the sum of mag.
    // With keepBins, (zr[k], zi[k]) becomes scale X[k]. wr, wi: e^(-2 pi i k / 2^(m+1)) for
    // k <= 2^(m-1).
    double (*realMagnitudes)(double* zr, double* zi, unsigned m, const double* wr, const double* wi,
                             double scale, double* mag, bool keepBins);
    // out[k] = binPhase(re[k], im[k]) for k < n: the generic kernels call it, the AVX2 ones
    // compute the angle themselves, within 2 units in the last place of it (round the circle:
    // pi and -pi + 1 unit are neighbours); zeros, infinities and NaN go through binPhase.
    void (*phases)(const double* re, const double* im, double* out, size_t n);
};

const KernelSet& kernelsGeneric();
// The kernels in use: AVX2 when the processor has it (and FMA), otherwise the generic ones.
const KernelSet& activeKernels();
// Forces the generic kernels (true) or returns to the automatic choice (tests).
void forceGenericKernels(bool generic);
// Needs AVX2 and FMA; only to be called when the processor has both.
const KernelSet& kernelsAvx2();

} // namespace tonalyx::fftdetail
