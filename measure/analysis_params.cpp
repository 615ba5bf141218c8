/*
 * Names and coerces measuring modes and FFT lengths, deep-copies cFFTdat and TGdata, manages the
 * per-channel averaging accumulators, averages blocks into them, derives level factors from the
 * calibration and picks axis labels. cFFTdat owns the accumulators, sized by fAnzICha, and TGdata
 * sizes its per-channel blocks from its AnaFFT's channel count, so that count must be set before
 * makeAsd or a copy. AverageAvemem runs once per analysed block: it counts AveCounter down, adding
 * blocks into the sums until it reaches zero, then replaces the block by the mean and clears the
 * sums. setLevelCor reads fdbMode, so setdBMode comes first.
 */
#include "measure/analysis_params.h"

#include "measure/core/registry.h"
#include "measure/level_units.h"
#include "platform/file_access.h"
#include "platform/notifier.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <system_error>

namespace tonalyx {

namespace {

// A function-local static, so the path is set on first use and every later loadSoneTable reads
// whatever setSoneTableFile stored.
std::filesystem::path& soneFileRef() {
    static std::filesystem::path file = "sonecor.dpf";
    return file;
}

// The loudness table is shipped data, not a user file: a missing or blank one must not be
// replaced by the flat default that correction files get (that would map every level to
// 0 sone), so only a file with content goes to the correction reader.
void loadSoneTable(Tcorri& cor) {
    // The table is emptied first so that each early return leaves no table from an earlier unit
    // behind.
    cor = Tcorri();
    const std::filesystem::path file = soneTableFile();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) ||
        !regularFileHasContent(file, size_t{1} << 20)) {
        notifier().warning("Loudness table \"" + file.string() +
                           "\" is missing or empty: sone values are not corrected");
        return;
    }
    cor.makeCorrArr(file.string(), ' '); // warns about a bad file and leaves the table inactive
    cor.setapplDir(-1);
}

// Null for an index past the end, so copies and averaging treat a shorter source array as missing
// channels instead of reading out of range.
Tsamplemem* entry(const SampleArray& a, size_t i) {
    return i < a.size() ? a[i].get() : nullptr;
}

std::unique_ptr<Tsamplemem> deepCopy(const Tsamplemem* m) {
    return m ? std::unique_ptr<Tsamplemem>(Tsamplemem::copy(*m)) : nullptr;
}

} // namespace

std::filesystem::path soneTableFile() {
    return soneFileRef();
}
void setSoneTableFile(const std::filesystem::path& path) {
    soneFileRef() = path;
}

std::string_view measuringModeName(int32_t mode) {
    if (mode < 0 || mode >= MeasuringModeCount) return {};
    return MeasuringModeNames[static_cast<size_t>(mode)];
}

int32_t coerceMeasuringMode(int32_t mode) {
    // Index 12 is mapped to 1 before the range check; any other index outside 0..14 becomes 0.
    if (mode == 12) return 1;
    return mode >= 0 && mode < MeasuringModeCount ? mode : 0;
}

bool isFFTSize(int64_t n) {
    // n & (n - 1) clears the lowest set bit, so it is zero only for a power of two; the bounds
    // then limit it to 64 .. 4194304.
    return n >= 64 && n <= 4194304 && (n & (n - 1)) == 0;
}

int32_t coerceFFTSize(int64_t n) {
    // Trace for 700: the loop doubles 64 up to 512 (1024 > 700), then 1024 - 700 = 324 exceeds 700
    // - 512 = 188, so 512 stays. For 768 both distances are 256 and the tie gives 1024. Zero,
    // negatives and values under 64 give 64; anything above 4194304 gives 4194304.
    int32_t size = 64;
    while (size < 4194304 && int64_t(size) * 2 <= n)
        size *= 2;
    // size is the largest length not above n; the next one up may lie nearer (1000 -> 1024).
    // A tie takes the longer length, the finer resolution.
    if (size < 4194304 && n > size && int64_t(size) * 2 - n <= n - size) size *= 2;
    return size;
}

// ---- cFFTdat

cFFTdat::cFFTdat() = default;

