#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

#include <cmath>

namespace tonalyx {

using iir_detail::cplx;
using iir_detail::kPi;

namespace {

// 1/z at z = e^(i w), written as sign + d with sign the nearer of 1 and -1 and d formed without
// cancellation: a direct sum b0 + b1/z + b2/z^2 next to a zero at DC or at half the rate loses
// about 1e-16/w^2 of relative accuracy (a high-pass at 10 Hz).
struct InverseZ {
    double sign;
    cplx d;
};

InverseZ inverseZ(double w) {
    const double s = std::sin(w / 2);
    const double co = std::cos(w / 2);
    const bool nearDc = std::fabs(co) >= std::fabs(s);
    return {nearDc ? 1.0 : -1.0,
            nearDc ? cplx(-2 * s * s, -std::sin(w)) : cplx(2 * co * co, -std::sin(w))};
}

// Numerator and denominator of one section as polynomials in 1/z, coefficient sums first.
void sectionPolys(const TDCoeff& c, const InverseZ& iz, cplx& B, cplx& A) {
    const double sign = iz.sign;
    const cplx d = iz.d;
    // p(c + d) = (p0 + p1 c + p2) + (p1 + 2 p2 c) d + p2 d^2 with c^2 = 1
    B = (c.b[0] + c.b[1] * sign + c.b[2]) + (c.b[1] + 2 * c.b[2] * sign) * d + c.b[2] * d * d;
    const double a1 = -c.a[0], a2 = -c.a[1];
    A = (1 + a1 * sign + a2) + (a1 + 2 * a2 * sign) * d + a2 * d * d;
}

void sectionPolys(const TDCoeff& c, double w, cplx& B, cplx& A) {
    sectionPolys(c, inverseZ(w), B, A);
}

// Group delay of one section in samples; at a zero of the numerator or the denominator on
// the unit circle the value is the mean of both sides.
double sectionGroupDelayAt(const TDCoeff& c, double w, bool& singular) {
    const InverseZ iz = inverseZ(w);
    cplx B, A;
    sectionPolys(c, iz, B, A);
    // w p'(w) for p(w) = p0 + p1 w + p2 w^2 at w = 1/z = sign + d, expanded the same way.
    const double sign = iz.sign;
    const cplx d = iz.d;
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

} // namespace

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

} // namespace tonalyx
