#include "dsp/iir_filter.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>

namespace tonalyx {

namespace {

std::atomic<double> gSampleRate{48000.0};
std::atomic<int> gLimitSet{0};

constexpr IirLimits kStartUpLimits{1, 191999, -20, 15, 0.25, 32, -6, -0.01, 1, 20, 0.1, 1.9};
constexpr IirLimits kDesignWindowLimits{1e-9, 1e12, -40, 40, 0.1, 50, -12, -0.001, 1, 20, 0.1, 1.9};

// Design frequencies at or above Nyquist would fold the pre-warping tangent over; they are
// designed at this fraction of the rate instead (the user's value is kept).
constexpr double kMaxDesignFraction = 0.499;
// Far below the rate the poles crowd z = 1 closer than double precision can tell apart, and a
// section rounds to a pole on the unit circle; such corners are designed at this fraction.
constexpr double kMinDesignFraction = 1e-6;

constexpr double kPi = std::numbers::pi;

bool inRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
} // false for NaN

double pow10(double x) {
    return std::pow(10.0, x);
}

// x^e keeping the sign of x.
double power(double e, double x) {
    if (x > 0) return std::pow(x, e);
    if (x == 0) return 0;
    return -std::pow(-x, e);
}

double prewarp(double f, double fs) {
    return std::tan(kPi * f / fs) * fs / kPi;
}

struct Cx {
    double re, im;
};

// Square root used by the band transforms; either root serves, the caller uses both.
Cx csqrt(Cx z) {
    const double m = std::sqrt((std::hypot(z.re, z.im) + std::fabs(z.re)) / 2);
    if (m == 0) return {0, 0};
    if (z.re >= 0) return {m, z.im / (2 * m)};
    return {z.im / (2 * m), m};
}

// Roots of the reverse Bessel polynomials (unit group delay at DC), upper half plane and
// nearest the imaginary axis first, the real root of an odd order last. Refined in extended
// precision and rounded to double.
struct BesselRow {
    int pairs;
    double re[5], im[5];
    double real;
};
constexpr BesselRow kBessel[kBesselMaxOrder + 1] = {
    {0, {}, {}, 0},
    {0, {}, {}, -1.0},
    {1, {-1.5}, {0.8660254037844386}, 0},
    {1, {-1.8389073226869572}, {1.7543809597837217}, -2.3221853546260856},
    {2, {-2.1037893971796278, -2.8962106028203722}, {2.6574180418567526, 0.8672341289345038}, 0},
    {2,
     {-2.324674303181645, -3.3519563991535333},
     {3.5710229203379762, 1.7426614161831977},
     -3.6467385953296434},
    {3,
     {-2.5159322478108215, -3.7357083563258149, -4.2483593958633641},
     {4.4926729536539423, 2.6262723114471256, 0.86750967323136563},
     0},
    {3,
     {-2.6856768789432657, -4.0701391636381379, -4.7582905281546291},
     {5.4206941307167487, 3.5171740477097533, 1.7392860611305365},
     -4.9717868585279357},
    {4,
     {-2.8389839488976305, -4.3682892172024026, -5.2048407906368821, -5.5878860432630848},
     {6.3539112986048769, 4.4144425004715391, 2.6161751526425272, 0.86761444535278642},
     0},
    {4,
     {-2.9792607981800714, -4.6384398871803905, -5.604421819507782, -6.1293679042742726},
     {7.2914636883421817, 5.3172716754356513, 3.4981569178860932, 1.7378483834808629},
     -6.297019181714969},
    {5,
     {-3.1089162336490981, -4.8862195668589994, -5.967528328587786, -6.6152909654768708,
      -6.9220449054272466},
     {8.2326994590735882, 6.2249854824715669, 4.3849471889419318, 2.6115679208000895,
      0.86766519545122234},
     0},
};
// Factor that moves the delay-normalised poles to -3 dB at the corner (reciprocal of the
// -3 dB frequency of the delay-normalised filter).
constexpr double kBessel3dB[kBesselMaxOrder + 1] = {
    1.0,
    1.0,
    0.73440088706144113,
    0.56958235365471932,
    0.47305531898034353,
    0.41196160135291482,
    0.36990524039613837,
    0.33878527523440416,
    0.31450326416739027,
    0.29483799360483537,
    0.27847546754007935,
};

constexpr std::string_view kShortNames[kIirTypeCount] = {
    "Flat", "SL", "SH", "PK", "TP", "HP", "BP", "BS", "AP", "LDL", "LGL ", "LDH", "LGH", "ATP"};
constexpr std::string_view kCharTexts[kIirCharCount] = {
    "Butterworth, ",       "Bessel, ",
    "Bessel (3dB), ",      "Tschebyscheff, ",
    "crit. attenuation, ", "crit. attenuation (3dB), ",
    "free attenuation, "};

bool isBessel(int chr) {
    return chr == charBessel || chr == charBessel3dB;
}

void bilinear(const TACoeff& s, TDCoeff& d, double T) {
    if (s.a[2] == 0 && s.b[2] == 0) {
        const double L = T * s.b[0] + 2 * s.b[1];
        d.b[0] = (T * s.a[0] + 2 * s.a[1]) / L;
        d.b[1] = (T * s.a[0] - 2 * s.a[1]) / L;
        d.b[2] = 0;
        d.a[0] = -(T * s.b[0] - 2 * s.b[1]) / L;
        d.a[1] = 0;
        return;
    }
    const double T2 = T * T;
    const double L = T2 * s.b[0] + 2 * T * s.b[1] + 4 * s.b[2];
    d.b[0] = (T2 * s.a[0] + 2 * T * s.a[1] + 4 * s.a[2]) / L;
    d.b[1] = (2 * T2 * s.a[0] - 8 * s.a[2]) / L;
    d.b[2] = (T2 * s.a[0] - 2 * T * s.a[1] + 4 * s.a[2]) / L;
    d.a[0] = -(2 * T2 * s.b[0] - 8 * s.b[2]) / L;
    d.a[1] = -(T2 * s.b[0] - 2 * T * s.b[1] + 4 * s.b[2]) / L;
}

bool finiteSection(const TDCoeff& d) {
    return std::isfinite(d.b[0]) && std::isfinite(d.b[1]) && std::isfinite(d.b[2]) &&
           std::isfinite(d.a[0]) && std::isfinite(d.a[1]);
}

using cplx = std::complex<double>;

// Numerator and denominator of one section at z = e^(i w), as polynomials in 1/z. 1/z is
// written as c + d with c the nearer of 1 and -1 and d formed without cancellation, and the
// coefficient sums are taken first: a direct sum b0 + b1/z + b2/z^2 next to a zero at DC or at
// half the rate loses about 1e-16/w^2 of relative accuracy (a high-pass at 10 Hz).
void sectionPolys(const TDCoeff& c, double w, cplx& B, cplx& A) {
    const double s = std::sin(w / 2);
    const double co = std::cos(w / 2);
    const bool nearDc = std::fabs(co) >= std::fabs(s);
    const double sign = nearDc ? 1.0 : -1.0;
    const cplx d = nearDc ? cplx(-2 * s * s, -std::sin(w)) : cplx(2 * co * co, -std::sin(w));
    // p(c + d) = (p0 + p1 c + p2) + (p1 + 2 p2 c) d + p2 d^2 with c^2 = 1
    B = (c.b[0] + c.b[1] * sign + c.b[2]) + (c.b[1] + 2 * c.b[2] * sign) * d + c.b[2] * d * d;
    const double a1 = -c.a[0], a2 = -c.a[1];
    A = (1 + a1 * sign + a2) + (a1 + 2 * a2 * sign) * d + a2 * d * d;
}

// Group delay of one section in samples; at a zero of the numerator or the denominator on
// the unit circle the value is the mean of both sides.
double sectionGroupDelayAt(const TDCoeff& c, double w, bool& singular) {
    cplx B, A;
    sectionPolys(c, w, B, A);
    // w p'(w) for p(w) = p0 + p1 w + p2 w^2 at w = 1/z = sign + d, expanded the same way.
    const double s = std::sin(w / 2);
    const double co = std::cos(w / 2);
    const bool nearDc = std::fabs(co) >= std::fabs(s);
    const double sign = nearDc ? 1.0 : -1.0;
    const cplx d = nearDc ? cplx(-2 * s * s, -std::sin(w)) : cplx(2 * co * co, -std::sin(w));
    auto wdp = [&](double p1, double p2) {
        return (p1 * sign + 2 * p2) + (p1 + 4 * p2 * sign) * d + 2 * p2 * d * d;
    };
    const cplx dB = wdp(c.b[1], c.b[2]);
    const cplx dA = wdp(-c.a[0], -c.a[1]);
    const double scaleB = std::fabs(c.b[0]) + std::fabs(c.b[1]) + std::fabs(c.b[2]);
    const double scaleA = 1 + std::fabs(c.a[0]) + std::fabs(c.a[1]);
    singular = std::abs(B) <= 1e-13 * scaleB || std::abs(A) <= 1e-13 * scaleA;
    if (singular) return 0;
    return (dB / B).real() - (dA / A).real();
}

double sectionGroupDelay(const TDCoeff& c, double w) {
    bool singular = false;
    const double g = sectionGroupDelayAt(c, w, singular);
    if (!singular) return g;
    constexpr double kSide = 1e-6;
    bool s1 = false, s2 = false;
    const double lo = sectionGroupDelayAt(c, w - kSide, s1);
    const double hi = sectionGroupDelayAt(c, w + kSide, s2);
    return (lo + hi) / 2;
}

int32_t toFraction(double v) {
    const double scaled = v * 2147483648.0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return toInt32(scaled);
}

} // namespace

