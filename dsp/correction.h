// Correction tables: a frequency response (frequency in hertz, correction in decibels) that the
// measurement chain adds to or removes from every measured level. Built from a two-column text
// file, from point arrays or from two sample memories, prepared once as a natural cubic spline
// and evaluated at every frequency of a spectrum or sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

class Tsamplemem;

// One table point. m, h, b, d, q and v are the spline preparation (see makeSpline).
struct CwTyp {
    double x = 0; // frequency in hertz, strictly ascending in a file-built table
    double y = 0; // correction in decibels
    double m = 0; // second derivative at x (0 at both ends: natural spline)
    double h = 0; // width of the interval ending here: x(k) - x(k-1)
    double b = 0; // lambda(k) = h(k+1) / (h(k) + h(k+1))
    double d = 0; // right-hand side after the forward elimination
    double q = 0; // diagonal after the forward elimination
    double v = 0; // mu(k) = 1 - lambda(k)
};

struct CorrectOTyp {
    int32_t paare = 0; // number of points
    std::string fname; // file the table was read from, empty otherwise
    bool fit2_1kHz = false;
    bool aktiv = false;
    int32_t applDir = -1; // +1 or -1: direction in which the correction is applied
    int32_t mode = 2;     // 0 cubic spline, 2 linear, 3 larger neighbour
    // Points 1 .. paare (index 0 unused) and one spare zero point after the last, which the
    // spline preparation reads.
    std::vector<CwTyp> CorrectW;
};

class Tcorri {
  public:
    // Upper bound on the points of a table read from a file; a longer file is rejected.
    static constexpr int32_t kMaxFilePoints = 1 << 20;

    Tcorri(); // empty, inactive table, English texts
    virtual ~Tcorri() = default;
    Tcorri(const Tcorri& other) : Tcorri() { *this = other; }
    Tcorri& operator=(const Tcorri& other) {
        if (this != &other) {
            copyfrom(&other);
            s1 = other.s1, s2 = other.s2, s3 = other.s3, s4 = other.s4, s5 = other.s5;
        }
        return *this;
    }

    // Rebuilds the table in place from a correction file (separator sep). Problems with the file
    // go to the notifier as warnings; the table then stays empty and inactive. Returns aktiv.
    bool makeCorrArr(const std::string& fname, char sep);
    // From anz (x, y) pairs: ddar holds x0, y0, x1, y1, ...
    bool makecCorrArr(const double* ddar, int32_t anz);
    // x values from xd, y values from yd (over the count of xd; missing y values are 0).
    bool makeSDCorrArr(const Tsamplemem* yd, const Tsamplemem* xd);
    // Pink noise: x = 10 * 2^k Hz, y = -3k dB, k = 0 .. 15.
    bool makeCorrArrPinkNoise();

    void copyfrom(const Tcorri* a);
    // inV - applDir * C(freq) + offs when the table is active and has points; else inV.
    double corri(double inV, double freq, double offs) const;
    // Point idx (1 .. paare).
    bool readXYfromCor(int32_t idx, double& x, double& y) const;
    // Subtracts the correction of the first point at or above 1 kHz from every point.
    void FITto1kHz();
    // 'D' (68) German, 'E' (69) English; other values change nothing.
    void setLang(char la);

    bool getaktiv() const { return TheCor.aktiv; }
    void setaktiv(bool v) { TheCor.aktiv = v; }
    int32_t getapplDir() const { return TheCor.applDir; }
    void setapplDir(int32_t v) { TheCor.applDir = v; }
    int32_t getMode() const { return TheCor.mode; }
    void setMode(int32_t v) { TheCor.mode = v; }
    const std::string& getFname() const { return TheCor.fname; }
    int32_t getPaare() const { return TheCor.paare; }
    // Only lowers the number of points in use (the points array is never read beyond its end).
    void setPaare(int32_t v);
    bool getfit2_1kHz() const { return TheCor.fit2_1kHz; }
    void setfit2_1kHz(bool v) { TheCor.fit2_1kHz = v; }

    // Releases the points and resets the fields.
    void Destroy();

    // The interpolated correction at freq for the current mode (0 without points).
    double getCorVal(double freq) const;
    // Natural cubic spline preparation over points 1 .. paare.
    void makeSpline();
    // One line of the file format: "<freq><sep><correction>", "," read as ".". Rejects anything
    // that is not two complete finite numbers.
    static bool parseCorLine(const std::string& line, char sep, double& x, double& y);
    // The text of the file written for an empty or missing correction file.
    static std::string defaultFileText(char sep);

    std::string s1, s2, s3, s4, s5;
    CorrectOTyp TheCor;

  private:
    void reset(int32_t applDir);
    bool buildFromPoints(const std::vector<double>& xs, const std::vector<double>& ys);
};

} // namespace tonalyx
