// Prints what the filter design window draws for a chain pair, with the sections the chains
// apply, for filter_response_check.py to compare with scipy.
//
//   display_filter_response_dump RATE SEED
//
// SEED 0 is a fixed five-filter chain on the left and two filters on the right; any other seed
// gives random chains of one to eight filters of every type the window offers, some bypassed.
#include "display/diagram/diagram_widget.h"
#include "display/filter_design/filter_form.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace tonalyx;

namespace {

void set(TIIRObj& f, int typ, int grad, double freq, double gain, double q, int chr = 0) {
    f.setTyp(typ);
    f.setFilterChar(chr);
    f.setGrad(grad);
    f.setFreq(freq);
    f.setGain(gain);
    f.setQ(q);
}

void fixedChains(tFilterBlock& l, tFilterBlock& r) {
    set(l.aEq[0], iirHighpass, 4, 40, 0, 1);
    set(l.aEq[1], iirShelvingLow, 2, 120, 6, 1);
    set(l.aEq[2], iirPeak, 2, 1234.5, -9, 0.707);
    set(l.aEq[3], iirPeak, 2, 4100, 4, 3.3);
    set(l.aEq[4], iirLowpass, 6, 15000, 0, 1, charBessel);
    set(r.aEq[0], iirBandstop, 2, 3000, 0, 2);
    set(r.aEq[1], iirShelvingHigh, 2, 8000, -6, 1);
}

void randomChain(tFilterBlock& b, std::mt19937& g, double fs) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    auto logF = [&] {
        return 20 * std::pow(0.45 * fs / 20, std::uniform_real_distribution<>(0, 1)(g));
    };
    const int n = pick(1, 8);
    for (int i = 0; i < n; ++i) {
        TIIRObj& f = b.aEq[static_cast<size_t>(i)];
        const int typ = pick(1, 8);
        set(f, typ, typ == iirAllpass ? pick(1, 2) : 2 * pick(1, 3), logF(), pick(-15, 15),
            pick(2, 40) / 4.0, pick(0, 3));
        f.setBypassed(pick(0, 5) == 0);
    }
}

void printSections(const char* name, const tFilterBlock& b) {
    std::printf("sos %s\n", name);
    for (int i = 0; i < tFilterBlock::kSlots; ++i) {
        if (!b.slotApplied(i)) continue;
        const TIIRObj& f = b.aEq[static_cast<size_t>(i)];
        for (int k = 0; k < f.Biquads(); ++k) {
            const TDCoeff& c = f.digitalSections()[static_cast<size_t>(k)];
            // scipy's denominator: y[n] + a1 y[n-1] + a2 y[n-2]; ours adds a[0] y[n-1] + ...
            std::printf("%.17g %.17g %.17g 1 %.17g %.17g\n", c.b[0], c.b[1], c.b[2], -c.a[0],
                        -c.a[1]);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: display_filter_response_dump RATE SEED\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double fs = std::atof(argv[1]);
    const int seed = std::atoi(argv[2]);
    tFilterBlock left, right;
    left.bypass = right.bypass = false;
    TFilterForm w;
    TFilterForm::Request r;
    r.sampleRate = fs;
    r.left = &left;
    r.right = &right;
    // The window sets the filter unit's rate; the chains are filled at that rate.
    setFilterSampleRate(fs);
    if (seed == 0) {
        fixedChains(left, right);
    } else {
        std::mt19937 g(static_cast<uint32_t>(seed));
        randomChain(left, g, fs);
        randomChain(right, g, fs);
    }
    w.prepare(r);
    std::printf("fs %.17g\n", fs);
    printSections("left", left);
    printSections("right", right);
    TDiagramm& d = w.diagram().diagram();
    const char* names[] = {"mag left", "mag right", "phase left", "phase right"};
    for (int k = 0; k < 4; ++k) {
        const Tcurve& c = *d.aline[static_cast<size_t>(k)];
        std::printf("curve %s\n", names[k]);
        for (int32_t i = 0; i < c.points(); ++i)
            std::printf("%.17g %.17g\n", c.xaxis->getsmAr(i), c.OriY->getsmAr(i));
    }
    return 0;
}
