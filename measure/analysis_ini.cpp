// Per-mode persistence of the FFT settings and the analysis settings. Settings files are outside
// input: every key has a default and every value is brought into the range its user relies on.
#include "measure/analysis_coercion.h"
#include "measure/analysis_params.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/settings_table.h"

#include <limits>

namespace tonalyx {

namespace {

bool flush(const IniDocument& fini) {
    if (fini.path().empty()) return true; // a document in memory has nothing to write
    if (fini.updateFile()) return true;
    notifier().warning("Unable to write the settings file \"" + fini.path().string() + "\"");
    return false;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kClamp = OutOfRange::Clamp;
constexpr auto kDefault = OutOfRange::UseDefault;

// Impulse modes start without a window: the impulse must keep its shape.
struct FFTContext {
    bool impulse = false;
};

using FFTSetting = Setting<cFFTdat, FFTContext>;

const FFTSetting kFFTSettings[] = {
    FFTSetting::of<&cFFTdat::FFTwin>("WIN", 8)
        .defaultFrom([](const FFTContext& c, SettingValue& d) { d.i = c.impulse ? 0 : 8; })
        // A stored window outside the list is no window, whatever the mode's default.
        .adjusted([](SettingValue& v, const SettingValue&) {
            if (v.i < 0 || v.i > 8) v.i = 0;
        }),
    // FFT lengths must be powers of two the spectral core accepts; anything else is brought to
    // the nearest such length (64 .. 4194304).
    FFTSetting::of<&cFFTdat::SamplesFFT>("SAMPLES", 4096)
        .as(SettingForm::Int64)
        .adjusted([](SettingValue& v, const SettingValue&) { v.i = coerceFFTSize(v.i); }),
    FFTSetting::of<&cFFTdat::AveValue>("AVERAGE", 1).range(1, kInf, kClamp),
    FFTSetting::of<&cFFTdat::Sbefore>("SBEFORE", 0).range(0, kInf, kClamp),
    FFTSetting::with(
        "DBMODE", SettingForm::Integer, 0,
        [](cFFTdat& f, const SettingValue& v) { f.setdBMode(static_cast<edBModi>(v.i)); },
        [](const cFFTdat& f, SettingValue& v) { v.i = f.fdbMode; })
        .adjusted([](SettingValue& v, const SettingValue&) {
            // The loudness table is chosen anew each time; "unknown" is no unit a diagram
            // can show: like any value outside the list it reads as dBFS.
            if (v.i == dbMode_Sone) v.i = dbMode_dBSPL;
            if (v.i < 0 || v.i > dBmode_unknown - 1) v.i = dBMode_dbFS;
        }),
    FFTSetting::of<&cFFTdat::DiagramForm>("DIAGRAMFORM", 0).range(0, SampleOszi, kDefault),
    FFTSetting::of<&cFFTdat::fft3Dstepping_ms>("fft3Dstepping", 1.0)
        .finite()
        .range(std::numeric_limits<double>::denorm_min(), kInf, kDefault),
    // The echo time is measured anew; the stored one is for the record.
    FFTSetting::of<&cFFTdat::echo_ms>("TECHO", -1.0).writtenOnly(),
    FFTSetting::of<&cFFTdat::fftbeg_samp>("TFFTBEG", 0).range(0, kInf, kClamp),
    FFTSetting::of<&cFFTdat::triggLevel>("triggLevel", 0.05).finite(),
    FFTSetting::of<&cFFTdat::asyncIps>("asyncIps", false),
    FFTSetting::of<&cFFTdat::mlsAutoRecogn>("mlsAutoRecogn", false),
    FFTSetting::of<&cFFTdat::peakAuto>("peakAuto", false),
    FFTSetting::of<&cFFTdat::nextcurve>("nextcurve", false),
    FFTSetting::of<&cFFTdat::refmess>("refmess", false),
    FFTSetting::of<&cFFTdat::ips2ch>("ips2ch", false),
    FFTSetting::of<&cFFTdat::s2isphase>("s2isphase", false),
    FFTSetting::of<&cFFTdat::s2isGD>("s2isGD", false),
    FFTSetting::of<&cFFTdat::commentFFT>("COMMENT", "remark:"),
    FFTSetting::of<&cFFTdat::showbeforeIps_ms>("showbeforeIps_ms", 10.0)
        .finite()
        .range(0, kInf, kClamp)
        .readOnly(),
};

using AnaSetting = Setting<cAnaPara>;

const AnaSetting kAnaSettings[] = {
    AnaSetting::of<&cAnaPara::bTHDmess>("THDMESS", false),
    AnaSetting::of<&cAnaPara::bIMmess>("IMMESS", false),
    AnaSetting::of<&cAnaPara::bLevelmess>("NOISEMESS", false),
    AnaSetting::of<&cAnaPara::bSignal2Noisemess>("SNMESS", false),
    AnaSetting::of<&cAnaPara::bModDistMess>("MODDIST", false),
    AnaSetting::of<&cAnaPara::bWuFmess>("WUFMESS", false),
    AnaSetting::of<&cAnaPara::WuFfreq>("WUFfreq", 0).range(0, e315khz, kDefault),
    AnaSetting::of<&cAnaPara::WuFFilter>("WUFfilter", "none"),
    AnaSetting::of<&cAnaPara::WuFeFilter>("WUFefilter", 2).range(0, WuFTwoSigmaStandard, kDefault),
    AnaSetting::of<&cAnaPara::WuFBP>("WUFeBP", true),
    AnaSetting::of<&cAnaPara::WuFmode>("WUFmodus", 0).range(0, eFlutter, kDefault),
    AnaSetting::of<&cAnaPara::bFundAuto>("FUNDAUTO", true),
    AnaSetting::of<&cAnaPara::bFilterFFT>("FILTERFFT", false),
    AnaSetting::of<&cAnaPara::fresultFundamental>("FUNDAMENTAL", 1000.0)
        .as(SettingForm::ShortReal)
        .finite()
        .range(0, kInf, kDefault),
    AnaSetting::of<&cAnaPara::Hx>("Hx", 65535),
    AnaSetting::of<&cAnaPara::DistortionUnitInPercent>("DistortionUnitInPercent", false),
    AnaSetting::of<&cAnaPara::lfvon>("FVON", 100).range(0, kInf, kClamp),
    AnaSetting::of<&cAnaPara::lfbis>("FBIS", 20000).range(0, kInf, kClamp),
    AnaSetting::of<&cAnaPara::fFundlow>("FUNDLOW", 0.01).as(SettingForm::ShortReal).finite(),
    AnaSetting::of<&cAnaPara::filter>("FILTER", "none"),
    AnaSetting::of<&cAnaPara::UserFname>("USERFNAME", ""),
    AnaSetting::of<&cAnaPara::bResultTextLeft>("bResultTextLeft", true),
    AnaSetting::of<&cAnaPara::bResultTextRight>("bResultTextRight", true),
    AnaSetting::of<&cAnaPara::bResultTextDetails>("bResultTextDetails", true),
    // A font size the settings dialog offers; beyond it, the nearest one.
    AnaSetting::of<&cAnaPara::iResultTextSize>("iResultTextSize", 11).range(7, 144, kClamp),
};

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
    saveTable(kFFTSettings, fini, Topic, *this);
    return flush(fini);
}

void cFFTdat::LoadFFTfromIniL(const IniDocument& fini, std::string_view Topic) {
    const FFTContext ctx{equalsIgnoreCase(Topic, "fftnah") || equalsIgnoreCase(Topic, "fftMLS")};
    loadTable(kFFTSettings, fini, Topic, *this, ctx);
    echo_ms = -1.0;
    // The second curve shows one thing: phase, or the second channel; group delay is never
    // restored.
    ips2ch = !(s2isphase || s2isGD);
    s2isGD = false;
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
    saveTable(kAnaSettings, fini, Topic, *this);
}

void cAnaPara::LoadAnafromIniL(const IniDocument& fini, std::string_view Topic) {
    loadTable(kAnaSettings, fini, Topic, *this);
    iMeasLines = int32_t(bLevelmess) + int32_t(bIMmess) + int32_t(bTHDmess) +
                 int32_t(bSignal2Noisemess) + int32_t(bWuFmess);
    coerceAnalysisRanges(*this, Topic, notifier());
}

} // namespace tonalyx
