// Complex values of the spectral and filter code.
#pragma once

namespace tonalyx {

// Plain record: a complex value with its magnitude and phase, as the filter responses and the
// spectra hand it around.
struct TComplex {
    double Re = 0;
    double Im = 0;
    double Be = 0; // magnitude
    double Ph = 0; // phase
};

// Small complex number for arithmetic between curves. Every operation changes the object in
// place; the *BPH forms take the operand as magnitude and phase (radians).
class Tcomplex {
  public:
    double a = 0; // real part
    double b = 0; // imaginary part

    Tcomplex() = default;
    // From magnitude and phase (radians).
    static Tcomplex create(double Betrag, double Phase);
    // From real and imaginary part.
    static Tcomplex reIm(double re, double im);

    void add(const Tcomplex& ac);
    void sub(const Tcomplex& ac);
    void addReIm(double ar, double bi);
    void multi(const Tcomplex& ac);
    // Division by zero keeps the value unchanged.
    void divi(const Tcomplex& ac);

    void addBPH(double Betrag, double Phase);
    void subBPH(double Betrag, double Phase);
    void MultiBPH(double Betrag, double Phase);
    void DiviBPH(double Betrag, double Phase);

    double getBetrag() const;
    // Radians in -pi .. pi.
    double getPhase() const;
};

} // namespace tonalyx