std::string_view iirTypeShortName(int typ) {
    return typ >= 0 && typ < kIirTypeCount ? kShortNames[typ] : std::string_view("?");
}
std::string_view iirCharText(int chr) {
    return chr >= 0 && chr < kIirCharCount ? kCharTexts[chr] : std::string_view("?");
}

void setIirLimitSet(IirLimitSet set) {
    gLimitSet.store(set == IirLimitSet::DesignWindow ? 1 : 0, std::memory_order_relaxed);
}
IirLimitSet iirLimitSet() {
    return gLimitSet.load(std::memory_order_relaxed) ? IirLimitSet::DesignWindow
                                                     : IirLimitSet::StartUp;
}
const IirLimits& iirLimits() {
    return gLimitSet.load(std::memory_order_relaxed) ? kDesignWindowLimits : kStartUpLimits;
}

void setFilterSampleRate(double fs) {
    if (std::isfinite(fs) && fs > 0) gSampleRate.store(fs, std::memory_order_relaxed);
}
double filterSampleRate() {
    return gSampleRate.load(std::memory_order_relaxed);
}

TIIRObj::TIIRObj() {
    ParamUpdate();
}

int TIIRObj::GetValidOrder(int typ, int grad, int chr) const {
    int g = std::clamp(grad, 1, 2 * kMaxBiquads);
    if ((g + 1) / 2 > maxSWbiquadsVg) g = 2 * maxSWbiquadsVg;
    if ((g + 1) / 2 > FHWbiquads) g = 2 * FHWbiquads;
    switch (typ) {
    case iirLeadLow:
    case iirLagLow:
    case iirLeadHigh:
    case iirLagHigh:
        return 1;
    case iirFlat:
    case iirPeak:
        return 2;
    case iirShelvingLow:
    case iirShelvingHigh:
    case iirAllpass:
        return std::min(g, 2);
    case iirLowpass:
    case iirHighpass:
    case iirAllpassFromLowpass:
        // The Bessel pole table ends at order 10.
        if (isBessel(chr)) g = std::min(g, kBesselMaxOrder);
        return g;
    case iirBandpass:
    case iirBandstop:
        if (g == 1) g = 2;
        if (g % 2) g -= 1;
        if (isBessel(chr)) g = std::min(g, kBesselMaxOrder);
        return g;
    default:
        return g;
    }
}