cFFTdat::cFFTdat(const cFFTdat& f)
    : AvgType(eTimeDoAvg), MeasuringModeF(f.MeasuringModeF), DiagramForm(f.DiagramForm),
      MeasuringObj(f.MeasuringObj) {
    // A negative source count reads as no channels; entry() fills slots the source lacks with
    // null, so the copy always has n entries.
    const size_t n = static_cast<size_t>(std::max(f.fAnzICha, 0));
    pAverDatR.resize(n);
    pAverDatRph.resize(n);
    pAverDatRvect.resize(n);
    pAverpZ.resize(n);
    for (size_t i = 0; i < n; ++i) {
        pAverDatR[i] = deepCopy(entry(f.pAverDatR, i));
        pAverDatRph[i] = deepCopy(entry(f.pAverDatRph, i));
        pAverDatRvect[i] = deepCopy(entry(f.pAverDatRvect, i));
        pAverpZ[i] = deepCopy(entry(f.pAverpZ, i));
    }
    sampdats = deepCopy(f.sampdats.get());
    fAnzICha = f.fAnzICha;
    fAnzOCha = f.fAnzOCha;
    SamplesFFT = f.SamplesFFT;
    showbeforeIps_ms = f.showbeforeIps_ms;
    triggLevel = f.triggLevel;
    echo_ms = f.echo_ms;
    fftbeg_samp = f.fftbeg_samp;
    fft3Dstepping_ms = f.fft3Dstepping_ms;
    SampleOffset = f.SampleOffset;
    Sbefore = f.Sbefore;
    AveValue = f.AveValue;
    AveCounter = f.AveCounter;
    avememHeld = f.avememHeld;
    FFTwin = f.FFTwin;
    asyncIps = f.asyncIps;
    mlsAutoRecogn = f.mlsAutoRecogn;
    s2isphase = f.s2isphase;
    s2isGD = f.s2isGD;
    ips2ch = f.ips2ch;
    refmess = f.refmess;
    nextcurve = f.nextcurve;
    peakAuto = f.peakAuto;
    // The unit is taken with the table already loaded: a copy reads no file.
    fdbMode = f.fdbMode;
    CorLFakL = f.CorLFakL;
    CorLFakR = f.CorLFakR;
    CorLOffsL = f.CorLOffsL;
    CorLOffsR = f.CorLOffsR;
    CorLFakTimeR = f.CorLFakTimeR;
    CorLFakTimeL = f.CorLFakTimeL;
    commentFFT = f.commentFFT;
    SoneCor = f.SoneCor;
}

void cFFTdat::setdBMode(edBModi amode) {
    fdbMode = amode;
    // Only Sone loads a table and switches the weighting. The link and its analysis settings may
    // be absent, and then only the table is loaded.
    if (amode == dbMode_Sone) {
        loadSoneTable(SoneCor);
        if (MeasuringObj)
            if (cAnaPara* ana = MeasuringObj->fftAnalysisPara()) ana->filter = "A Weighting";
    } else {
        // Any other unit drops the table, so a later switch to Sone always reads the file anew.
        SoneCor = Tcorri();
    }
}

void cFFTdat::setAnzICha(int32_t cha) {
    // Clamping first makes a request for 5 the same as one for 2; an unchanged count keeps the
    // accumulators and any held sum.
    cha = std::clamp(cha, 0, 2);
    if (cha == fAnzICha) return;
    // Old accumulators are dropped only when there were channels. A new count of 0 then leaves
    // every array empty, because CreateAvemem returns early.
    if (fAnzICha > 0) removeAveMem();
    fAnzICha = cha;
    CreateAvemem();
}

void cFFTdat::CreateAvemem() {
    if (fAnzICha <= 0) return;
    // All four arrays get a fresh Tsamplemem(1000) per channel, replacing the blocks they held, so
    // no sum remains and the held flag is cleared.
    for (SampleArray* a : {&pAverDatR, &pAverDatRph, &pAverpZ, &pAverDatRvect}) {
        a->resize(static_cast<size_t>(fAnzICha));
        for (auto& m : *a)
            m = std::make_unique<Tsamplemem>(1000);
    }
    avememHeld = false;
}

void cFFTdat::SetAvemem(int32_t mem) {
    for (SampleArray* a : {&pAverDatR, &pAverDatRph, &pAverDatRvect})
        for (auto& m : *a)
            if (m) m->resize2(mem);
}

// As in SetAvemem, pAverpZ is not touched: only the magnitude, phase and vector sums are zeroed.
void cFFTdat::ClearAvemem() {
    for (SampleArray* a : {&pAverDatR, &pAverDatRph, &pAverDatRvect})
        for (auto& m : *a)
            if (m) m->fillComplete(0.0);
    avememHeld = false;
}

void cFFTdat::removeAveMem() {
    avememHeld = false;
    pAverDatR.clear();
    pAverDatRph.clear();
    pAverDatRvect.clear();
    pAverpZ.clear();
}

// ---- cAnaPara

