/*
 * Complex arithmetic in place on the real part a and imaginary part b. create and reIm build
 * values, add, sub, multi and divi combine with a second value, the BPH forms first convert
 * magnitude and phase through create, and getBetrag/getPhase read back the polar form.
 */
#include "dsp/complex.h"

#include <cmath>

namespace tonalyx {

Tcomplex Tcomplex::create(double Betrag, double Phase) {
    return reIm(Betrag * std::cos(Phase), Betrag * std::sin(Phase));
}

Tcomplex Tcomplex::reIm(double re, double im) {
    Tcomplex c;
    c.a = re;
    c.b = im;
    return c;
}

void Tcomplex::add(const Tcomplex& ac) {
    a += ac.a;
    b += ac.b;
}

void Tcomplex::sub(const Tcomplex& ac) {
    a -= ac.a;
    b -= ac.b;
}

void Tcomplex::addReIm(double ar, double bi) {
    a += ar;
    b += bi;
}

// (1+2i)(3+4i): re = 1*3 - 2*4 = -5, im = 1*4 + 3*2 = 10.
void Tcomplex::multi(const Tcomplex& ac) {
    const double re = a * ac.a - b * ac.b;
    const double im = a * ac.b + ac.a * b;
    a = re;
    b = im;
}

void Tcomplex::divi(const Tcomplex& ac) {
    // Multiplies by the conjugate of ac and divides by its squared magnitude: (-5+10i)/(3+4i) has
    // d = 25, re = 25/25 = 1, im = 50/25 = 2.
    const double d = ac.a * ac.a + ac.b * ac.b;
    if (d == 0) return;
    const double re = (ac.a * a + ac.b * b) / d;
    const double im = (ac.a * b - ac.b * a) / d;
    a = re;
    b = im;
}

void Tcomplex::addBPH(double Betrag, double Phase) {
    add(create(Betrag, Phase));
}
void Tcomplex::subBPH(double Betrag, double Phase) {
    sub(create(Betrag, Phase));
}
void Tcomplex::MultiBPH(double Betrag, double Phase) {
    multi(create(Betrag, Phase));
}
void Tcomplex::DiviBPH(double Betrag, double Phase) {
    divi(create(Betrag, Phase));
}

double Tcomplex::getBetrag() const {
    // std::hypot avoids the overflow of squaring large parts.
    return std::hypot(a, b);
}

double Tcomplex::getPhase() const {
    return std::atan2(b, a);
}

} // namespace tonalyx