bool TIIRObj::SetParam(int typ, int grad, double freq, double gain, double q, double amax,
                       double att, int chr) {
    const IirLimits& lim = iirLimits();
    bool ok = true;
    if (typ < 0 || typ >= kIirTypeCount) typ = iirFlat, ok = false;
    if (chr < 0 || chr >= kIirCharCount) chr = charButterworth, ok = false;
    if (grad < 1 || grad > 2 * kMaxBiquads) {
        grad = GetValidOrder(typ, 2, chr);
        ok = false;
    } else {
        const int valid = GetValidOrder(typ, grad, chr);
        if (valid != grad) ok = false;
        grad = valid;
    }
    auto take = [&ok](double v, double lo, double hi, double repl) {
        if (inRange(v, lo, hi)) return v;
        ok = false;
        return repl;
    };
    Ftyp = static_cast<uint8_t>(typ);
    FGrad = static_cast<uint8_t>(grad);
    FFilterChar = static_cast<uint8_t>(chr);
    Ffreq = take(freq, lim.freqMin, lim.freqMax, kIirFreqReplacement);
    Fgain = take(gain, lim.gainMin, lim.gainMax, kIirGainReplacement);
    Fq = take(q, lim.qMin, lim.qMax, kIirQReplacement);
    Famax = take(amax, lim.amaxMin, lim.amaxMax, kIirAmaxReplacement);
    FAtt = take(att, lim.attMin, lim.attMax, kIirAttReplacement);
    ParamUpdate();
    return ok;
}

bool TIIRObj::setTyp(int typ) {
    if (typ < 0 || typ >= kIirTypeCount) return false;
    Ftyp = static_cast<uint8_t>(typ);
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    ParamUpdate();
    return true;
}

bool TIIRObj::setGrad(int grad) {
    if (grad < 1 || grad > 2 * kMaxBiquads) return false;
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, grad, FFilterChar));
    ParamUpdate();
    return true;
}