void cAnaPara::copyfrom(const cAnaPara& a) {
    // AvgType and fresultWufDrift are saved, the whole object is assigned, and the two are put
    // back, so they survive a copy from another analysis.
    if (&a == this) return;
    const int32_t keepAvg = AvgType;
    const double keepDrift = fresultWufDrift;
    *this = a;
    AvgType = keepAvg;
    fresultWufDrift = keepDrift;
}

// ---- TGdata

TGdata::TGdata(cFFTdat& af) : AnaFFT(&af) {
    // Creating and then clearing the accumulators of af makes each new working set start its
    // average from an empty sum.
    af.CreateAvemem();
    af.ClearAvemem();
}

TGdata::TGdata(const TGdata& g)
    : ComStrList(g.ComStrList), sfi(g.sfi), timestamp(g.timestamp), Working(g.Working),
      xlinear(g.xlinear), MsgHandle(g.MsgHandle) {
    // The copy owns a new cFFTdat, copied from the source's or default, and points AnaFFT at it;
    // its destructor then removes only this owned cFFTdat's accumulators.
    ownFFT_ = g.AnaFFT ? std::make_unique<cFFTdat>(*g.AnaFFT) : std::make_unique<cFFTdat>();
    AnaFFT = ownFFT_.get();
    const size_t n = static_cast<size_t>(std::max(AnaFFT->fAnzICha, 0));
    asdDia.resize(n);
    asdZ.resize(n);
    asdPh.resize(n);
    asdZz.assign(n, nullptr);
    eMode.assign(n, edBFS);
    memalloced = true;
    for (size_t i = 0; i < n; ++i) {
        asdDia[i] = deepCopy(entry(g.asdDia, i));
        asdPh[i] = deepCopy(entry(g.asdPh, i));
        asdZ[i] = deepCopy(entry(g.asdZ, i));
        // The alias points at this copy's new asdZ block, not the source's, so it refers to memory
        // this object owns.
        asdZz[i] = asdZ[i].get();
        if (i < g.eMode.size()) eMode[i] = g.eMode[i];
        // memalloced ends false when any channel has no diagram, phase or time block; a source
        // with no channels leaves it true.
        if (!asdDia[i] && !asdPh[i] && !asdZ[i]) memalloced = false;
    }
    sdX = deepCopy(g.sdX.get());
    pointNotes = g.pointNotes;
}

TGdata::~TGdata() {
    sdX.reset();
    ReleaseGMem();
    // This clears the accumulators of whatever cFFTdat AnaFFT points at, including one the working
    // set does not own.
    if (AnaFFT) AnaFFT->removeAveMem();
    MsgHandle = nullptr;
}

std::unique_ptr<Tsamplemem> reuseOrNew(std::unique_ptr<Tsamplemem> spare, int32_t n) {
    if (!spare || spare->samples() != n || !spare->bMemIsAlloc)
        return std::make_unique<Tsamplemem>(n);
    // Tags and the offset flag are reset so the reused block carries nothing from its last use but
    // its samples.
    spare->Tag = spare->Align = 0;
    spare->bWithOffset = false;
    return spare;
}

namespace {
SampleArray takeEntries(SampleArray& a) {
    // Moving the vector out and resizing the emptied one hands the caller the blocks. This set
    // keeps the same count of null entries, so per-channel indexing still works.
    SampleArray taken = std::move(a);
    a.clear();
    a.resize(taken.size());
    return taken;
}
} // namespace

SampleArray TGdata::takeTimeCopies() {
    // The aliases are nulled first because they point at the blocks that are about to leave.
    std::fill(asdZz.begin(), asdZz.end(), nullptr);
    return takeEntries(asdZ);
}

SampleArray TGdata::takePhases() {
    return takeEntries(asdPh);
}

void TGdata::makeAsd(int32_t samplemem, SampleArray reuse) {
    // Every block is released before the resize, so nothing from the last pass survives except
    // blocks handed in through reuse.
    ReleaseGMem();
    const size_t n = AnaFFT ? static_cast<size_t>(std::max(AnaFFT->fAnzICha, 0)) : 0;
    asdDia.resize(n);
    asdZ.resize(n);
    asdPh.resize(n);
    asdZz.assign(n, nullptr);
    // resize keeps the y-value type of existing channels and gives edBFS only to new ones, whereas
    // asdZz is rebuilt as all null.
    eMode.resize(n, edBFS);
    memalloced = true;
    for (size_t i = 0; i < n; ++i)
        asdDia[i] = reuseOrNew(i < reuse.size() ? std::move(reuse[i]) : nullptr, samplemem);
}

