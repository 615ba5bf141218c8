// Spectral core: in-place complex FFT, the analysis window table and the windowed magnitude
// spectrum that every FFT-based measurement calls once per block.
//
// The window table and the work buffer are module-wide (one set per deliverable) and reused
// across calls: they are reallocated only when the length changes, so a running measurement
// allocates nothing per block. None of these functions is thread-safe; they belong to the
// thread that runs the analysis.
//
// Lengths must be powers of two (1 .. 2^30); a call with any other length is refused and
// changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tonalyx {

// Window kinds 0 .. 8 (0 = rectangular at 0.5).
inline constexpr int32_t FFTwindowKinds = 9;

// Level correction of each window kind in decibels; kind 0 is not corrected.
inline constexpr std::array<double, FFTwindowKinds> FFTwinCorr_dB{0.0, -0.8, 0.0, 1.5, 2.7,
                                                                  8.3, 2.2,  4.0, 5.0};

// Cosine-sum coefficients a0 .. a4 of each window kind (kind 0 stands for the constant 0.5):
// w[i] = a0 + sum a_h cos(2 pi h i / n), before the level correction.
inline constexpr std::array<std::array<double, 5>, FFTwindowKinds> FFTwindowCoefficients{{
    {0.5, 0, 0, 0, 0},
    {0.54, -0.46, 0, 0, 0},
    {0.5, -0.5, 0, 0, 0},
    {0.42, -0.5, 0.08, 0, 0},
    {0.35875, -0.48829, 0.14128, -0.01168, 0},
    {0.1881, -0.36923, 0.28702, -0.13077, 0.02488},
    {0.375, -0.5, 0.125, 0, 0},
    {0.3125, -0.46875, 0.1875, -0.03125, 0},
    {0.2734375, -0.4375, 0.21875, -0.0625, 0.0078125},
}};

// True for the lengths the spectral routines accept: a power of two from 1 to 2^30.
bool isFFTLength(int64_t n);

// Forward DFT in place, X[k] = sum x[m] e^(-2 pi i k m / n), no scaling. Returns false (arrays
// untouched) when n is not an accepted length or an array is missing.
bool FFTcalc(double* re, double* im, int32_t n);

// Fills the module-wide window table for `kind` and length n: kind 0 is 0.5 everywhere, kinds
// 1 .. 8 are periodic cosine-sum windows scaled by their level correction. A table of another
// length is first replaced by n zeros; an unknown kind then leaves it unchanged and returns
// false. A length that is not accepted is refused (false, table untouched).
bool makeFFTwindow(int32_t kind, int32_t n);

// The current window table (empty before the first makeFFTwindow).
std::span<const double> FFTwindowTable();

// Windowed magnitude spectrum of n real samples, in place: values[k] for k < n/2 becomes
// |X[k]| / n of the windowed block (single-sided, not doubled) and the result is the sum of
// these n/2 magnitudes. values[n/2 .. n-1] are left unspecified. With values2 (at least n/2
// doubles): mode 1 stores each bin's phase in radians, -pi < phase <= pi; mode 2 stores the phase
// delay -1000 * phaseToDelay(k sf / n, bin) in milliseconds; any other mode stores nothing. `win`
// is not used: the table of makeFFTwindow applies. Returns -1 and changes nothing when n is not an
// accepted length of at least 2, values is missing, or the window table does not hold n values.
double FFTbetrag(double* values, double* values2, int32_t n, int32_t sf, int32_t mode, int32_t win);

// FFTbetrag for a block that ends in `pad` appended zeros: then clears (in values and values2)
// the bins below the resolution of the unpadded data, k / n < 1 / (n - pad), never more than
// n/2 bins. Returns the first kept bin (n/2 when every bin was cleared), or -1 when FFTbetrag
// refused the call. A negative pad counts as 0, a pad beyond n as n.
int32_t FFTbetragCut(double* values, double* values2, int32_t n, int32_t sf, int32_t mode,
                     int32_t win, int32_t pad);

// "norm", "Hamming", ... for kinds 0 .. 8, "unknown" otherwise.
const char* FFTwindowName(int32_t kind);

// Phase of a bin: atan2(im, re) in (-pi, pi], so a delay reads as a negative phase and a
// positive phase delay (never -pi, never negative zero).
double binPhase(double re, double im);

// Phase delay of one bin in seconds: 0 when both |re| and |im| are below 1e-27, otherwise
// binPhase(re, im) / (2 pi f) (IEEE result for f = 0).
double phaseToDelay(double f, double re, double im);

} // namespace tonalyx