bool TIIRObj::setFilterChar(int chr) {
    if (chr < 0 || chr >= kIirCharCount) return false;
    FFilterChar = static_cast<uint8_t>(chr);
    // A switch to Bessel must not leave an order beyond the pole table.
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    ParamUpdate();
    return true;
}

#define TONALYX_IIR_REAL_WRITER(name, field, lo, hi)                                               \
    bool TIIRObj::name(double v) {                                                                 \
        const IirLimits& lim = iirLimits();                                                        \
        if (!inRange(v, lim.lo, lim.hi)) return false;                                             \
        field = v;                                                                                 \
        ParamUpdate();                                                                             \
        return true;                                                                               \
    }
TONALYX_IIR_REAL_WRITER(setFreq, Ffreq, freqMin, freqMax)
TONALYX_IIR_REAL_WRITER(setGain, Fgain, gainMin, gainMax)
TONALYX_IIR_REAL_WRITER(setQ, Fq, qMin, qMax)
TONALYX_IIR_REAL_WRITER(setRatio, FRatio, ratioMin, ratioMax)
TONALYX_IIR_REAL_WRITER(setAmax, Famax, amaxMin, amaxMax)
TONALYX_IIR_REAL_WRITER(setAtt, FAtt, attMin, attMax)
#undef TONALYX_IIR_REAL_WRITER

void TIIRObj::setBypassed(bool b) {
    FBypassed = b;
    ParamUpdate();
}

bool TIIRObj::setHWBiquads(int n) {
    if (n < 1 || n > kMaxBiquads) return false;
    FHWbiquads = static_cast<uint8_t>(n);
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    ParamUpdate();
    return true;
}

void TIIRObj::CopyFrom(const TIIRObj& s) {
    Ftyp = s.Ftyp;
    Ffreq = s.Ffreq;
    Fgain = s.Fgain;
    Fq = s.Fq;
    FGrad = s.FGrad;
    Famax = s.Famax;
    FAtt = s.FAtt;
    FFilterChar = s.FFilterChar;
    FBiquads = s.FBiquads;
    FHWbiquads = s.FHWbiquads;
    maxSWbiquadsVg = s.maxSWbiquadsVg;
    FBypassed = s.FBypassed;
    FRatio = s.FRatio;
}

void TIIRObj::ParamUpdate() {
    design(filterSampleRate());
}

void TIIRObj::ParamUpdateAt(double fs) {
    if (std::isfinite(fs) && fs > 0) design(fs);
}

void TIIRObj::ensureRate() {
    const double fs = filterSampleRate();
    if (fs != FRate) design(fs);
}

void TIIRObj::computePoles() {
    const int n = FNtp;
    for (auto& p : Fpol)
        p = TComplex{};
    double u = 1; // product of the pole magnitudes (squared for pairs)
    switch (FFilterChar) {
    case charButterworth:
    default:
        for (int i = 0; i < n; ++i) {
            const double th = (2 * i + 1) * kPi / (2 * n);
            Fpol[i].Re = -std::sin(th);
            Fpol[i].Im = std::cos(th);
        }
        if (n % 2) Fpol[n / 2] = TComplex{-1, 0, 0, 0};
        FA0split = 1;
        return;
    case charChebyshev: {
        const double eps = std::sqrt(pow10(std::fabs(Famax) / 10) - 1);
        const double g = std::log(std::sqrt(1 / (eps * eps) + 1) + 1 / eps);
        const double o = std::exp(g / n);
        for (int i = 0; i < n; ++i) {
            const double th = (2 * i + 1) * kPi / (2 * n);
            Fpol[i].Re = -0.5 * std::sin(th) * (o - 1 / o);
            Fpol[i].Im = 0.5 * std::cos(th) * (o + 1 / o);
        }
        if (n % 2) Fpol[n / 2].Im = 0;
        for (int i = 0; i < n / 2; ++i)
            u *= Fpol[i].Re * Fpol[i].Re + Fpol[i].Im * Fpol[i].Im;
        const double B = (n % 2) ? -u * Fpol[n / 2].Re : u / std::sqrt(eps * eps + 1);
        FA0split = power(1.0 / FBiquads, B);
        return;
    }
    case charBessel:
    case charBessel3dB: {
        const int m = std::clamp(n, 1, kBesselMaxOrder);
        const BesselRow& row = kBessel[m];
        const double k = FFilterChar == charBessel3dB ? kBessel3dB[m] : 1.0;
        for (int i = 0; i < row.pairs; ++i) {
            Fpol[i].Re = row.re[i] * k;
            Fpol[i].Im = row.im[i] * k;
            u *= Fpol[i].Re * Fpol[i].Re + Fpol[i].Im * Fpol[i].Im;
        }
        if (m % 2) {
            Fpol[m / 2] = TComplex{row.real * k, 0, 0, 0};
            u *= -Fpol[m / 2].Re;
        }
        FA0split = power(1.0 / FBiquads, u);
        return;
    }
    case charCritical:
        for (int i = 0; i < n; ++i)
            Fpol[i] = TComplex{-1, 0, 0, 0};
        FA0split = 1;
        return;
    case charCritical3dB: {
        const double r = -1 / std::sqrt(std::pow(2.0, 1.0 / n) - 1);
        for (int i = 0; i < n; ++i)
            Fpol[i] = TComplex{r, 0, 0, 0};
        for (int i = 0; i < n / 2; ++i)
            u *= r * r;
        if (n % 2) u *= -r;
        FA0split = power(1.0 / FBiquads, u);
        return;
    }
    case charFreeDamping: {
        double c = (n % 2) ? FAtt / std::sqrt(2.0) : FAtt;
        if (n > 3) c = power(1.0 / (n / 2), c);
        for (int i = 0; i < n / 2; ++i) {
            Fpol[i].Re = -c / 2;
            Fpol[i].Im = std::sqrt(std::fabs(c * c / 4 - 1));
        }
        if (n % 2) Fpol[n / 2] = TComplex{-1, 0, 0, 0};
        FA0split = 1;
        return;
    }
    }
}

