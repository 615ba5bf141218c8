#include "dsp/fft.h"

#include "dsp/fft_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace tonalyx {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Zero-filled block of doubles on a cache-line boundary, replaced only when its length changes.
class Buffer {
  public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { release(); }

    // Makes the buffer hold exactly n values; a new block is zero-filled.
    void ensure(size_t n) {
        if (n == size_) return;
        release();
        data_ = static_cast<double*>(::operator new(n * sizeof(double), std::align_val_t(64)));
        std::memset(data_, 0, n * sizeof(double));
        size_ = n;
    }
    double* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void release() {
        if (data_) ::operator delete(data_, std::align_val_t(64));
        data_ = nullptr;
        size_ = 0;
    }
    double* data_ = nullptr;
    size_t size_ = 0;
};

// Module-wide state (one set per deliverable, used by one thread).
Buffer windowTable;      // the analysis window of the last makeFFTwindow
int32_t windowKind = -1; // its kind, while windowTable holds it whole
Buffer imagBuffer;       // FFTbetrag's work area: the half-length complex block
Buffer calcScratch;      // FFTcalc's work area: 2n values

// The imaginary half of a work area starts this many values after the real half ends: half
// the L1 set period, so that the power-of-two strides of the combining passes do not put the
// real and the imaginary streams into the same cache sets.
constexpr size_t kImagOffset = 256;

// Twiddle tables, built once per length exponent and kept.
std::vector<double> radix4Tables[32];
std::vector<double> radix2Tables[32];
const double* radix4Ptr[32];
const double* radix2Ptr[32];
std::vector<double> realTwiddles[32]; // per m: cos, then -sin, of 2 pi k / 2^(m+1), k <= 2^(m-1)

bool forceGeneric = false;

// cos and sin of 2 pi p / n (n a power of two), each within an ulp: the angle is reduced
// exactly to the first octant before the library functions see it.
void unitRoot(uint64_t p, uint64_t n, double& c, double& s) {
    const double f = double(p & (n - 1)) / double(n); // exact: [0, 1)
    const int q = int(f * 4);                         // quadrant
    const double r = f - 0.25 * q;                    // exact, [0, 0.25)
    double c0, s0;
    if (r <= 0.125) {
        c0 = std::cos(kTwoPi * r);
        s0 = std::sin(kTwoPi * r);
    } else {
        c0 = std::sin(kTwoPi * (0.25 - r));
        s0 = std::cos(kTwoPi * (0.25 - r));
    }
    switch (q) {
    case 0:
        c = c0, s = s0;
        break;
    case 1:
        c = -s0, s = c0;
        break;
    case 2:
        c = -c0, s = -s0;
        break;
    default:
        c = s0, s = -c0;
        break;
    }
}

void buildRadix4(unsigned e) {
    std::vector<double>& t = radix4Tables[e];
    if (!t.empty()) return;
    const size_t h = size_t(1) << e;
    t.resize(6 * h);
    for (size_t j = 0; j < h; ++j) {
        double* g = t.data() + 24 * (j / 4) + (j % 4);
        for (unsigned p = 1; p <= 3; ++p) {
            double c, s;
            unitRoot(uint64_t(p) * j, 4 * h, c, s);
            g[8 * (p - 1)] = c;
            g[8 * (p - 1) + 4] = -s;
        }
    }
    radix4Ptr[e] = t.data();
}

void buildRadix2(unsigned e) {
    std::vector<double>& t = radix2Tables[e];
    if (!t.empty()) return;
    const size_t h = size_t(1) << e;
    t.resize(2 * h);
    for (size_t j = 0; j < h; ++j) {
        double c, s;
        unitRoot(j, 2 * h, c, s);
        t[8 * (j / 4) + (j % 4)] = c;
        t[8 * (j / 4) + 4 + (j % 4)] = -s;
    }
    radix2Ptr[e] = t.data();
}

