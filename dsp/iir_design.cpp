/*
 * Turns a TIIRObj's parameters into digital biquad coefficients. design first brings type,
 * character, order and corner frequency into range, then pre-warps the corner and the bandwidth.
 * It fills the analog sections BIQ either from normalised poles (computePoles, then
 * lowHighSections or bandSections) or directly for shelving, peak, all-pass and lead/lag types.
 * computePoles needs FNtp set first; it fills Fpol and FA0split, which the section builders then
 * read. Each active section is mapped into IIR by the bilinear transform, and unused, identity or
 * non-finite sections become TDCoeff{}.
 */
#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

#include "platform/notifier.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

using iir_detail::cplx;
using iir_detail::kPi;

namespace {

// Design frequencies at or above Nyquist would fold the pre-warping tangent over; they are
// designed at this fraction of the rate instead (the user's value is kept).
constexpr double kMaxDesignFraction = 0.499;
// Far below the rate the poles crowd z = 1 closer than double precision can tell apart, and a
// section rounds to a pole on the unit circle; such corners are designed at this fraction.
constexpr double kMinDesignFraction = 1e-6;

double pow10(double x) {
    return std::pow(10.0, x);
}

// x^e keeping the sign of x.
double power(double e, double x) {
    // For example, power(0.5, -4) gives -2.
    if (x > 0) return std::pow(x, e);
    if (x == 0) return 0;
    return -std::pow(-x, e);
}

// Returns the analog frequency that the bilinear transform maps onto f. For example, f = fs/4
// gives fs/pi, about 0.318 fs.
double prewarp(double f, double fs) {
    return std::tan(kPi * f / fs) * fs / kPi;
}

// Square root used by the band transforms; either root serves, the caller uses both. The root
// is chosen as it always was (not std::sqrt's principal one), so sections keep their order.
cplx anyRoot(cplx z) {
    // m is the size of the root's larger component, sqrt((|z| + |Re z|) / 2); the other component
    // follows from Im z = 2 re im. For example, z = -4 gives m = 2 and root 2i.
    const double m = std::sqrt((std::hypot(z.real(), z.imag()) + std::fabs(z.real())) / 2);
    if (m == 0) return {0, 0};
    if (z.real() >= 0) return {m, z.imag() / (2 * m)};
    return {z.imag() / (2 * m), m};
}

// Roots of the reverse Bessel polynomials (unit group delay at DC), upper half plane and
// nearest the imaginary axis first, the real root of an odd order last. Refined in extended

struct BesselRow {
    // pairs counts the conjugate pairs stored by their upper root; real is the real root, or 0 for
    // an even order.
    int pairs;
    double re[5], im[5];
    double real;
};
// Rows are indexed by order; row 0 is unused, and order 1 is only the real root -1.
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

// a and b hold numerator and denominator in ascending powers of s. The code substitutes s =
// (2/T)(1 - z^-1)/(1 + z^-1), divides by the z^0 denominator term L and stores the feedback terms
// negated. The first-order branch is needed because the second-order formulas with a2 = b2 = 0
// leave a common factor (1 + z^-1), a pole and zero at z = -1.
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

} // namespace