void TIIRObj::lowHighSections(double W, double A) {
    const int n = FNtp;
    const int pairs = n / 2;
    for (int i = 0; i < pairs; ++i) {
        const double re = Fpol[i].Re, im = Fpol[i].Im;
        const double m2 = re * re + im * im;
        TACoeff& s = BIQ[i];
        if (Ftyp == iirHighpass) {
            s.a[0] = 0, s.a[1] = 0, s.a[2] = A;
            s.b[0] = W * W, s.b[1] = -2 * re * W, s.b[2] = m2;
        } else {
            s.a[0] = A * W * W, s.a[1] = 0, s.a[2] = 0;
            s.b[0] = m2 * W * W, s.b[1] = -2 * re * W, s.b[2] = 1;
        }
    }
    if (n % 2) {
        const double r = Fpol[pairs].Re;
        TACoeff& s = BIQ[pairs];
        if (Ftyp == iirHighpass) {
            s.a[0] = 0, s.a[1] = A, s.a[2] = 0;
            s.b[0] = W, s.b[1] = -r, s.b[2] = 0;
        } else {
            s.a[0] = A * W, s.a[1] = 0, s.a[2] = 0;
            s.b[0] = -r * W, s.b[1] = 1, s.b[2] = 0;
        }
    }
    if (Ftyp == iirAllpassFromLowpass) {
        // Each section becomes D(-s)/D(s) of its low-pass denominator.
        for (int i = 0; i < (n + 1) / 2; ++i) {
            TACoeff& s = BIQ[i];
            const double d = s.a[0];
            for (double& v : s.b)
                v /= d;
            s.a[0] = s.b[0], s.a[1] = -s.b[1], s.a[2] = s.b[2];
        }
    }
}

void TIIRObj::bandSections(double W, double B, double A) {
    const int n = FNtp;
    const int pairs = n / 2;
    int sec = 0;
    auto pairSection = [&](double qre, double qim, const double num[3]) {
        TACoeff& s = BIQ[sec++];
        s.a[0] = num[0], s.a[1] = num[1], s.a[2] = num[2];
        s.b[0] = qre * qre + qim * qim, s.b[1] = -2 * qre, s.b[2] = 1;
    };
    for (int i = 0; i < pairs; ++i) {
        const double re = Fpol[i].Re, im = Fpol[i].Im;
        if (Ftyp == iirBandpass) {
            const double c = re * B / 2, e = im * B / 2;
            const Cx fg = csqrt({c * c - e * e - W * W, 2 * c * e});
            const double num[3] = {0, A * B, 0};
            pairSection(c + fg.re, e + fg.im, num);
            pairSection(c - fg.re, e - fg.im, num);
        } else {
            const double d = re * re + im * im;
            const double bp = re * B / d, cp = im * B / d;
            const Cx fg = csqrt({bp * bp - cp * cp - 4 * W * W, 2 * bp * cp});
            const double sd = std::sqrt(d);
            const double num[3] = {A * W * W / sd, 0, A / sd};
            pairSection((bp + fg.re) / 2, (cp + fg.im) / 2, num);
            pairSection((bp - fg.re) / 2, (cp - fg.im) / 2, num);
        }
    }
    if (n % 2) {
        const double r = Fpol[pairs].Re;
        TACoeff& s = BIQ[sec];
        if (Ftyp == iirBandpass) {
            s.a[0] = 0, s.a[1] = B * A, s.a[2] = 0;
            s.b[0] = W * W, s.b[1] = -r * B, s.b[2] = 1;
        } else {
            s.a[0] = A * W * W, s.a[1] = 0, s.a[2] = A;
            s.b[0] = -r * W * W, s.b[1] = B, s.b[2] = -r;
        }
    }
}

