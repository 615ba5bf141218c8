/*
 * Builds the table of built-in measuring-mode rows and answers lookups, option words and
 * status-panel text from it. The FFT, sweep and impulse rows come from three helper builders that
 * fill the fields those kinds share, while the scope, power-distortion and empty rows are written
 * out by hand. The table is built on the first call and then shared, and each row's index equals
 * its mode number. MeasurementRegistry copies these rows and pairs each with an empty factory; add
 * and addMode fill the factories, and create calls the factory of the mode's entry.
 */
#include "measure/core/registry.h"

#include "dsp/fft.h"
#include "platform/numbers.h"
#include "soundservice/boundary_records.h"

#include <algorithm>

namespace tonalyx {

namespace {

// Sets each listed bit in a 16-bit word; for example, {1, 7} gives 2 + 128 = 130. A listed bit
// repeated twice changes nothing, and a bit of 16 or more falls outside the cast.
constexpr uint16_t bits(std::initializer_list<int> list) {
    uint16_t w = 0;
    for (int b : list)
        w = static_cast<uint16_t>(w | (1u << b));
    return w;
}

// FFT dialog words: the 2D FFT offers a new curve per measurement and the window; the impulse
// modes the impulse's options, more of them while the generator plays the impulse itself.
constexpr uint16_t kFFT2DOptions = bits({1, 7});
constexpr uint16_t kImpulseOptions = bits({2, 3, 7, 8, 9});
// The 3D impulse word is the 2D one plus bit 0. RT60 gets it too, because impulseRow gives every
// non-2D impulse mode this word.
constexpr uint16_t kImpulse3DOptions = kImpulseOptions | bits({0});
constexpr uint16_t kPulsedExtra = bits({4});
constexpr uint16_t kImpulse2DPulsedExtra = bits({1, 4, 5, 6, 10});

// Fills the fields the FFT modes share and derives the 2D/3D differences from `form`.
ModeRow fftRow(int32_t mode, eSampleMode form, ModeText caption, int32_t button,
               int32_t helpTopic) {
    ModeRow r;
    r.mode = mode;
    r.kind = MeasurementKind::FFT;
    r.form = form;
    r.caption = caption;
    r.button = button;
    // The meter variant holds down the 2D FFT's button, since it has no button of its own.
    r.buttonOf = mode == kModeFFT2DMeter ? kModeFFT2D : mode;
    r.status = form == Sample_3D ? ModeText{"3D FFT ", "3D FFT "} : ModeText{"2D FFT ", "2D FFT "};
    r.statusForm = ModeStatusForm::FFT;
    r.start = ModeStart::Continuous;
    r.generator = ModeGenerator::Always;
    r.averaging = form == Sample_2D;
    r.analyseMenus = true;
    r.levelMeter = form == Sample_2D;
    r.secondaryPanel = mode == kModeFFT2D ? kPanelTimeDiagram : kPanelNone;
    // Both words are the same for 2D, so the generator's signal never changes a 2D FFT's dialog;
    // 3D FFT rows get 0 in both.
    r.fftOptions = r.fftOptionsPulsed = form == Sample_2D ? kFFT2DOptions : 0;
    r.helpTopic = helpTopic;
    r.setupDialog = "fft";
    r.freshLevels = form == Sample_2D;
    // The meter variant is never remembered as the start mode.
    r.restorable = mode != kModeFFT2DMeter;
    return r;
}

ModeRow sweepRow(int32_t mode, ModeText caption, int32_t button, ModeText status,
                 ModeStatusForm statusForm, int32_t helpTopic) {
    ModeRow r;
    r.mode = mode;
    r.kind = MeasurementKind::Sweep;
    r.form = Samplesweep;
    r.caption = caption;
    r.button = button;
    r.buttonOf = mode;
    r.status = status;
    r.statusForm = statusForm;
    r.start = ModeStart::Stepped;
    // `generator` keeps the row default Never, so a sweep shows neither group of generator
    // controls.
    r.generatorEdit = ModeGenerator::Never;
    r.progressPanel = "sweep";
    r.analyseMenus = true;
    // The meter beside a response, an impedance or a loudspeaker plot would carry the scale of
    // its phase axis, not a level: only the distortion sweep shows one.
    r.levelMeter = mode == kModeDistortion;
    r.secondaryPanel = mode == kModeLoudspeaker ? kPanelLoudspeaker : kPanelNone;
    r.helpTopic = helpTopic;
    r.setupDialog = "sweep";
    r.freshDiagram = true;
    r.restorable = true;
    return r;
}

ModeRow impulseRow(int32_t mode, eSampleMode form, ModeText caption, int32_t button,
                   ModeText status, int32_t helpTopic) {
    ModeRow r;
    r.mode = mode;
    r.kind = MeasurementKind::Impulse;
    r.form = form;
    r.caption = caption;
    r.button = button;
    r.buttonOf = mode;
    r.status = status;
    // RT60 uses the impulse builder but turns off the generator, the analysis menus and
    // recalculation.
    const bool rt60 = mode == kModeRT60;
    r.statusForm = rt60 ? ModeStatusForm::SetupOnly : ModeStatusForm::Impulse;
    r.start = ModeStart::Continuous;
    r.generator = rt60 ? ModeGenerator::Never : ModeGenerator::UnlessExternalImpulse;
    r.generatorEdit = rt60 ? ModeGenerator::Always : ModeGenerator::UnlessExternalImpulse;
    r.analyseMenus = !rt60;
    r.recalculate = !rt60;
    r.levelMeter = mode != kModeImpulse2D;
    // The recorded response is shown above its spectrum.
    r.secondaryPanel = mode == kModeImpulse3D ? kPanelNone
                       : rt60                 ? kPanelReverb
                                              : kPanelTimeDiagram;
    r.units = rt60 ? ModeUnits::Decibel : ModeUnits::Impulse;
    r.fftOptions = mode == kModeImpulse2D ? kImpulseOptions : kImpulse3DOptions;
    // Example: 2D impulse gives 908 | 16 | 1138 = 2046, which is bits 1 to 10. 3D impulse and RT60
    // give 909 | 16 = 925.
    r.fftOptionsPulsed =
        r.fftOptions | kPulsedExtra | (mode == kModeImpulse2D ? kImpulse2DPulsedExtra : 0);
    // Overrides the row default of 6.
    r.analysisOptions = 0;
    r.resultTextSettings = mode == kModeImpulse2D;
    r.helpTopic = helpTopic;
    r.setupDialog = "fft";
    r.restorable = true;
    return r;
}

std::vector<ModeRow> makeBuiltInModes() {
    std::vector<ModeRow> rows;
    // Row 0 keeps kind None, so add never gives it a factory and it makes no object.
    ModeRow none;
    none.status = {"NoMode ", "NoMode "};
    none.statusForm = ModeStatusForm::NoMode;
    none.helpTopic = 0;
    rows.push_back(none);

    rows.push_back(fftRow(kModeFFT2D, Sample_2D, {"2D FFT", "2D FFT"}, 1, 2000));
    rows.push_back(fftRow(kModeFFT3D, Sample_3D, {"3D FFT", "3D FFT"}, 2, 2010));
    rows.push_back(sweepRow(kModeSweep, {"Sweep", "Wobbeln"}, 3, {"Sweep  ", "Wobbeln  "},
                            ModeStatusForm::Setup, 2020));
    rows.push_back(impulseRow(kModeImpulse2D, Sample_2D, {"2D Impulse", "2D Impuls"}, 8,
                              {"2D diagram with ", "2D-Diagramm mit "}, 2030));
    rows.push_back(impulseRow(kModeImpulse3D, Sample_3D, {"3D Impulse", "3D Impuls"}, 9,
                              {"3D diagram with ", "3D-Diagramm mit "}, 2040));
    rows.push_back(sweepRow(kModeImpedance, {"Impedance", "Impedanz"}, 4,
                            {"Impedance magnitude  ", "Impedanzbetrag  "}, ModeStatusForm::Setup,
                            2050));
    rows.push_back(sweepRow(kModeDistortion, {"Distortion", "Klirrfaktor"}, 6,
                            {"Distortion Measurement ", "Klirrfaktormessung "},
                            ModeStatusForm::SetupOnly, 2060));
    // The loudspeaker's parameters come from two impedance sweeps.
    rows.push_back(sweepRow(kModeLoudspeaker, {"TSP", "TSP"}, 5,
                            {"Thiele Small Parameter ", "Thiele Small Parameter "},
                            ModeStatusForm::Setup, 2070));

    ModeRow scope;
    scope.mode = kModeScope;
    scope.kind = MeasurementKind::Scope;
    scope.form = SampleOszi;
    scope.caption = {"Oscilloscope", "Oszilloskop"};
    scope.button = 10;
    scope.buttonOf = kModeScope;
    scope.status = {"Oscilloscope ", "Oszilloskop "};
    scope.statusForm = ModeStatusForm::Setup;
    scope.start = ModeStart::Continuous;
    scope.generator = ModeGenerator::Always;
    scope.analyseMenus = true;
    scope.levelMeter = false;
    scope.secondaryPanel = kPanelScope;
    scope.helpTopic = 2080;
    scope.setupDialog = "scope";
    scope.setupWhileRunning = true;
    scope.restorable = true;
    rows.push_back(scope);

    ModeRow power;
    power.mode = kModePowerDistortion;
    power.kind = MeasurementKind::PowerDistortion;
    power.form = Sample_2D;
    power.caption = {"Power distortion", "Leistungsklirrfaktor"};
    power.button = 7;
    power.buttonOf = kModePowerDistortion;
    power.status = {"Power Distortion Measurement ", "Leistungsklirrfaktormessung "};
    power.statusForm = ModeStatusForm::SetupOnly;
    power.start = ModeStart::Stepped;
    power.generatorEdit = ModeGenerator::Never;
    power.progressPanel = "powdist";
    power.analyseMenus = true;
    power.levelMeter = false;
    power.units = ModeUnits::Distortion;
    power.helpTopic = 2090;
    power.setupDialog = "powdist";
    power.freshDiagram = true;
    power.restorable = true;
    rows.push_back(power);

    rows.push_back(impulseRow(kModeRT60, Sample_2D, {"RT60", "RT60"}, 0,
                              {"RT60 Measurement ", "RT60-Messung "}, 2100));
    // The same 2D FFT with a VU meter in place of the time diagram.
    rows.push_back(fftRow(kModeFFT2DMeter, Sample_2D, {"2D FFT", "2D FFT"}, 0, 2000));
    // Indexing by mode number works only because the rows were pushed in mode order 0, 1, 2 and so
    // on.
    rows[kModeFFT2D].resultTextSettings = rows[kModeFFT2DMeter].resultTextSettings = true;

    // Modes 13 and 14 are placeholder rows of kind None, so they make no object. Mode 14 gets help
    // topic 2110 and mode 13 the default 2.
    for (int32_t mode : {13, 14}) {
        ModeRow spare;
        spare.mode = mode;
        spare.status = {"2D FFT ", "2D FFT "};
        spare.helpTopic = mode == 14 ? 2110 : 2;
        rows.push_back(spare);
    }
    // MeasuringModeNames must have an entry for every mode from 0 to 14.
    for (ModeRow& r : rows)
        r.key = MeasuringModeNames[static_cast<size_t>(r.mode)];
    return rows;
}

// Describes the impulse source. An asynchronous impulse wins over the generator, and without a
// generator record the text is empty. For modeR 5, 6 and 7 it appends the FFT size; for example,
// modeR 6 with SamplesFFT 4096 ends in "  FFT: 4096". Any other modeR gives an empty string.
std::string impulseSignal(const cFFTdat& fft, const TrecWaveGO* go) {
    if (fft.asyncIps) return "ext. Impulse";
    if (!go) return {};
    const std::string points = "  FFT: " + std::to_string(fft.SamplesFFT);
    switch (go->modeR) {
    case 5:
        return "dirac length: " + std::to_string(go->OShotsamples) + points;
    case 6:
        return "MLS size: " + std::to_string(go->MLSsize) + points;
    case 7:
        return "Burst Freq/Waves: " + std::to_string(toInt32(go->GenFreqR)) + "/" +
               std::to_string(go->AnzWave) + points;
    default:
        return {};
    }
}

} // namespace

const std::vector<ModeRow>& builtInModes() {
    // A function-local static, built on the first call; C++ makes that initialisation run once
    // even under concurrent first calls.
    static const std::vector<ModeRow> rows = makeBuiltInModes();
    return rows;
}

const ModeRow& measurementOfMode(int32_t mode) {
    const auto& rows = builtInModes();
    // Any negative number or number past the last row falls back to row 0.
    if (mode < 0 || mode >= static_cast<int32_t>(rows.size())) return rows[0];
    return rows[static_cast<size_t>(mode)];
}

uint16_t fftDialogOptions(const ModeRow& row, int32_t signalKind) {
    // These are the same three signal kinds impulseSignal labels as dirac, MLS and burst. Example:
    // 2D impulse with kind 6 gives 2046, and with kind 1 gives 908.
    const bool pulsed = signalKind == 5 || signalKind == 6 || signalKind == 7;
    return pulsed ? row.fftOptionsPulsed : row.fftOptions;
}

std::string modeStatusText(const ModeRow& row, const ModeStatusInput& in) {
    const char* points = in.german ? " Punkte, Fenster: " : " Points, Window: ";
    // zustr comes before "Setup:"; the SetupOnly form leaves it out.
    const std::string setup = in.zustr + "Setup: " + in.setupName;
    const std::string status = row.status.in(in.german);
    switch (row.statusForm) {
    case ModeStatusForm::NoMode:
        return "B" + status;
    case ModeStatusForm::FFT:
        return "B" + status + "[" + std::to_string(in.fft.SamplesFFT) + points +
               FFTwindowName(in.fft.FFTwin) + " ]  " + setup;
    case ModeStatusForm::Setup:
        return "B" + status + setup;
    case ModeStatusForm::SetupOnly:
        return "B" + status + "Setup: " + in.setupName;
    case ModeStatusForm::Impulse:
        // An asynchronous impulse replaces the row's status text, and impulseSignal then adds
        // "ext. Impulse".
        return std::string("B") + (in.fft.asyncIps ? "Async Impulse measurement " : status) +
               impulseSignal(in.fft, in.generator) + "  " + setup;
    }
    // Reached only for a statusForm value outside the listed cases.
    return "B" + status;
}

// Each entry holds its own copy of a built-in row, so addMode can replace entries without touching
// builtInModes.
MeasurementRegistry::MeasurementRegistry() {
    for (const ModeRow& r : builtInModes())
        entries_.push_back({r, {}});
}

void MeasurementRegistry::add(MeasurementKind kind, MeasurementFactory factory) {
    // Rows 0, 13 and 14 have kind None, so they can never get a factory through this call.
    if (kind == MeasurementKind::None) return;
    // Every row of the kind gets a copy of the same factory. For example, FFT covers modes 1, 2
    // and 12; Sweep covers 3, 6, 7 and 8; Impulse covers 4, 5 and 11.
    for (Entry& e : entries_)
        if (e.row.kind == kind) e.factory = factory;
}

void MeasurementRegistry::addMode(const ModeRow& row, MeasurementFactory factory) {
    // Finds the first entry whose mode is not below the new one, which keeps entries_ in ascending
    // mode order. Example: mode 7 replaces the distortion row, and mode 20 is appended at the end.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.row.mode >= row.mode; });
    if (it != entries_.end() && it->row.mode == row.mode)
        *it = {row, std::move(factory)};
    else
        entries_.insert(it, {row, std::move(factory)});
}

const MeasurementRegistry::Entry* MeasurementRegistry::find(int32_t mode) const {
    // A linear scan returning the first match; addMode keeps mode numbers unique.
    for (const Entry& e : entries_)
        if (e.row.mode == mode) return &e;
    return nullptr;
}

bool MeasurementRegistry::has(MeasurementKind kind) const {
    if (kind == MeasurementKind::None) return false;
    // A row of the kind counts only if its factory is non-empty.
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.row.kind == kind && bool(e.factory); });
}

bool MeasurementRegistry::makes(int32_t mode) const {
    const Entry* e = find(mode);
    return e && e->factory;
}

const ModeRow& MeasurementRegistry::row(int32_t mode) const {
    const Entry* e = find(mode);
    // The front entry is mode 0 unless addMode inserted a negative mode before it.
    return e ? e->row : entries_.front().row;
}

// Returns copies, so callers cannot change the registry's rows through them.
std::vector<ModeRow> MeasurementRegistry::rows() const {
    std::vector<ModeRow> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_)
        out.push_back(e.row);
    return out;
}

std::unique_ptr<tMeasureObj> MeasurementRegistry::create(int32_t mode,
                                                         const MeasureEnvironment& env) const {
    const Entry* e = find(mode);
    // Null both for an unknown mode and for a known mode that has no factory.
    if (!e || !e->factory) return nullptr;
    return e->factory(e->row, env);
}

MeasurementRegistry& measurementRegistry() {
    // The single program-wide instance, constructed on its first use.
    static MeasurementRegistry registry;
    return registry;
}

} // namespace tonalyx
