// Per-mode persistence of the FFT settings and the analysis settings. Settings files are outside
// input: every key has a default and every value is brought into the range its user relies on.
#include "measure/analysis_params.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tonalyx {

namespace {

bool flush(const IniDocument& fini) {
    if (fini.path().empty()) return true; // a document in memory has nothing to write
    if (fini.updateFile()) return true;
    notifier().warning("Unable to write the settings file \"" + fini.path().string() + "\"");
    return false;
}

// Shortest text that reads back as the same single-precision value.
std::string floatText(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int32_t inRange(int32_t v, int32_t lo, int32_t hi, int32_t def) {
    return v >= lo && v <= hi ? v : def;
}

double finiteOr(double v, double def) {
    return std::isfinite(v) ? v : def;
}

float floatOr(double v, float def) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : def;
}

} // namespace

// ---- cFFTdat

bool cFFTdat::saveFFTini(const std::filesystem::path& Fname) {
    const std::string_view section = measuringModeName(MeasuringModeF);
    if (section.empty()) return false;
    auto fini = IniDocument::open(Fname);
    return SaveFFTtoIniL(*fini, section);
}

void cFFTdat::loadFFTini(const std::filesystem::path& Fname) {
    const std::string_view section = measuringModeName(MeasuringModeF);
    if (section.empty()) return;
    auto fini = IniDocument::open(Fname);
    LoadFFTfromIniL(*fini, section);
}

bool cFFTdat::SaveFFTtoIniL(IniDocument& fini, std::string_view Topic) {
    fini.writeInteger(Topic, "WIN", FFTwin);
    fini.writeInteger(Topic, "SAMPLES", SamplesFFT);
    fini.writeInteger(Topic, "AVERAGE", AveValue);
    fini.writeInteger(Topic, "SBEFORE", Sbefore);
    fini.writeInteger(Topic, "DBMODE", fdbMode);
    fini.writeInteger(Topic, "DIAGRAMFORM", DiagramForm);
    fini.writeReal(Topic, "fft3Dstepping", fft3Dstepping_ms);
    fini.writeReal(Topic, "TECHO", echo_ms);
    fini.writeInteger(Topic, "TFFTBEG", fftbeg_samp);
    fini.writeReal(Topic, "triggLevel", triggLevel);
    fini.writeBool(Topic, "asyncIps", asyncIps);
    fini.writeBool(Topic, "mlsAutoRecogn", mlsAutoRecogn);
    fini.writeBool(Topic, "peakAuto", peakAuto);
    fini.writeBool(Topic, "nextcurve", nextcurve);
    fini.writeBool(Topic, "refmess", refmess);
    fini.writeBool(Topic, "ips2ch", ips2ch);
    fini.writeBool(Topic, "s2isphase", s2isphase);
    fini.writeBool(Topic, "s2isGD", s2isGD);
    fini.writeString(Topic, "COMMENT", commentFFT);
    return flush(fini);
}

void cFFTdat::LoadFFTfromIniL(const IniDocument& fini, std::string_view Topic) {
    // Impulse modes start without a window: the impulse must keep its shape.
    const bool impulse = equalsIgnoreCase(Topic, "fftnah") || equalsIgnoreCase(Topic, "fftMLS");
    FFTwin = inRange(fini.readInteger(Topic, "WIN", impulse ? 0 : 8), 0, 8, 0);
    // FFT lengths must be powers of two the spectral core accepts; anything else is brought to
    // the nearest such length (64 .. 4194304).
    SamplesFFT = coerceFFTSize(fini.readInt64(Topic, "SAMPLES", 4096));
    AveValue = std::max(fini.readInteger(Topic, "AVERAGE", 1), 1);
    Sbefore = std::max(fini.readInteger(Topic, "SBEFORE", 0), 0);
    int32_t mode = fini.readInteger(Topic, "DBMODE", 0);
    if (mode == dbMode_Sone) mode = dbMode_dBSPL; // the loudness table is chosen anew each time
    // "unknown" is no unit a diagram can show: like any value outside the list it reads as dBFS.
    setdBMode(static_cast<edBModi>(inRange(mode, 0, dBmode_unknown - 1, dBMode_dbFS)));
    DiagramForm = static_cast<eSampleMode>(
        inRange(fini.readInteger(Topic, "DIAGRAMFORM", 0), 0, SampleOszi, 0));
    fft3Dstepping_ms = fini.readReal(Topic, "fft3Dstepping", 1.0);
    if (!(fft3Dstepping_ms > 0) || !std::isfinite(fft3Dstepping_ms)) fft3Dstepping_ms = 1.0;
    echo_ms = -1.0;
    fftbeg_samp = std::max(fini.readInteger(Topic, "TFFTBEG", 0), 0);
    triggLevel = finiteOr(fini.readReal(Topic, "triggLevel", 0.05), 0.05);
    asyncIps = fini.readBool(Topic, "asyncIps", false);
    mlsAutoRecogn = fini.readBool(Topic, "mlsAutoRecogn", false);
    peakAuto = fini.readBool(Topic, "peakAuto", false);
    nextcurve = fini.readBool(Topic, "nextcurve", false);
    refmess = fini.readBool(Topic, "refmess", false);
    ips2ch = fini.readBool(Topic, "ips2ch", false);
    s2isphase = fini.readBool(Topic, "s2isphase", false);
    s2isGD = fini.readBool(Topic, "s2isGD", false);
    // The second curve shows one thing: phase, or the second channel; group delay is never
    // restored.
    ips2ch = !(s2isphase || s2isGD);
    s2isGD = false;
    commentFFT = fini.readString(Topic, "COMMENT", "remark:");
    showbeforeIps_ms =
        std::max(finiteOr(fini.readReal(Topic, "showbeforeIps_ms", 10.0), 10.0), 0.0);
}