// Tables for a transform of 2^m points (m >= 4), following the pass structure of the kernels.
fftdetail::Tables tablesFor(unsigned m) {
    const unsigned leaf =
        m <= fftdetail::kLeafLog2 ? m : fftdetail::kLeafLog2 - (m - fftdetail::kLeafLog2) % 2;
    buildRadix4(2);
    unsigned e = 4;
    for (; e + 2 <= leaf; e += 2)
        buildRadix4(e);
    if (e < leaf) buildRadix2(leaf - 1);
    for (e = leaf; e + 2 <= m; e += 2)
        buildRadix4(e);
    return {radix4Ptr, radix2Ptr};
}

const std::vector<double>& realTwiddlesFor(unsigned m) {
    std::vector<double>& t = realTwiddles[m];
    if (t.empty()) {
        const size_t count = (size_t(1) << m) / 2 + 1;
        t.resize(2 * count);
        for (size_t k = 0; k < count; ++k) {
            double c, s;
            unitRoot(k, uint64_t(1) << (m + 1), c, s);
            t[k] = c;
            t[count + k] = -s;
        }
    }
    return t;
}

// Direct DFT for the lengths below the kernels' smallest (16 points).
void smallDft(double* re, double* im, size_t n) {
    double xr[16], xi[16];
    for (size_t k = 0; k < n; ++k) {
        double sr = 0, si = 0;
        for (size_t j = 0; j < n; ++j) {
            double c, s;
            unitRoot(uint64_t(j) * k, n, c, s);
            sr += re[j] * c + im[j] * s; // x e^(-i phi)
            si += im[j] * c - re[j] * s;
        }
        xr[k] = sr;
        xi[k] = si;
    }
    std::copy(xr, xr + n, re);
    std::copy(xi, xi + n, im);
}

unsigned log2Of(size_t n) {
    unsigned m = 0;
    while ((size_t(1) << m) < n)
        ++m;
    return m;
}

constexpr const char* kWindowNames[FFTwindowKinds] = {
    "norm",     "Hamming",      "van Hann",     "Blackman",    "Blackman Harris",
    "Flat Top", "Rife Vince 1", "Rife Vince 2", "Rife Vince 3"};

} // namespace

const fftdetail::KernelSet& fftdetail::activeKernels() {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2 && !forceGeneric ? kernelsAvx2() : kernelsGeneric();
}

void fftdetail::forceGenericKernels(bool generic) {
    forceGeneric = generic;
}

bool isFFTLength(int64_t n) {
    return n >= 1 && n <= (int64_t(1) << 30) && (n & (n - 1)) == 0;
}

bool FFTcalc(double* re, double* im, int32_t n) {
    if (!isFFTLength(n) || !re || !im) return false;
    const size_t len = size_t(n);
    if (len < 16) {
        smallDft(re, im, len);
        return true;
    }
    const unsigned m = log2Of(len);
    const fftdetail::KernelSet& k = fftdetail::activeKernels();
    const fftdetail::Tables t = tablesFor(m);
    calcScratch.ensure(2 * len + kImagOffset);
    double* zr = calcScratch.data();
    double* zi = zr + len + kImagOffset;
    k.gatherComplex(re, im, zr, zi, m);
    k.transform(zr, zi, m, t);
    std::memcpy(re, zr, len * sizeof(double));
    std::memcpy(im, zi, len * sizeof(double));
    return true;
}

