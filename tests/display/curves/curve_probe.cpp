// Runs curve resampling, peak hold and the pixel axis on numbers from a file, for the numpy
// reference check (curve_reference.py).
//   curve_probe interp IN OUT   IN: "n m", n lines "x y phase", m lines "x"
//   curve_probe peak IN OUT     IN: "k n", k lines of n levels (one measurement each)
//   curve_probe windowpeak IN OUT   the same, handed one by one to a diagram window whose slot
//                                   3 holds the peak of slot 0
//   curve_probe axis XMIN XEND POINTS LOG OUT
//   curve_probe smooth IN OUT   IN: "n N", n lines "x y" (dB); OUT: the 1/N-octave smoothed y,
//                               as the diagram draws it (through the curve's smoothing)
#include "display/curves/curve.h"
#include "display/curves/octave_smoothing.h"
#include "display/diagram/diagram.h"
#include "display/diagram_window/diagram_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tonalyx;

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    if (mode == "axis" && argc == 7) {
        std::unique_ptr<Tsamplemem> ax;
        TDiagramm::constructXaxis(std::atof(argv[2]), std::atof(argv[3]), std::atoi(argv[4]),
                                  std::atoi(argv[5]) != 0, ax);
        FILE* out = std::fopen(argv[6], "w");
        if (!out) return 1;
        for (int32_t i = 0; i < ax->samples(); ++i)
            std::fprintf(out, "%.17g\n", ax->getsmAr(i));
        return std::fclose(out) == 0 ? 0 : 1;
    }
    std::ifstream in(argv[2]);
    FILE* out = std::fopen(argv[3], "w");
    if (!in || !out) return 1;
    if (mode == "smooth") {
        int32_t n = 0, N = 0;
        in >> n >> N;
        Tcurve c(0);
        c.setNewPoints(n);
        for (int32_t i = 0; i < n; ++i) {
            double x, y;
            in >> x >> y;
            c.setPoint(i, y, x);
        }
        c.FValuelogY = edBFS;
        c.smoothOctave = N;
        const auto s = smoothedValues(c);
        if (!s) return 1;
        for (int32_t i = 0; i < s->samples(); ++i)
            std::fprintf(out, "%.17g\n", s->getsmAr(i));
    } else if (mode == "interp") {
        int32_t n = 0, m = 0;
        in >> n >> m;
        Tcurve a(0), b(1);
        a.setNewPoints(n);
        b.setNewPoints(m);
        for (int32_t i = 0; i < n; ++i) {
            double x, y, ph;
            in >> x >> y >> ph;
            a.setPoint(i, y, x);
            a.OriPh->setsmAr(i, ph);
        }
        for (int32_t i = 0; i < m; ++i) {
            double x;
            in >> x;
            b.setPoint(i, 0, x);
        }
        a.adj2curves(b);
        for (int32_t i = 0; i < a.points(); ++i)
            std::fprintf(out, "%.17g %.17g\n", a.OriY->getsmAr(i), a.OriPh->getsmAr(i));
    } else if (mode == "peak") {
        int32_t k = 0, n = 0;
        in >> k >> n;
        Tcurve peak(0), m(1);
        peak.setNewPoints(n);
        m.setNewPoints(n);
        for (int32_t i = 0; i < n; ++i) {
            peak.setPoint(i, 0, i + 1.0);
            m.setPoint(i, 0, i + 1.0);
        }
        peak.clearPeak();
        for (int32_t r = 0; r < k; ++r) {
            for (int32_t i = 0; i < n; ++i) {
                double v;
                in >> v;
                m.OriY->setsmAr(i, v);
            }
            peak.doPeak(m);
            for (int32_t i = 0; i < n; ++i)
                std::fprintf(out, "%.17g%c", peak.OriY->getsmAr(i), i + 1 < n ? ' ' : '\n');
        }
    } else if (mode == "windowpeak") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int qargc = 1;
        static char qname[] = "curve_probe";
        static char* qargv[] = {qname, nullptr};
        QApplication app(qargc, qargv);
        int32_t k = 0, n = 0;
        in >> k >> n;
        if (n <= 0) return 1;
        Tdiafrm window;
        auto& a = window.diagram().aline;
        for (auto& c : a)
            c->Fsel = false;
        a[0]->Fsel = true;
        a[3]->Foperation = ePeak;
        a[3]->Fop1 = 0;
        window.wmclearcurve(3);
        Tsamplemem x(n), y(n);
        for (int32_t i = 0; i < n; ++i)
            x.setsmAr(i, i + 1.0);
        tDiaCurveData dc;
        dc.y0fd_Val = &y;
        for (int32_t r = 0; r < k; ++r) {
            for (int32_t i = 0; i < n; ++i) {
                double v;
                in >> v;
                y.setsmAr(i, v);
            }
            window.putCurvesNew(&dc, 1, &x, 48000, true);
            for (int32_t i = 0; i < n; ++i)
                std::fprintf(out, "%.17g%c", a[3]->OriY->getsmAr(i), i + 1 < n ? ' ' : '\n');
        }
    } else {
        return 2;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
