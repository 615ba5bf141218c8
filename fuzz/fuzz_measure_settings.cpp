// Measurement settings come from INI files, which are outside input: whatever the file holds,
// the loaded FFT and analysis settings must lie in the ranges the measurements rely on.
#include "measure/analysis_params.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {
class SilentNotifier final : public tonalyx::Notifier {
  public:
    void notify(tonalyx::NoticeKind, std::string_view, std::string_view) override {}
    bool ask(std::string_view, std::string_view, bool d) override { return d; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tonalyx;
    static SilentNotifier silent;
    setNotifier(&silent);
    if (size == 0) return 0;
    const std::string_view section = MeasuringModeNames[data[0] % MeasuringModeCount];
    auto ini =
        IniDocument::fromText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    cFFTdat f;
    f.LoadFFTfromIniL(*ini, section);
    if (f.FFTwin < 0 || f.FFTwin > 8) __builtin_trap();
    if (!isFFTSize(f.SamplesFFT)) __builtin_trap();
    if (f.AveValue < 1 || f.Sbefore < 0 || f.fftbeg_samp < 0) __builtin_trap();
    if (f.fdbMode >= dBmode_unknown || f.fdbMode == dbMode_Sone) __builtin_trap();
    if (f.DiagramForm > SampleOszi || f.s2isGD || (f.ips2ch && f.s2isphase)) __builtin_trap();
    if (!std::isfinite(f.triggLevel) || !(f.fft3Dstepping_ms > 0) ||
        !std::isfinite(f.fft3Dstepping_ms) || !(f.showbeforeIps_ms >= 0) ||
        !std::isfinite(f.showbeforeIps_ms))
        __builtin_trap();

    cAnaPara a;
    a.LoadAnafromIniL(*ini, "ANALYSE");
    if (a.WuFfreq > e315khz || a.WuFeFilter > WuFTwoSigmaStandard || a.WuFmode > eFlutter)
        __builtin_trap();
    if (a.lfvon < 0 || a.lfbis < 0 || a.iMeasLines < 0 || a.iMeasLines > 5) __builtin_trap();
    if (!std::isfinite(a.fresultFundamental) || a.fresultFundamental < 0 ||
        !std::isfinite(a.fFundlow))
        __builtin_trap();
    if (a.iResultTextSize < 7 || a.iResultTextSize > 144) __builtin_trap();

    // What was loaded saves and loads back unchanged (the second-curve flags are rebuilt on load:
    // a stored group delay alone reloads as the second channel).
    auto again = IniDocument::fromText("");
    f.SaveFFTtoIniL(*again, section);
    cFFTdat g;
    g.LoadFFTfromIniL(*again, section);
    if (g.FFTwin != f.FFTwin || g.SamplesFFT != f.SamplesFFT || g.AveValue != f.AveValue ||
        g.fdbMode != f.fdbMode || g.commentFFT != f.commentFFT)
        __builtin_trap();
    // Every key, through the one table both directions use: the written form is settled after
    // two loads (a stored group delay turns into the second channel only on the second one).
    auto third = IniDocument::fromText("");
    g.SaveFFTtoIniL(*third, section);
    cFFTdat h;
    h.LoadFFTfromIniL(*third, section);
    auto fourth = IniDocument::fromText("");
    h.SaveFFTtoIniL(*fourth, section);
    if (fourth->text() != third->text()) __builtin_trap();
    auto anaOnce = IniDocument::fromText("");
    a.SaveAnatoIniL(*anaOnce, "ANALYSE");
    cAnaPara b;
    b.LoadAnafromIniL(*anaOnce, "ANALYSE");
    auto anaTwice = IniDocument::fromText("");
    b.SaveAnatoIniL(*anaTwice, "ANALYSE");
    if (anaTwice->text() != anaOnce->text()) __builtin_trap();
    return 0;
}