bool makeFFTwindow(int32_t kind, int32_t n) {
    if (!isFFTLength(n)) return false;
    const size_t len = size_t(n);
    // A measurement asks for its window when it is set up and again at every start: the same
    // window of 65536 points costs a quarter of a million cosines.
    if (kind >= 0 && kind == windowKind && windowTable.size() == len) return true;
    if (windowTable.size() != len) windowKind = -1;
    windowTable.ensure(len);
    double* w = windowTable.data();
    if (kind == 0) {
        std::fill(w, w + len, 0.5);
        windowKind = kind;
        return true;
    }
    if (kind < 1 || kind >= FFTwindowKinds) return false;
    const auto& a = FFTwindowCoefficients[size_t(kind)];
    const double corr = std::pow(10.0, FFTwinCorr_dB[size_t(kind)] / 20.0);
    for (size_t i = 0; i < len; ++i) {
        double sum = a[0];
        for (unsigned h = 1; h <= 4; ++h) {
            if (a[h] == 0) continue;
            double c, s;
            unitRoot(uint64_t(h) * i, len, c, s);
            sum += a[h] * c;
        }
        w[i] = corr * sum;
    }
    windowKind = kind;
    return true;
}

std::span<const double> FFTwindowTable() {
    return {windowTable.data(), windowTable.size()};
}

double FFTbetrag(double* values, double* values2, int32_t n, int32_t sf, int32_t mode,
                 int32_t /*win*/) {
    if (!isFFTLength(n) || n < 2 || !values || windowTable.size() != size_t(n)) return -1;
    const size_t len = size_t(n);
    const size_t half = len / 2;
    const unsigned m = log2Of(half);
    const fftdetail::KernelSet& k = fftdetail::activeKernels();
    imagBuffer.ensure(len + kImagOffset);
    double* zr = imagBuffer.data();
    double* zi = zr + half + kImagOffset;
    const double* w = windowTable.data();
    if (m >= 4) {
        const fftdetail::Tables t = tablesFor(m);
        k.gatherWindowed(values, w, zr, zi, m);
        k.transform(zr, zi, m, t);
    } else {
        for (size_t j = 0; j < half; ++j) {
            zr[j] = values[2 * j] * w[2 * j];
            zi[j] = values[2 * j + 1] * w[2 * j + 1];
        }
        smallDft(zr, zi, half);
    }
    const bool keepBins = values2 && (mode == 1 || mode == 2);
    const std::vector<double>& rt = realTwiddlesFor(m);
    const size_t count = rt.size() / 2;
    const double sum = k.realMagnitudes(zr, zi, m, rt.data(), rt.data() + count, 1.0 / double(len),
                                        values, keepBins);
    if (keepBins && mode == 1) {
        k.phases(zr, zi, values2, half);
    } else if (keepBins) {
        for (size_t b = 0; b < half; ++b)
            values2[b] = -1000.0 * phaseToDelay(double(b) * sf / double(len), zr[b], zi[b]);
    }
    return sum;
}

int32_t FFTbetragCut(double* values, double* values2, int32_t n, int32_t sf, int32_t mode,
                     int32_t win, int32_t pad) {
    if (FFTbetrag(values, values2, n, sf, mode, win) < 0) return -1;
    const int64_t len = n;
    const int64_t data = len - std::clamp<int64_t>(pad, 0, len);
    // First bin with k / n >= 1 / data, i.e. k * data >= n; no data at all keeps nothing.
    const int64_t first = data == 0 ? len / 2 : std::min((len + data - 1) / data, len / 2);
    for (int64_t b = 0; b < first; ++b) {
        values[b] = 0;
        if (values2) values2[b] = 0;
    }
    return int32_t(first);
}

const char* FFTwindowName(int32_t kind) {
    return kind >= 0 && kind < FFTwindowKinds ? kWindowNames[kind] : "unknown";
}

double binPhase(double re, double im) {
    double p = std::atan2(im, re);
    if (p <= -kTwoPi / 2)
        p = kTwoPi / 2; // -pi (a negative-zero imaginary part) is the same angle as pi
    return p + 0.0;     // no negative zero
}

double phaseToDelay(double f, double re, double im) {
    if (std::fabs(re) < 1e-27 && std::fabs(im) < 1e-27) return 0;
    return binPhase(re, im) / (kTwoPi * f);
}

} // namespace tonalyx
