// Prints the waterfall's frequency axis after one PushDatas of an N-point FFT at rate fs:
// "push_probe N fs" writes one frequency per line (17 significant digits).
#include "display/view3d/child3d.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: push_probe N fs\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int32_t n = std::atoi(argv[1]);
    const double fs = std::atof(argv[2]);
    tonalyx::TChild3D w;
    w.switch3D();
    const int32_t points = w.setFFTpoints(n);
    tonalyx::Tsamplemem spectrum(n / 2);
    spectrum.fillComplete(-50);
    w.PushDatas(&spectrum, nullptr, 0, n, fs);
    const tonalyx::Tsamplemem& x = w.diagr3D()->xaxis();
    for (int32_t i = 0; i < points; ++i)
        std::printf("%.17g\n", x.smpoi()[i]);
    return 0;
}