// Poles are normalised to a corner of 1 rad/s, upper half plane first. u collects the product of
// pole magnitudes, and FA0split takes its FBiquads-th root so the overall gain is spread evenly
// over the sections.
void TIIRObj::computePoles() {
    const int n = FNtp;
    Fpol.fill(cplx{});
    double u = 1; // product of the pole magnitudes (squared for pairs)
    switch (FFilterChar) {
    case charButterworth:
    default:
        for (int i = 0; i < n; ++i) {
            // For example, n = 2 gives th = pi/4 and a pole at (-0.707, 0.707). For odd n the
            // middle angle is pi/2, and the next line makes that pole exactly -1 instead of
            // carrying cos(pi/2), about 6e-17.
            const double th = (2 * i + 1) * kPi / (2 * n);
            Fpol[i] = {-std::sin(th), std::cos(th)};
        }
        if (n % 2) Fpol[n / 2] = cplx{-1, 0};
        FA0split = 1;
        return;
    case charChebyshev: {
        // eps comes from the ripple Famax in dB; for example, 1 dB gives eps of about 0.509. g is
        // asinh(1/eps), and 0.5(o - 1/o) and 0.5(o + 1/o) are sinh and cosh of g/n, which place
        // the poles on an ellipse.
        const double eps = std::sqrt(pow10(std::fabs(Famax) / 10) - 1);
        const double g = std::log(std::sqrt(1 / (eps * eps) + 1) + 1 / eps);
        const double o = std::exp(g / n);
        for (int i = 0; i < n; ++i) {
            const double th = (2 * i + 1) * kPi / (2 * n);
            Fpol[i] = {-0.5 * std::sin(th) * (o - 1 / o), 0.5 * std::cos(th) * (o + 1 / o)};
        }
        if (n % 2) Fpol[n / 2].imag(0);
        for (int i = 0; i < n / 2; ++i)
            u *= Fpol[i].real() * Fpol[i].real() + Fpol[i].imag() * Fpol[i].imag();
        // An even order has a DC gain of 1/sqrt(1 + eps^2), the ripple valley, hence the division;
        // an odd order has a DC gain of 1, so B is u times the magnitude of the real pole.
        const double B = (n % 2) ? -u * Fpol[n / 2].real() : u / std::sqrt(eps * eps + 1);
        FA0split = power(1.0 / FBiquads, B);
        return;
    }
    case charBessel:
    case charBessel3dB: {
        // Orders beyond the table use its last row.
        const int m = std::clamp(n, 1, kBesselMaxOrder);
        const BesselRow& row = kBessel[m];
        // charBessel3dB scales the poles so the corner is the -3 dB point; charBessel keeps the
        // unit-delay normalisation.
        const double k = FFilterChar == charBessel3dB ? kBessel3dB[m] : 1.0;
        for (int i = 0; i < row.pairs; ++i) {
            Fpol[i] = {row.re[i] * k, row.im[i] * k};
            u *= Fpol[i].real() * Fpol[i].real() + Fpol[i].imag() * Fpol[i].imag();
        }
        if (m % 2) {
            Fpol[m / 2] = cplx{row.real * k, 0};
            u *= -Fpol[m / 2].real();
        }
        FA0split = power(1.0 / FBiquads, u);
        return;
    }
    case charCritical:
        for (int i = 0; i < n; ++i)
            Fpol[i] = cplx{-1, 0};
        FA0split = 1;
        return;
    case charCritical3dB: {
        // With n equal real poles at r, |H(j1)| = 1/sqrt(2) needs 1/r^2 = 2^(1/n) - 1. For
        // example, n = 2 gives r of about -1.554.
        const double r = -1 / std::sqrt(std::pow(2.0, 1.0 / n) - 1);
        for (int i = 0; i < n; ++i)
            Fpol[i] = cplx{r, 0};
        for (int i = 0; i < n / 2; ++i)
            u *= r * r;
        if (n % 2) u *= -r;
        FA0split = power(1.0 / FBiquads, u);
        return;
    }
    case charFreeDamping: {
        // c sets each pair to -c/2 ± i sqrt(|c^2/4 - 1|). An odd order divides it by sqrt(2), and
        // from order 4 on each pair uses the (n/2)-th root of c.
        double c = (n % 2) ? FAtt / std::sqrt(2.0) : FAtt;
        if (n > 3) c = power(1.0 / (n / 2), c);
        for (int i = 0; i < n / 2; ++i) {
            Fpol[i] = {-c / 2, std::sqrt(std::fabs(c * c / 4 - 1))};
        }
        if (n % 2) Fpol[n / 2] = cplx{-1, 0};
        FA0split = 1;
        return;
    }
    }
}