// ---- cAnaPara

bool cAnaPara::SaveAnatoIni(const std::filesystem::path& Fname, std::string_view) {
    auto fini = IniDocument::open(Fname);
    SaveAnatoIniL(*fini, "ANALYSE");
    return flush(*fini);
}

void cAnaPara::LoadAnafromIni(const std::filesystem::path& Fname, std::string_view) {
    auto fini = IniDocument::open(Fname);
    LoadAnafromIniL(*fini, "ANALYSE");
}

void cAnaPara::SaveAnatoIniL(IniDocument& fini, std::string_view Topic) const {
    fini.writeBool(Topic, "THDMESS", bTHDmess);
    fini.writeBool(Topic, "IMMESS", bIMmess);
    fini.writeBool(Topic, "NOISEMESS", bLevelmess);
    fini.writeBool(Topic, "SNMESS", bSignal2Noisemess);
    fini.writeBool(Topic, "MODDIST", bModDistMess);
    fini.writeBool(Topic, "WUFMESS", bWuFmess);
    fini.writeInteger(Topic, "WUFfreq", WuFfreq);
    fini.writeString(Topic, "WUFfilter", WuFFilter);
    fini.writeInteger(Topic, "WUFefilter", WuFeFilter);
    fini.writeBool(Topic, "WUFeBP", WuFBP);
    fini.writeInteger(Topic, "WUFmodus", WuFmode);
    fini.writeBool(Topic, "FUNDAUTO", bFundAuto);
    fini.writeBool(Topic, "FILTERFFT", bFilterFFT);
    fini.writeString(Topic, "FUNDAMENTAL", floatText(fresultFundamental));
    fini.writeInteger(Topic, "Hx", Hx);
    fini.writeBool(Topic, "DistortionUnitInPercent", DistortionUnitInPercent);
    fini.writeInteger(Topic, "FVON", lfvon);
    fini.writeInteger(Topic, "FBIS", lfbis);
    fini.writeString(Topic, "FUNDLOW", floatText(fFundlow));
    fini.writeString(Topic, "FILTER", filter);
    fini.writeString(Topic, "USERFNAME", UserFname);
    fini.writeBool(Topic, "bResultTextLeft", bResultTextLeft);
    fini.writeBool(Topic, "bResultTextRight", bResultTextRight);
    fini.writeBool(Topic, "bResultTextDetails", bResultTextDetails);
    fini.writeInteger(Topic, "iResultTextSize", iResultTextSize);
}

void cAnaPara::LoadAnafromIniL(const IniDocument& fini, std::string_view Topic) {
    bTHDmess = fini.readBool(Topic, "THDMESS", false);
    bIMmess = fini.readBool(Topic, "IMMESS", false);
    bLevelmess = fini.readBool(Topic, "NOISEMESS", false);
    bSignal2Noisemess = fini.readBool(Topic, "SNMESS", false);
    bModDistMess = fini.readBool(Topic, "MODDIST", false);
    bWuFmess = fini.readBool(Topic, "WUFMESS", false);
    WuFfreq = static_cast<eWuFfreq>(inRange(fini.readInteger(Topic, "WUFfreq", 0), 0, e315khz, 0));
    WuFFilter = fini.readString(Topic, "WUFfilter", "none");
    WuFeFilter = static_cast<eWuFMess>(
        inRange(fini.readInteger(Topic, "WUFefilter", 2), 0, WuFTwoSigmaStandard, 2));
    WuFBP = fini.readBool(Topic, "WUFeBP", true);
    WuFmode =
        static_cast<eWuFModi>(inRange(fini.readInteger(Topic, "WUFmodus", 0), 0, eFlutter, 0));
    iMeasLines = int32_t(bLevelmess) + int32_t(bIMmess) + int32_t(bTHDmess) +
                 int32_t(bSignal2Noisemess) + int32_t(bWuFmess);
    bFundAuto = fini.readBool(Topic, "FUNDAUTO", true);
    bFilterFFT = fini.readBool(Topic, "FILTERFFT", false);
    fresultFundamental = floatOr(fini.readReal(Topic, "FUNDAMENTAL", 1000.0), 1000.0f);
    if (fresultFundamental < 0) fresultFundamental = 1000.0f;
    Hx = fini.readInteger(Topic, "Hx", 65535);
    DistortionUnitInPercent = fini.readBool(Topic, "DistortionUnitInPercent", false);
    lfvon = std::max(fini.readInteger(Topic, "FVON", 100), 0);
    lfbis = std::max(fini.readInteger(Topic, "FBIS", 20000), 0);
    fFundlow = floatOr(fini.readReal(Topic, "FUNDLOW", 0.01), 0.01f);
    filter = fini.readString(Topic, "FILTER", "none");
    UserFname = fini.readString(Topic, "USERFNAME", "");
    bResultTextLeft = fini.readBool(Topic, "bResultTextLeft", true);
    bResultTextRight = fini.readBool(Topic, "bResultTextRight", true);
    bResultTextDetails = fini.readBool(Topic, "bResultTextDetails", true);
    // A font size the settings dialog offers; beyond it, the nearest one.
    iResultTextSize = std::clamp(fini.readInteger(Topic, "iResultTextSize", 11), 7, 144);
}

} // namespace tonalyx