void TGdata::ReleaseGMem() {
    // The aliases go first: they point into asdZ.
    std::fill(asdZz.begin(), asdZz.end(), nullptr);
    for (SampleArray* a : {&asdDia, &asdZ, &asdPh})
        for (auto& m : *a)
            m.reset();
}

// ---- free operations

int32_t AverageAvemem(SampleArray& asdDia, [[maybe_unused]] const std::vector<Tsamplemem*>& asdZz,
                      SampleArray& asdPh, cFFTdat& AnaFFT) {
    // The kind can be stored as time-domain or power, but the spectra are always averaged
    // arithmetically.
    AnaFFT.AvgType = eAriAvg;
    // The counter counts down once per block and never below 0. With AveValue 4 and AveCounter 4,
    // three calls add their blocks (counter 3, 2, 1), and the fourth, reaching 0, calls meanWith
    // with scale 0.25.
    AnaFFT.AveCounter = AnaFFT.AveCounter > 0 ? AnaFFT.AveCounter - 1 : 0;
    // With AveValue below 1 no spectrum is touched, but the counter still counts down and a held
    // sum is still cleared at 0.
    if (AnaFFT.AveValue >= 1) {
        const double scale = 1.0 / AnaFFT.AveValue;
        for (size_t i = 0; i < static_cast<size_t>(std::max(AnaFFT.fAnzICha, 0)); ++i) {
            const std::pair<Tsamplemem*, Tsamplemem*> pairs[] = {
                {entry(asdDia, i), entry(AnaFFT.pAverDatR, i)},
                {entry(asdPh, i), entry(AnaFFT.pAverDatRph, i)}};
            for (auto [data, acc] : pairs) {
                if (!data || !acc) continue;
                // The block that completes an average takes the mean in one pass; the sum is
                // cleared below.
                if (AnaFFT.AveCounter == 0) {
                    // Without a held sum the mean of one block is the block itself.
                    if (AnaFFT.avememHeld || scale != 1.0) data->meanWith(*acc, scale);
                } else {
                    // Marking the sums as held lets the completing block take the mean and makes
                    // the sums get cleared afterwards.
                    acc->add(*data);
                    AnaFFT.avememHeld = true;
                }
            }
        }
    }
    // Clearing waits until every channel has taken its mean; with AveValue 1 nothing was added, so
    // nothing is cleared.
    if (AnaFFT.AveCounter == 0 && AnaFFT.avememHeld) AnaFFT.ClearAvemem();
    return AnaFFT.AveCounter;
}

void setLevelCor(cFFTdat& a, const CalibrationValues& cal) {
    constexpr double fftOffset = FFTLevelOffset_dB;
    constexpr double pascalRef = 0.00002;
    const double In = cal.InCalVal_mV, PL = cal.PreAmp_dBL, PR = cal.PreAmp_dBR;
    auto pw = [](double x) { return std::pow(10.0, x); };
    auto lg = [](double x) { return std::log10(x); };
    // Units that differ only in their reference voltage (mV) and an extra offset.
    auto voltUnit = [&](double refmV, double extra_dB) {
        // r is full scale over the unit's reference. With 497 mV and dBV (1000 mV), r = 0.497 and
        // 20 lg r = -6.07 dB, so CorLOffsL = -6.07 + 11.39 + PL, about 5.32 dB without preamp
        // gain, and CorLFakTimeL = 0.497.
        const double r = In / refmV;
        a.CorLFakL = a.CorLFakR = 1.0;
        a.CorLOffsL = 20 * lg(r) + fftOffset + PL + extra_dB;
        a.CorLOffsR = 20 * lg(r) + fftOffset + PR + extra_dB;
        a.CorLFakTimeL = pw((PL + extra_dB) / 20) * r;
        a.CorLFakTimeR = pw((PR + extra_dB) / 20) * r;
    };
    // A unit outside the cases leaves all six values as they were.
    switch (a.fdbMode) {
    case dBMode_dbFS:
        a.CorLFakL = a.CorLFakR = 1.0;
        a.CorLOffsL = fftOffset + PL;
        a.CorLOffsR = fftOffset + PR;
        a.CorLFakTimeL = pw(PL / 20);
        a.CorLFakTimeR = pw(PR / 20);
        break;
    case dbMode_dBV:
        voltUnit(1000.0, 0.0);
        break;
    case dbMode_dBu:
    case dbMode_dBm:
        voltUnit(775.0, 0.0);
        break;
    case dBMode_dB:
        voltUnit(1000.0, -3.0);
        break;
    case dbMode_dBSPL:
    case dbMode_Sone: {
        // Full-scale sound pressure in dB re 20 uPa. With 497 mV at full scale and 10 mV/Pa the
        // pressure is 49.7 Pa, and 20 lg(49.7 / 0.00002) = 127.9 dB.
        const double splL = 20 * lg(In / cal.MicSens_mVpPaL / pascalRef);
        const double splR = 20 * lg(In / cal.MicSens_mVpPaR / pascalRef);
        a.CorLFakL = a.CorLFakR = 1.0;
        a.CorLOffsL = splL + fftOffset + PL;
        a.CorLOffsR = splR + fftOffset + PR;
        a.CorLFakTimeL = pw((splL + 3 + PL) / 20);
        a.CorLFakTimeR = pw((splR + 3 + PR) / 20);
        break;
    }
    case dbMode_Pa:
        // Pascal of the same signal as dBSPL: 20 lg(p / 20 uPa) equals the dBSPL reading.
        a.CorLFakL = pw((fftOffset + PL) / 20) * In / cal.MicSens_mVpPaL;
        a.CorLFakR = pw((fftOffset + PR) / 20) * In / cal.MicSens_mVpPaR;
        a.CorLOffsL = a.CorLOffsR = 0.0;
        a.CorLFakTimeL = a.CorLFakTimeR = 1.0;
        break;
    case dbMode_milliVolt:
        a.CorLFakL = pw((fftOffset + PL) / 20) * In;
        a.CorLFakR = pw((fftOffset + PR) / 20) * In;
        a.CorLOffsL = a.CorLOffsR = 0.0;
        a.CorLFakTimeL = pw(PL / 20) * In;
        a.CorLFakTimeR = pw(PR / 20) * In;
        break;
    default:
        break;
    }
}