// Low-pass pair: A W^2 / (s^2 - 2 re W s + |p|^2 W^2). High-pass is the same with s replaced by
// W/s, giving A s^2 / (W^2 - 2 re W s + |p|^2 s^2). The odd real pole follows the same pattern in
// first order.
void TIIRObj::lowHighSections(double W, double A) {
    const int n = FNtp;
    const int pairs = n / 2;
    for (int i = 0; i < pairs; ++i) {
        const double re = Fpol[i].real(), im = Fpol[i].imag();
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
        const double r = Fpol[pairs].real();
        TACoeff& s = BIQ[pairs];
        if (Ftyp == iirHighpass) {
            s.a[0] = 0, s.a[1] = A, s.a[2] = 0;
            s.b[0] = W, s.b[1] = -r, s.b[2] = 0;
        } else {
            s.a[0] = A * W, s.a[1] = 0, s.a[2] = 0;
            s.b[0] = -r * W, s.b[1] = 1, s.b[2] = 0;
        }
    }
    // A zero A would make d zero here; the finiteness check in design then clears the section.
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

// Band-pass maps s to (s^2 + W^2)/(B s), so each prototype pole p yields the roots of s^2 - pB s +
// W^2, pB/2 ± sqrt((pB/2)^2 - W^2). Band-stop maps s to B s/(s^2 + W^2), giving (B/p ±
// sqrt((B/p)^2 - 4W^2))/2 with numerator zeros at ±jW. Each root and its conjugate form one
// section, so a pair of prototype poles gives two sections.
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
        const double re = Fpol[i].real(), im = Fpol[i].imag();
        if (Ftyp == iirBandpass) {
            const double c = re * B / 2, e = im * B / 2;
            // Both signs of the root are used, so which root anyRoot picks changes only the order
            // of the two sections.
            const cplx fg = anyRoot({c * c - e * e - W * W, 2 * c * e});
            const double num[3] = {0, A * B, 0};
            pairSection(c + fg.real(), e + fg.imag(), num);
            pairSection(c - fg.real(), e - fg.imag(), num);
        } else {
            const double d = re * re + im * im;
            const double bp = re * B / d, cp = im * B / d;
            const cplx fg = anyRoot({bp * bp - cp * cp - 4 * W * W, 2 * bp * cp});
            const double sd = std::sqrt(d);
            const double num[3] = {A * W * W / sd, 0, A / sd};
            pairSection((bp + fg.real()) / 2, (cp + fg.imag()) / 2, num);
            pairSection((bp - fg.real()) / 2, (cp - fg.imag()) / 2, num);
        }
    }
    // A real prototype pole r gives one second-order section: B A s / (s^2 - r B s + W^2) for
    // band-pass, and A(s^2 + W^2) / (-r s^2 + B s - r W^2) for band-stop.
    if (n % 2) {
        const double r = Fpol[pairs].real();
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

// Every step reads and writes member state. FGrad, FBiquads, FWtr, FGtr, BIQ and IIR are all
// overwritten, so repeated calls with the same parameters give the same sections.
void TIIRObj::design(double fs) {
    FRate = fs;
    // Out-of-range enumerations fall back to flat and Butterworth.
    if (Ftyp >= kIirTypeCount) Ftyp = iirFlat;
    if (FFilterChar >= kIirCharCount) FFilterChar = charButterworth;
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    // One section per two orders, rounded up: order 5 gives 3.
    FBiquads = static_cast<uint8_t>((FGrad + 1) / 2);

    const double T = 1 / fs;
    const double fmax = kMaxDesignFraction * fs;
    const double fmin = kMinDesignFraction * fs;
    // For example, at fs = 48000 the design corner stays within 0.048 .. 23952 Hz.
    const double f = std::clamp(Ffreq, fmin, fmax);
    FWtr = 2 * kPi * prewarp(f, fs);
    {
        // The band edges e ± half have geometric mean f and width f/Q; FL is the lower edge. FGtr
        // is the pre-warped relative bandwidth, with the upper edge taken as F^2/FL to keep the
        // geometric symmetry. For example, Q = 1 at 1000 Hz gives FL of about 618 and, before
        // warping, FGtr of about (1618 - 618)/1000 = 1.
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
        // Each prototype pole yields two band poles, so the prototype has half the order.
        FNtp = FGrad / 2;
        computePoles();
        bandSections(W, FGtr * W, FA0split);
        break;
    default: {
        TACoeff& s = BIQ[0];
        // G is the linear gain of |Fgain|, and Gs uses the dB value divided by sqrt(2): 6 dB gives
        // G of about 1.995 and Gs of about 1.63. A cut swaps the numerator and denominator of the
        // boost shape, mirroring it in dB.
        const double G = pow10(std::fabs(Fgain) / 20);
        const double Gs = pow10(std::fabs(Fgain) / 20 / std::sqrt(2.0));
        // The second corner of the lead and lag types, FRatio times the corner, clamped like the
        // first.
        const double Wr = 2 * kPi * prewarp(std::clamp(FRatio * Ffreq, fmin, fmax), fs);
        auto set = [&s](double a0, double a1, double a2, double b0, double b1, double b2) {
            s.a[0] = a0, s.a[1] = a1, s.a[2] = a2;
            s.b[0] = b0, s.b[1] = b1, s.b[2] = b2;
        };
        const bool boost = Fgain >= 0;
        switch (Ftyp) {
        case iirShelvingLow:
            // First-order boost is (G W + s)/(W + s): gain G at DC and 1 at high frequencies.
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
            // At 0 dB the formula would be 0/0, so sqrt(2) is used; with G = 1, numerator and
            // denominator then match and become an exact identity below. For a boost, the response
            // at s = jW equals G.
            const double c =
                Fgain != 0 ? std::sqrt((Gs * Gs - 1) / (G * G - Gs * Gs)) : std::sqrt(2.0);
            if (Fgain > 0)
                set(W * W, G * c * FGtr * W, 1, W * W, c * FGtr * W, 1);
            else
                set(W * W, c * FGtr * W, 1, W * W, G * c * FGtr * W, 1);
            break;
        }
        case iirAllpass:
            // First order is (W - s)/(W + s); second order is its square.
            if (FGrad == 1)
                set(W, -1, 0, W, 1, 0);
            else
                set(W * W, -2 * W, 1, W * W, 2 * W, 1);
            break;
        // Zero at Wr and pole at W, so the DC gain is Wr/W. The high variants below have unit DC
        // gain instead.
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

    // A bypassed or flat filter clears every analog section and sets each digital one to
    // TDCoeff{}.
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
        // Warns at most once per design, for a section whose denominator is a nonzero constant
        // with no s terms.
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

} // namespace tonalyx