void TIIRObj::design(double fs) {
    FRate = fs;
    if (Ftyp >= kIirTypeCount) Ftyp = iirFlat;
    if (FFilterChar >= kIirCharCount) FFilterChar = charButterworth;
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    FBiquads = static_cast<uint8_t>((FGrad + 1) / 2);

    const double T = 1 / fs;
    const double fmax = kMaxDesignFraction * fs;
    const double fmin = kMinDesignFraction * fs;
    const double f = std::clamp(Ffreq, fmin, fmax);
    FWtr = 2 * kPi * prewarp(f, fs);
    {
        const double half = f / (2 * Fq);
        const double e = std::sqrt(half * half + f * f);
        const double F = prewarp(f, fs);
        const double FL = prewarp(e - half, fs);
        FGtr = (F * F / FL - FL) / F;
    }

    for (auto& s : BIQ)
        s = TACoeff{};
    FNtp = 0;
    const double W = FWtr;
    switch (Ftyp) {
    case iirLowpass:
    case iirHighpass:
    case iirAllpassFromLowpass:
        FNtp = FGrad;
        computePoles();
        lowHighSections(W, FA0split);
        break;
    case iirBandpass:
    case iirBandstop:
        FNtp = FGrad / 2;
        computePoles();
        bandSections(W, FGtr * W, FA0split);
        break;
    default: {
        TACoeff& s = BIQ[0];
        const double G = pow10(std::fabs(Fgain) / 20);
        const double Gs = pow10(std::fabs(Fgain) / 20 / std::sqrt(2.0));
        const double Wr = 2 * kPi * prewarp(std::clamp(FRatio * Ffreq, fmin, fmax), fs);
        auto set = [&s](double a0, double a1, double a2, double b0, double b1, double b2) {
            s.a[0] = a0, s.a[1] = a1, s.a[2] = a2;
            s.b[0] = b0, s.b[1] = b1, s.b[2] = b2;
        };
        const bool boost = Fgain >= 0;
        switch (Ftyp) {
        case iirShelvingLow:
            if (FGrad == 1) {
                if (boost)
                    set(G * W, 1, 0, W, 1, 0);
                else
                    set(W, 1, 0, G * W, 1, 0);
            } else if (boost) {
                set(G * W * W, 2 * std::sqrt(G) * W, 1, W * W, (G + 1) * W / Gs, 1);
            } else {
                set(W * W, (G + 1) * W / Gs, 1, G * W * W, 2 * std::sqrt(G) * W, 1);
            }
            break;
        case iirShelvingHigh:
            if (FGrad == 1) {
                if (boost)
                    set(W, G, 0, W, 1, 0);
                else
                    set(W, 1, 0, W, G, 0);
            } else if (boost) {
                set(W * W, 2 * std::sqrt(G) * W, G, W * W, (G + 1) * W / Gs, 1);
            } else {
                set(W * W, (G + 1) * W / Gs, 1, W * W, 2 * std::sqrt(G) * W, G);
            }
            break;
        case iirPeak: {
            const double c =
                Fgain != 0 ? std::sqrt((Gs * Gs - 1) / (G * G - Gs * Gs)) : std::sqrt(2.0);
            if (Fgain > 0)
                set(W * W, G * c * FGtr * W, 1, W * W, c * FGtr * W, 1);
            else
                set(W * W, c * FGtr * W, 1, W * W, G * c * FGtr * W, 1);
            break;
        }
        case iirAllpass:
            if (FGrad == 1)
                set(W, -1, 0, W, 1, 0);
            else
                set(W * W, -2 * W, 1, W * W, 2 * W, 1);
            break;
        case iirLeadLow:
            set(Wr, 1, 0, W, 1, 0);
            break;
        case iirLagLow:
            set(W, 1, 0, Wr, 1, 0);
            break;
        case iirLeadHigh:
            set(1, 1 / W, 0, 1, 1 / Wr, 0);
            break;
        case iirLagHigh:
            set(1, 1 / Wr, 0, 1, 1 / W, 0);
            break;
        default: // flat
            break;
        }
        break;
    }
    }

    const bool identity = FBypassed || Ftyp == iirFlat;
    bool warned = false;
    for (int i = 0; i < kMaxBiquads; ++i) {
        TACoeff& s = BIQ[i];
        TDCoeff& d = IIR[i];
        if (i >= FBiquads || identity) {
            if (identity) s = TACoeff{};
            d = TDCoeff{};
            continue;
        }
        if (!warned && s.b[1] == 0 && s.b[2] == 0 && s.b[0] != 0) {
            warned = true;
            notifier().warning("analoge function without pole !", "Warning");
        }
        // Equal numerator and denominator (a peak at 0 dB, a lead/lag with ratio 1): an exact
        // identity rather than one that is only nearly so after rounding.
        if (s.a[0] == s.b[0] && s.a[1] == s.b[1] && s.a[2] == s.b[2]) {
            d = TDCoeff{};
            continue;
        }
        bilinear(s, d, T);
        // A degenerate analog section must not put NaN or infinity into the signal path.
        if (!finiteSection(d)) d = TDCoeff{};
    }
}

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