namespace {

std::string unitOfMode(edBModi m) {
    const LevelUnitRow* row = levelUnitRow(m);
    return row ? row->axisLabel : "";
}

std::string distortionUnit(const UnitLabelContext& ctx) {
    return ctx.DistortionUnitInPercent ? "%" : "dB";
}

void modeOverrides(const cFFTdat& a, const UnitLabelContext& ctx, std::string& s) {
    const ModeUnits units = measurementOfMode(a.MeasuringModeF).units;
    // Both checks run after the sweep rules, so a mode's units override the labels from the level
    // unit and from the sweep.
    if (units == ModeUnits::Distortion) s = distortionUnit(ctx);
    if (units == ModeUnits::Decibel) s = "dB ";
}

} // namespace

std::string getUnitStr(const cFFTdat& AnaFFT, const UnitLabelContext& ctx) {
    std::string s = unitOfMode(AnaFFT.fdbMode);
    // Sweep rules are applied in order after the level unit, so a later rule replaces an earlier
    // one; for example, mode 7 replaces a label set before it.
    if (ctx.sweepActive) {
        if (ctx.sweepMode == 6 || ctx.sweepMode == 8) s = "Ohm";
        if (ctx.sweepMode == 7) s = distortionUnit(ctx);
        // A response against a reference channel is a ratio, whatever the level unit.
        if (ctx.sweepMode == 3 && !ctx.sweepRefStereo) s = "dB";
    }
    modeOverrides(AnaFFT, ctx, s);
    return s;
}

std::string getUnitStr2(const cFFTdat& AnaFFT, const UnitLabelContext& ctx) {
    std::string s = unitOfMode(AnaFFT.fdbMode);
    const ModeUnits units = measurementOfMode(AnaFFT.MeasuringModeF).units;
    // Phase and group delay relabel the second axis only in impulse and decibel modes; if both
    // flags are set, ms wins because it is assigned second.
    if (units == ModeUnits::Impulse || units == ModeUnits::Decibel) {
        if (AnaFFT.s2isphase) s = "\u00B0";
        if (AnaFFT.s2isGD) s = "ms";
    }
    if (ctx.sweepActive) {
        if (ctx.sweepMode == 3 && !ctx.sweepRefStereo) s = "dB";
        if (ctx.sweepMode == 6 || ctx.sweepMode == 8) s = "\u00B0";
        // A phase sweep labels in degrees unless the reference is stereo; a distortion sweep,
        // checked after it, still overrides that label.
        if (ctx.wobphase && !ctx.sweepRefStereo) s = "\u00B0";
        if (ctx.sweepMode == 7) s = distortionUnit(ctx);
    }
    modeOverrides(AnaFFT, ctx, s);
    return s;
}

} // namespace tonalyx