void TIIRObj::ClearData() {
    FData.fill(0);
}

double TIIRObj::Hz(double frequenz, TSubject subject) {
    ensureRate();
    const double w = 2 * kPi * frequenz / FRate;
    switch (subject) {
    case Betrag: {
        double m = 1;
        for (int k = 0; k < FBiquads; ++k) {
            cplx B, A;
            sectionPolys(IIR[k], w, B, A);
            m *= std::abs(B) / std::abs(A);
        }
        return m;
    }
    case Phase:
    case Phlaufzeit: {
        // Each section's phase is taken as the principal value of N/D: near-continuous for
        // the cascades designed here, and free of the quadrant gaps of a per-factor phase.
        if (subject == Phlaufzeit && frequenz == 0) return Hz(0, Gruppe);
        double ph = 0;
        for (int k = 0; k < FBiquads; ++k) {
            cplx B, A;
            sectionPolys(IIR[k], w, B, A);
            const cplx q = B * std::conj(A);
            if (q != cplx(0, 0)) ph += std::atan2(q.imag(), q.real());
        }
        return subject == Phase ? ph : -ph / (2 * kPi * frequenz);
    }
    case Gruppe: {
        double g = 0;
        for (int k = 0; k < FBiquads; ++k)
            g += sectionGroupDelay(IIR[k], w);
        return g / FRate;
    }
    case Realteil:
        return Hz_Complex(frequenz).Re;
    case ImaginaerTeil:
        return Hz_Complex(frequenz).Im;
    default:
        return 0;
    }
}

TComplex TIIRObj::Hz_Complex(double frequenz) {
    ensureRate();
    const double w = 2 * kPi * frequenz / FRate;
    cplx h(1, 0);
    for (int k = 0; k < FBiquads; ++k) {
        cplx B, A;
        sectionPolys(IIR[k], w, B, A);
        h *= B / A;
    }
    TComplex out;
    out.Re = h.real();
    out.Im = h.imag();
    out.Be = std::abs(h);
    out.Ph = std::atan2(h.imag(), h.real());
    return out;
}

std::string TIIRObj::GetParameterStr() const {
    std::string s(iirTypeShortName(Ftyp));
    if (Ftyp != iirFlat) {
        s += ", n=" + std::to_string(FGrad) + ", f=";
        s += formatReal(Ffreq == std::floor(Ffreq) ? "%5.0f" : "%6.3f", Ffreq);
        s += "Hz, ";
        if (Ftyp >= iirShelvingLow && Ftyp <= iirPeak)
            s += "gain=" + formatReal("%6.2f", Fgain) + " dB, ";
        if (Ftyp == iirPeak || Ftyp == iirBandpass || Ftyp == iirBandstop)
            s += "q=" + formatReal("%6.3f", Fq) + ", ";
        const bool hasChar =
            (Ftyp >= iirLowpass && Ftyp <= iirBandstop) || Ftyp == iirAllpassFromLowpass;
        if (hasChar) {
            s += iirCharText(FFilterChar);
            if (FFilterChar == charChebyshev) s += "ripple=" + formatReal("%7.4f", Famax) + " dB, ";
        }
        if (Ftyp >= iirLeadLow && Ftyp <= iirLagHigh) s += "ratio=" + formatReal("%6.3f", FRatio);
        const bool showAtt = FFilterChar == charFreeDamping &&
                             (((Ftyp == iirLowpass || Ftyp == iirHighpass) && FGrad > 1) ||
                              ((Ftyp == iirBandpass || Ftyp == iirBandstop) && FGrad > 3));
        if (showAtt) s += "att.=" + formatReal("%6.3f", FAtt);
    }
    if (s.size() >= 2 && s[s.size() - 2] == ',') s.erase(s.size() - 2, 1);
    return s;
}

std::vector<float> TIIRObj::GetCoeff_Single() const {
    std::vector<float> out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[0], c.b[1], c.b[2], c.a[0], c.a[1]})
            out.push_back(static_cast<float>(v));
    }
    return out;
}

double TIIRObj::GetCoeff_4_Single(std::vector<float>& out) const {
    out.clear();
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.a[0], c.a[1], c.b[1] / c.b[0], c.b[2] / c.b[0]})
            out.push_back(static_cast<float>(v));
    }
    return GetCoeff_4_Scaler();
}

double TIIRObj::GetCoeff_4_Scaler() const {
    double p = 1;
    for (int k = 0; k < FBiquads; ++k)
        p *= IIR[k].b[0];
    return p;
}

bool TIIRObj::TestCoeff_32(double norm) const {
    if (!(norm > 0) || !std::isfinite(norm)) return false;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[0], c.b[1], c.b[2], c.a[0], c.a[1]})
            if (!(std::fabs(v) <= norm)) return false;
    }
    return true;
}

std::vector<int32_t> TIIRObj::GetCoeff_32(double norm) const {
    std::vector<int32_t> out;
    if (!TestCoeff_32(norm)) return out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[1], c.b[0], c.b[2], c.a[0], c.a[1]})
            out.push_back(toFraction(v / norm));
    }
    return out;
}

std::vector<int32_t> TIIRObj::GetCoeff_32_i(double norm) const {
    std::vector<int32_t> out;
    if (!TestCoeff_32(norm)) return out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.a[0], c.b[0], c.a[1], c.b[1], c.b[2]})
            out.push_back(toFraction(v / norm));
    }
    return out;
}

void TIIRObj::SaveToIniMem(IniDocument& ini, std::string_view section, std::string_view id) const {
    const std::string sec = std::string(section) + "_" + std::string(id);
    ini.writeBool(sec, "Bypassed", FBypassed);
    ini.writeInteger(sec, "Typ", Ftyp);
    ini.writeReal(sec, "Freq", Ffreq);
    ini.writeReal(sec, "Gain", Fgain);
    ini.writeReal(sec, "Att", FAtt);
    ini.writeReal(sec, "Ratio", FRatio);
    ini.writeReal(sec, "Amax", Famax);
    ini.writeInteger(sec, "Grad", FGrad);
    ini.writeReal(sec, "Q", Fq);
    ini.writeInteger(sec, "Char", FFilterChar);
}

void TIIRObj::LoadFromIniMem(const IniDocument& ini, std::string_view section,
                             std::string_view id) {
    const std::string sec = std::string(section) + "_" + std::string(id);
    const IirLimits& lim = iirLimits();
    // Reals are read with "." or "," as decimal separator, whatever wrote them.
    auto real = [&](std::string_view key, double missing, double lo, double hi, double repl) {
        const double v = ini.readReal(sec, key, missing);
        return inRange(v, lo, hi) ? v : repl;
    };
    Fgain = real("Gain", 0, lim.gainMin, lim.gainMax, kIirGainReplacement);
    Fq = real("Q", kIirQReplacement, lim.qMin, lim.qMax, kIirQReplacement);
    FRatio = real("Ratio", kIirRatioReplacement, lim.ratioMin, lim.ratioMax, kIirRatioReplacement);
    Famax = real("Amax", kIirAmaxReplacement, lim.amaxMin, lim.amaxMax, kIirAmaxReplacement);
    FAtt = real("Att", kIirAttReplacement, lim.attMin, lim.attMax, kIirAttReplacement);
    int grad = ini.readInteger(sec, "Grad", 2);
    if (grad < 1 || grad > 2 * kMaxBiquads) grad = 2;
    Ffreq = real("Freq", 5555, lim.freqMin, lim.freqMax, kIirFreqReplacement);
    int typ = ini.readInteger(sec, "Typ", 0);
    if (typ < 0 || typ >= kIirTypeCount) typ = 0;
    int chr = ini.readInteger(sec, "Char", 0);
    if (chr < 0 || chr >= kIirCharCount) chr = 0;
    FBypassed = ini.readBool(sec, "ByPassed", false);
    Ftyp = static_cast<uint8_t>(typ);
    FFilterChar = static_cast<uint8_t>(chr);
    FGrad = static_cast<uint8_t>(GetValidOrder(typ, grad, chr));
    ParamUpdate();
}

bool TIIRObj::SaveToIni(const std::filesystem::path& file, std::string_view section,
                        std::string_view id) const {
    auto doc = IniDocument::open(file);
    SaveToIniMem(*doc, section, id);
    return doc->updateFile();
}

void TIIRObj::LoadFromIni(const std::filesystem::path& file, std::string_view section,
                          std::string_view id) {
    auto doc = IniDocument::open(file);
    LoadFromIniMem(*doc, section, id);
}

} // namespace tonalyx
