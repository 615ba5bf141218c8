/*
 * Reads a bench description (INI text) into a BenchConfig and turns that config into per-sample
 * processing of a stereo signal. Loading runs loadBenchConfig → readBenchFile (guarded raw read) →
 * benchConfigFromText (section count check, observer call) → parseBenchConfig, which first warns
 * about unknown keys and then fills each field, keeping its default and adding a warning whenever
 * a value is bad. StereoDut is built from a finished config and a sample rate: a DutChain of
 * stages per side, then optional impedance, crosstalk, room and external stages. Every stage keeps
 * its state between process calls, so blocks must be passed in stream order.
 */
#include "soundservice/device/bench_dut.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonalyx {

namespace {

// Upper limits for the readers below; a value outside them is warned about and left at its default
// rather than clamped.
constexpr size_t kMaxPolyTerms = 16;
constexpr size_t kMaxBiquads = 64;
constexpr int32_t kMaxDelaySamples = 1 << 22; // about 22 s at 192 kHz
constexpr double kMaxLatencyMs = 1000.0;
constexpr double kMaxSpeedFactor = 1000.0;
constexpr double kMaxStartDelayMs = 60000.0;

// Test hook, called just before each text that passes the section check is parsed; atomic so it
// may be set while another thread loads a bench. Null means no call.
std::atomic<void (*)()> parseObserver{nullptr};

} // namespace

// A config that must not be used: usable is false and the reason is its only warning.
BenchConfig refusedConfig(std::string why) {
    BenchConfig cfg;
    cfg.usable = false;
    cfg.warnings.push_back(std::move(why));
    return cfg;
}

namespace {

// Always yields at least one part; separators at the ends or next to each other give empty parts,
// so "a,,b" → "a", "", "b" and "" → one empty part. The views point into s, which must outlive
// them.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = s.find(sep, start);
        // On the last part end is npos, and substr(start, npos) takes the rest of the text.
        parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// A comma-separated list of finite reals; nullopt when any item does not read.
std::optional<std::vector<double>> parseRealList(std::string_view s) {
    // One bad item discards the whole list; callers check for empty text first.
    std::vector<double> out;
    for (auto item : splitOn(s, ',')) {
        auto v = parseReal(item);
        if (!v || !std::isfinite(*v)) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// Wraps the document and appends every complaint to cfg's warnings as "[section] key: why
// (ignored)". It holds references, so the document and config must outlive it.
class Reader {
  public:
    Reader(const IniDocument& ini, BenchConfig& cfg) : ini_(ini), cfg_(cfg) {}

    bool has(std::string_view section, std::string_view key) const {
        return ini_.valueExists(section, key);
    }
    std::string text(std::string_view section, std::string_view key) const {
        // An absent key reads as empty text, with surrounding blanks trimmed.
        return std::string(trimBlanks(ini_.readString(section, key, "")));
    }
    void warn(std::string_view section, std::string_view key, std::string_view why) {
        cfg_.warnings.push_back("[" + std::string(section) + "] " + std::string(key) + ": " +
                                std::string(why) + " (ignored)");
    }
    // A finite real within [lo, hi]; the default when absent or bad.
    double real(std::string_view section, std::string_view key, double def, double lo, double hi) {
        // An absent key returns the default without a warning; a present key that is unreadable,
        // infinite or outside the inclusive [lo, hi] warns and also returns the default.
        if (!has(section, key)) return def;
        auto v = parseReal(text(section, key));
        if (!v || !std::isfinite(*v) || *v < lo || *v > hi) {
            warn(section, key, "not a number in range");
            return def;
        }
        return *v;
    }
    int64_t integer(std::string_view section, std::string_view key, int64_t def, int64_t lo,
                    int64_t hi) {
        if (!has(section, key)) return def;
        auto v = parseInteger(text(section, key));
        if (!v || *v < lo || *v > hi) {
            warn(section, key, "not an integer in range");
            return def;
        }
        return *v;
    }
    // An absent or empty key gives an empty list quietly; one unreadable item drops the whole list
    // with a warning.
    std::vector<int64_t> integerList(std::string_view section, std::string_view key) {
        std::vector<int64_t> out;
        if (!has(section, key)) return out;
        std::string t = text(section, key);
        if (t.empty()) return out;
        for (auto item : splitOn(t, ',')) {
            auto v = parseInteger(item);
            if (!v) {
                warn(section, key, "not a list of integers");
                return {};
            }
            out.push_back(*v);
        }
        return out;
    }

  private:
    const IniDocument& ini_;
    BenchConfig& cfg_;
};

// Each side takes its own input unless Source says otherwise; "none" or an empty Source gives -1,
// and an unknown word keeps the side's default.
void readChannel(Reader& r, std::string_view sec, int side, BenchChannelConfig& ch) {
    ch.source = side;
    if (r.has(sec, "Source")) {
        std::string s = r.text(sec, "Source");
        if (equalsIgnoreCase(s, "L") || equalsIgnoreCase(s, "left"))
            ch.source = 0;
        else if (equalsIgnoreCase(s, "R") || equalsIgnoreCase(s, "right"))
            ch.source = 1;
        else if (equalsIgnoreCase(s, "none") || s.empty())
            ch.source = -1;
        else
            r.warn(sec, "Source", "expected L, R or none");
    }
    ch.gainDb = r.real(sec, "GainDb", 0.0, -400.0, 200.0);
    // The narrowing cast cannot lose bits: the range check caps the value at kMaxDelaySamples,
    // which fits in int32.
    ch.delaySamples = static_cast<int32_t>(r.integer(sec, "DelaySamples", 0, 0, kMaxDelaySamples));
    ch.dc = r.real(sec, "DC", 0.0, -1e6, 1e6);
    // 0 means no clip stage is built (DutChain requires clipAt > 0).
    ch.clipAt = r.real(sec, "ClipAt", 0.0, 0.0, 1e6);
    // A second gain applied after the clip stage in DutChain, so it scales the clipped signal.
    ch.dividerDb = r.real(sec, "DividerDb", 0.0, -400.0, 200.0);
    if (r.has(sec, "Poly") && !r.text(sec, "Poly").empty()) {
        auto v = parseRealList(r.text(sec, "Poly"));
        // More than kMaxPolyTerms coefficients, or any unreadable one, leaves poly empty.
        if (!v || v->size() > kMaxPolyTerms)
            r.warn(sec, "Poly", "expected up to 16 comma-separated numbers");
        else
            ch.poly = *v;
    }
    // Sections are split on ';' and blank parts are skipped, so a trailing ';' is accepted. Each
    // section needs exactly five numbers, with a0 taken as 1; one bad section rejects the whole
    // cascade.
    if (r.has(sec, "Biquads") && !r.text(sec, "Biquads").empty()) {
        std::vector<std::array<double, 5>> sections;
        bool ok = true;
        const std::string text = r.text(sec, "Biquads");
        for (auto part : splitOn(text, ';')) {
            if (trimBlanks(part).empty()) continue;
            auto v = parseRealList(part);
            if (!v || v->size() != 5) {
                ok = false;
                break;
            }
            sections.push_back({(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4]});
        }
        if (!ok || sections.size() > kMaxBiquads)
            r.warn(sec, "Biquads", "expected sections b0,b1,b2,a1,a2 separated by ';'");
        else
            ch.biquads = std::move(sections);
    }
    if (r.has(sec, "Hum") && !r.text(sec, "Hum").empty()) {
        auto v = parseRealList(r.text(sec, "Hum"));
        // Only a positive frequency and a level of at most 40 dBFS are required; neither has a
        // further bound.
        if (!v || v->size() != 2 || (*v)[0] <= 0.0 || (*v)[1] > 40.0)
            r.warn(sec, "Hum", "expected frequency, dBFS");
        else
            ch.hum = std::array<double, 2>{(*v)[0], (*v)[1]};
    }
    if (r.has(sec, "FM") && !r.text(sec, "FM").empty()) {
        auto v = parseRealList(r.text(sec, "FM"));
        // The delay swing dev / (2 pi rate) stays below 0.35 s.
        if (!v || v->size() != 2 || !((*v)[0] >= 0.05 && (*v)[0] <= 1000.0) ||
            !((*v)[1] >= 0.0 && (*v)[1] <= 10.0))
            r.warn(sec, "FM", "expected rate 0.05..1000 Hz, peak deviation 0..10 %");
        else
            ch.fm = std::array<double, 2>{(*v)[0], (*v)[1]};
    }
}

} // namespace

// Left output follows the left input and right the right input, so an empty bench passes both
// sides straight through.
BenchConfig::BenchConfig() {
    channel[0].source = 0;
    channel[1].source = 1;
}

namespace {

// Known keys for the unknown-key check in parseBenchConfig; a key read by readImpedance but
// missing here would be reported as unknown, so the two must stay in step.
const std::vector<std::string_view> impedanceKeys{
    "Rs",  "Network", "R",          "L",   "C",        "Re",        "Le",      "Fs",
    "Qms", "Qes",     "Resonance2", "Mms", "Diameter", "AddedMass", "BoxLitre"};
const std::vector<std::string_view> externalKeys{"Tones", "LevelDbfs", "StepMs", "File", "DiracMs"};

// Without an [Impedance] section cfg.impedance stays empty and StereoDut builds no impedance
// stage.
void readImpedance(Reader& r, const IniDocument& ini, BenchConfig& cfg) {
    const std::string_view s = "Impedance";
    if (!ini.sectionExists(s)) return;
    BenchImpedanceConfig z;
    z.rs = r.real(s, "Rs", 8.0, 1e-3, 1e6);
    if (r.has(s, "Network")) {
        const std::string n = r.text(s, "Network");
        if (equalsIgnoreCase(n, "series"))
            z.network = BenchImpedanceConfig::Network::Series;
        else if (equalsIgnoreCase(n, "parallel"))
            z.network = BenchImpedanceConfig::Network::Parallel;
        else if (equalsIgnoreCase(n, "speaker"))
            z.network = BenchImpedanceConfig::Network::Speaker;
        else if (equalsIgnoreCase(n, "open"))
            z.network = BenchImpedanceConfig::Network::Open;
        else if (equalsIgnoreCase(n, "short"))
            z.network = BenchImpedanceConfig::Network::Short;
        else
            r.warn(s, "Network", "expected series, parallel, speaker, open or short");
    }
    z.r = r.real(s, "R", 0.0, 0.0, 1e6);
    z.l = r.real(s, "L", 0.0, 0.0, 1e3);
    z.c = r.real(s, "C", 0.0, 0.0, 1e3);
    z.re = r.real(s, "Re", 6.0, 1e-3, 1e6);
    z.le = r.real(s, "Le", 0.0, 0.0, 1.0);
    z.fs = r.real(s, "Fs", 50.0, 1.0, 20000.0);
    z.qms = r.real(s, "Qms", 5.0, 0.05, 1000.0);
    z.qes = r.real(s, "Qes", 0.5, 0.01, 1000.0);
    if (r.has(s, "Resonance2") && !r.text(s, "Resonance2").empty()) {
        auto v = parseRealList(r.text(s, "Resonance2"));
        if (!v || v->size() != 3 || !((*v)[0] >= 1 && (*v)[0] <= 20000) || !((*v)[1] >= 0.05) ||
            !((*v)[2] >= 0.01) || (*v)[1] > 1000 || (*v)[2] > 1000)
            r.warn(s, "Resonance2", "expected fs 1..20000 Hz, Qms, Qes");
        else
            z.second = std::array<double, 3>{(*v)[0], (*v)[1], (*v)[2]};
    }
    z.mmsGram = r.real(s, "Mms", 20.0, 0.01, 1e5);
    z.diameterMm = r.real(s, "Diameter", 200.0, 1.0, 5000.0);
    z.addedGram = r.real(s, "AddedMass", 0.0, 0.0, 1e5);
    z.boxLitre = r.real(s, "BoxLitre", 0.0, 0.0, 1e6);
    // A driver loaded with added mass and one in a box cannot both be modelled; the mass is kept
    // and the box dropped.
    if (z.addedGram > 0 && z.boxLitre > 0) {
        r.warn(s, "BoxLitre", "AddedMass and BoxLitre exclude each other (the box is ignored)");
        z.boxLitre = 0;
    }
    const bool elements = z.network == BenchImpedanceConfig::Network::Series ||
                          z.network == BenchImpedanceConfig::Network::Parallel;
    // A series or parallel network with R, L and C all zero would have no element, so the whole
    // section is dropped rather than simulated.
    if (elements && z.r == 0 && z.l == 0 && z.c == 0) {
        r.warn(s, "R", "the network has no element (no impedance stage)");
        return;
    }
    cfg.impedance = z;
}

// The external source is built only if at least one of Tones, File or DiracMs gives it something
// to play.
void readExternal(Reader& r, const IniDocument& ini, BenchConfig& cfg) {
    const std::string_view s = "External";
    if (!ini.sectionExists(s)) return;
    BenchExternalConfig e;
    if (r.has(s, "Tones") && !r.text(s, "Tones").empty()) {
        auto v = parseRealList(r.text(s, "Tones"));
        // Every tone must lie in 0..1e6 Hz, at most 10000 of them; one bad entry rejects the list.
        bool ok = v && !v->empty() && v->size() <= 10000;
        for (size_t i = 0; ok && i < v->size(); ++i)
            ok = (*v)[i] >= 0 && (*v)[i] <= 1e6;
        if (!ok)
            r.warn(s, "Tones", "expected up to 10000 frequencies 0..1000000 Hz");
        else
            e.tones = *v;
    }
    e.levelDbfs = r.real(s, "LevelDbfs", -6.0, -400.0, 40.0);
    e.stepMs = r.real(s, "StepMs", 1000.0, 1.0, 3.6e6);
    e.file = r.text(s, "File");
    // The error_code overload makes a failing filesystem query count as "no such file" instead of
    // throwing.
    std::error_code ec;
    if (!e.file.empty() && !std::filesystem::is_regular_file(e.file, ec)) {
        r.warn(s, "File", "no such file");
        e.file.clear();
    }
    e.diracMs = r.real(s, "DiracMs", 0.0, 0.0, 3.6e6);
    if (e.tones.empty() && e.file.empty() && e.diracMs <= 0) {
        r.warn(s, "Tones", "neither tones nor a file (no external source)");
        return;
    }
    cfg.external = e;
}

// Known keys of [Room] for the unknown-key check; must match what readRoom reads.
const std::vector<std::string_view> roomKeys{"DirectDb", "Reflections", "Decay",
                                             "TailDb",   "TailStartMs", "Input"};

// "a, b; c, d" as pairs; nullopt when a part is not two finite reals.
std::optional<std::vector<std::array<double, 2>>> parsePairs(std::string_view text) {
    std::vector<std::array<double, 2>> out;
    for (auto part : splitOn(text, ';')) {
        if (trimBlanks(part).empty()) continue;
        auto v = parseRealList(part);
        if (!v || v->size() != 2) return std::nullopt;
        out.push_back({(*v)[0], (*v)[1]});
    }
    return out;
}

void readRoom(Reader& r, const IniDocument& ini, BenchConfig& cfg) {
    const std::string_view s = "Room";
    if (!ini.sectionExists(s)) return;
    BenchRoomConfig room;
    room.directDb = r.real(s, "DirectDb", 0.0, -400.0, 40.0);
    if (r.has(s, "Reflections") && !r.text(s, "Reflections").empty()) {
        auto v = parsePairs(r.text(s, "Reflections"));
        // Each reflection needs a delay above 0 and up to 10000 ms and a level of at most 40 dB;
        // at most 1000 pairs.
        bool ok = v && v->size() <= 1000;
        for (size_t i = 0; ok && i < v->size(); ++i)
            ok = (*v)[i][0] > 0 && (*v)[i][0] <= 10000 && (*v)[i][1] <= 40;
        if (!ok)
            r.warn(s, "Reflections", "expected pairs 'delay ms (0..10000), level dB' split by ';'");
        else
            room.reflections = *v;
    }
    if (r.has(s, "Decay") && !r.text(s, "Decay").empty()) {
        auto v = parsePairs(r.text(s, "Decay"));
        bool ok = v && v->size() <= 32;
        for (size_t i = 0; ok && i < v->size(); ++i)
            ok = (*v)[i][0] >= 10 && (*v)[i][0] <= 40000 && (*v)[i][1] >= 0.01 && (*v)[i][1] <= 10;
        if (!ok)
            r.warn(s, "Decay", "expected pairs 'band Hz (10..40000), T s (0.01..10)' split by ';'");
        else
            room.decay = *v;
        // Pairs compare element by element, so bands end up in rising frequency order, ties broken
        // by T.
        std::sort(room.decay.begin(), room.decay.end());
    }
    room.tailDb = r.real(s, "TailDb", -6.0, -400.0, 40.0);
    room.tailStartMs = r.real(s, "TailStartMs", 1.0, 0.0, 10000.0);
    // Bit 1 selects the left side and bit 2 the right, matching the 1 << side test in StereoDut.
    if (r.has(s, "Input")) {
        const std::string n = r.text(s, "Input");
        if (equalsIgnoreCase(n, "left") || equalsIgnoreCase(n, "L"))
            room.inputs = 1;
        else if (equalsIgnoreCase(n, "right") || equalsIgnoreCase(n, "R"))
            room.inputs = 2;
        else if (equalsIgnoreCase(n, "both"))
            room.inputs = 3;
        else
            r.warn(s, "Input", "expected left, right or both");
    }
    cfg.room = room;
}

} // namespace

// Two passes: the first flags unknown keys in the known sections (names compared ignoring case),
// the second reads values. Sections with other names are passed over without a warning.
BenchConfig parseBenchConfig(const IniDocument& ini) {
    BenchConfig cfg;
    Reader r(ini, cfg);
    // A misspelt or misplaced key would silently change nothing: say so.
    const std::vector<std::string_view> benchKeys{"LatencyMs",
                                                  "Seed",
                                                  "NoiseDbfs",
                                                  "SpeedFactor",
                                                  "PinkDbfs",
                                                  "CrosstalkDb",
                                                  "OpenError",
                                                  "OpenErrorInput",
                                                  "OpenErrorOutput",
                                                  "StallAfterBuffers",
                                                  "StallOutputAfterBuffers",
                                                  "StartDelayMs",
                                                  "RefusedRates",
                                                  "RefusedBits"};
    const std::vector<std::string_view> channelKeys{"Source", "GainDb", "DelaySamples", "DC",
                                                    "Poly",   "ClipAt", "DividerDb",    "Biquads",
                                                    "Hum",    "FM"};
    for (const auto& section : ini.sections()) {
        const std::vector<std::string_view>* known = nullptr;
        if (equalsIgnoreCase(section, "Bench")) known = &benchKeys;
        if (equalsIgnoreCase(section, "Left") || equalsIgnoreCase(section, "Right"))
            known = &channelKeys;
        if (equalsIgnoreCase(section, "Impedance")) known = &impedanceKeys;
        if (equalsIgnoreCase(section, "External")) known = &externalKeys;
        if (equalsIgnoreCase(section, "Room")) known = &roomKeys;
        // Nameless keys are skipped in the warning below.
        if (!known) continue; // room for further models
        for (const auto& key : ini.keys(section)) {
            bool found = false;
            for (auto k : *known)
                found = found || equalsIgnoreCase(k, key);
            if (!found && !key.empty()) r.warn(section, key, "unknown key");
        }
    }
    const std::string_view b = "Bench";
    cfg.latencyMs = r.real(b, "LatencyMs", 0.0, 0.0, kMaxLatencyMs);
    // Any int64 is accepted and reinterpreted, so Seed=-1 becomes 2^64-1; the default seed is 1.
    cfg.seed = static_cast<uint64_t>(r.integer(b, "Seed", 1, INT64_MIN, INT64_MAX));
    if (r.has(b, "NoiseDbfs") && !r.text(b, "NoiseDbfs").empty()) {
        // 1000 lies outside every allowed range, so it can only come back as the default for a bad
        // value (already warned); the optional then stays empty instead of taking 1000.
        double v = r.real(b, "NoiseDbfs", 1000.0, -400.0, 40.0);
        if (v != 1000.0) cfg.noiseDbfs = v;
    }
    if (r.has(b, "PinkDbfs") && !r.text(b, "PinkDbfs").empty()) {
        double v = r.real(b, "PinkDbfs", 1000.0, -400.0, 40.0);
        if (v != 1000.0) cfg.pinkDbfs = v;
    }
    if (r.has(b, "CrosstalkDb") && !r.text(b, "CrosstalkDb").empty()) {
        double v = r.real(b, "CrosstalkDb", 1000.0, -400.0, 0.0);
        if (v != 1000.0) cfg.crosstalkDb = v;
    }
    cfg.speedFactor = r.real(b, "SpeedFactor", 1.0, 1e-3, kMaxSpeedFactor);
    // OpenError is the fallback for both direction keys: OpenError=4 with OpenErrorOutput=0 gives
    // input 4 and output 0.
    int64_t openError = r.integer(b, "OpenError", 0, 0, 0xFFFF);
    cfg.openErrorInput = static_cast<int32_t>(r.integer(b, "OpenErrorInput", openError, 0, 0xFFFF));
    cfg.openErrorOutput =
        static_cast<int32_t>(r.integer(b, "OpenErrorOutput", openError, 0, 0xFFFF));
    // -1, the default, is also the lowest value allowed.
    cfg.stallInputAfterBuffers = r.integer(b, "StallAfterBuffers", -1, -1, INT64_MAX);
    cfg.stallOutputAfterBuffers = r.integer(b, "StallOutputAfterBuffers", -1, -1, INT64_MAX);
    cfg.startDelayMs = r.real(b, "StartDelayMs", 0.0, 0.0, kMaxStartDelayMs);
    cfg.refusedRates = r.integerList(b, "RefusedRates");
    cfg.refusedBits = r.integerList(b, "RefusedBits");
    // Warnings appear in this order: unknown keys, [Bench], channels, impedance, external, room.
    readChannel(r, "Left", 0, cfg.channel[0]);
    readChannel(r, "Right", 1, cfg.channel[1]);
    readImpedance(r, ini, cfg);
    readExternal(r, ini, cfg);
    readRoom(r, ini, cfg);
    return cfg;
}

// Returns false only for an empty path or a file that does not exist (no bench); otherwise true,
// with either the text or a problem. Any problem leaves text empty.
bool readBenchFile(const std::filesystem::path& file, std::string& text, std::string& problem) {
    text.clear();
    problem.clear();
    if (file.empty()) return false;
    const std::string name = file.string();
    // Non-blocking, so that a FIFO in the file's place cannot hang the caller; the type is
    // checked on the open descriptor.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        problem = "cannot read " + name + ": " + std::strerror(errno);
        return true;
    }
    // Type and size are checked on the opened descriptor, so they describe the same file that is
    // then read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = name + " is not a regular file";
    } else if (st.st_size > kMaxBenchFileBytes) {
        problem = name + " is larger than " + std::to_string(kMaxBenchFileBytes >> 10) +
                  " KiB; no bench file is that long";
    } else {
        char buf[65536];
        // Reads in 64 KiB chunks until end of file or until more than the limit has arrived, so a
        // file that grows after fstat is caught instead of read without end.
        while (static_cast<int64_t>(text.size()) <= kMaxBenchFileBytes) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = "cannot read " + name + ": " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        if (problem.empty() && static_cast<int64_t>(text.size()) > kMaxBenchFileBytes)
            problem = name + " grew beyond " + std::to_string(kMaxBenchFileBytes >> 10) +
                      " KiB while it was read";
    }
    ::close(fd);
    // A partly read file is never parsed: the text is discarded with the problem.
    if (!problem.empty()) {
        problem += " (the bench refuses to open)";
        text.clear();
    }
    return true;
}

// Empty text (no file) gives the default config with no warnings.
BenchConfig benchConfigFromText(const std::string& text, const std::string& name) {
    if (text.empty()) return BenchConfig{};
    // A bench has a handful of sections; thousands of them are no bench file.
    int sections = 0;
    // Counts lines whose first non-blank character is '['; the last line without a newline is
    // still checked before the loop ends.
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = text.find_first_not_of(" \t", pos);
        if (start != std::string::npos && text[start] == '[') ++sections;
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    if (sections > kMaxBenchSections)
        return refusedConfig(name + " has " + std::to_string(sections) +
                             " sections; a bench file has a few (the bench refuses to open)");
    // Reached only by texts that pass the section limit, so the observer sees exactly the texts
    // that get parsed.
    if (auto* observer = parseObserver.load()) observer();
    auto doc = IniDocument::fromText(text);
    BenchConfig cfg = parseBenchConfig(*doc);
    // The config is still parsed and usable; the warning only notes that nothing was configured.
    if (doc->sections().empty())
        cfg.warnings.push_back(name + " holds no [Bench], [Left] or [Right] section (plain wire)");
    return cfg;
}

// A missing file ends up as the default config: readBenchFile leaves text empty and problem clear.
BenchConfig loadBenchConfig(const std::filesystem::path& file) {
    std::string text, problem;
    readBenchFile(file, text, problem);
    if (!problem.empty()) return refusedConfig(problem);
    return benchConfigFromText(text, file.string());
}

void setBenchParseObserver(void (*observer)()) {
    parseObserver.store(observer);
}

void GainStage::process(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        x[i] *= gain_;
}

// A ring of `delay` samples: the first `delay` outputs are zeros, then each output is the input
// from `delay` samples earlier. Delay 3 turns x0, x1, x2, x3 into 0, 0, 0, x0. Length 0 passes the
// block through.
DelayStage::DelayStage(size_t delay) : line_(delay, 0.0) {}

void DelayStage::process(double* x, size_t n) {
    if (line_.empty()) return;
    const size_t len = line_.size();
    for (size_t i = 0; i < n; ++i) {
        double out = line_[pos_];
        line_[pos_] = x[i];
        x[i] = out;
        if (++pos_ == len) pos_ = 0;
    }
}

// Cascade of second-order sections, each keeping two state values between blocks.
BiquadStage::BiquadStage(std::vector<std::array<double, 5>> sections)
    : c_(std::move(sections)), z_(c_.size(), {0.0, 0.0}) {}

// Transposed direct form II with a0 = 1: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2
// y[n-2]. Each section runs over the whole block before the next starts.
void BiquadStage::process(double* x, size_t n) {
    for (size_t s = 0; s < c_.size(); ++s) {
        const auto& c = c_[s];
        double z1 = z_[s][0], z2 = z_[s][1];
        for (size_t i = 0; i < n; ++i) {
            double in = x[i];
            double out = c[0] * in + z1;
            z1 = c[1] * in - c[3] * out + z2;
            z2 = c[2] * in - c[4] * out;
            x[i] = out;
        }
        z_[s] = {z1, z2};
    }
}

// There is no constant term: a_[0] multiplies x. Poly=1,0.1 gives y = x(1 + 0.1x) = x + 0.1x².
void PolyStage::process(double* x, size_t n) {
    if (a_.empty()) return;
    for (size_t i = 0; i < n; ++i) {
        // Horner on y = x * (a1 + x * (a2 + x * (...))).
        double acc = 0.0;
        for (size_t k = a_.size(); k-- > 0;)
            acc = acc * x[i] + a_[k];
        x[i] = acc * x[i];
    }
}

// Symmetric limit at ±limit_.
void ClipStage::process(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        x[i] = std::clamp(x[i], -limit_, limit_);
}

void OffsetStage::process(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        x[i] += dc_;
}

// Phase step per sample: 50 Hz at 48000 Hz gives 2π·50/48000 ≈ 0.00654 rad. The amplitude is the
// peak value.
SineAddStage::SineAddStage(double frequency, double amplitude, double rate)
    : amplitude_(amplitude), step_(2.0 * std::numbers::pi * frequency / rate) {}

void SineAddStage::process(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        x[i] += amplitude_ * std::sin(phase_);
        phase_ += step_;
        // One subtraction suffices while the step stays below 2π, i.e. for frequencies below the
        // sample rate.
        if (phase_ >= 2.0 * std::numbers::pi) phase_ -= 2.0 * std::numbers::pi;
    }
}

// The random stream continues across blocks, so results depend only on the seed and the total
// sample count.
void NoiseStage::process(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        x[i] += rms_ * dist_(rng_);
}

namespace {
// Pinking filter (poles and zeros interlaced on the real axis): within about +-0.3 dB of
// -3 dB per octave from fs/1000 to fs/2.
constexpr double kPinkB[4] = {0.049922035, -0.095993537, 0.050612699, -0.004408786};
constexpr double kPinkA[4] = {1.0, -2.494956002, 2.017265875, -0.522189400};
} // namespace

// Runs the filter's impulse response for 2^17 = 131072 samples; dividing by the square root of its
// energy makes the filtered noise's rms equal rms times the rms of the input draws.
PinkNoiseStage::PinkNoiseStage(double rms, uint64_t seed) : rng_(seed) {
    // Noise power gain of the filter: the energy of its impulse response.
    double z[3] = {0, 0, 0}, energy = 0;
    for (int i = 0; i < (1 << 17); ++i) {
        const double in = i == 0 ? 1.0 : 0.0;
        const double out = kPinkB[0] * in + z[0];
        z[0] = kPinkB[1] * in - kPinkA[1] * out + z[1];
        z[1] = kPinkB[2] * in - kPinkA[2] * out + z[2];
        z[2] = kPinkB[3] * in - kPinkA[3] * out;
        energy += out * out;
    }
    scale_ = rms / std::sqrt(energy);
}

// The same third-order recursion as the constructor, fed with a fresh draw per sample; state
// persists across blocks.
void PinkNoiseStage::process(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const double in = dist_(rng_);
        const double out = kPinkB[0] * in + z_[0];
        z_[0] = kPinkB[1] * in - kPinkA[1] * out + z_[1];
        z_[1] = kPinkB[2] * in - kPinkA[2] * out + z_[2];
        z_[2] = kPinkB[3] * in - kPinkA[3] * out;
        x[i] += scale_ * out;
    }
}

// swing_ is the delay swing in samples: 1 Hz rate and 1 % deviation (0.01 here) at 48000 Hz give
// 0.01/(2π)·48000 ≈ 76.4. Then mean_ = 79 and the line holds 162 samples, so delays 2.6..155.4 and
// their interpolation neighbours stay inside it.
FmStage::FmStage(double modRate, double peakDeviation, double rate)
    : swing_(peakDeviation / (2 * std::numbers::pi * modRate) * rate),
      step_(2 * std::numbers::pi * modRate / rate) {
    mean_ = std::ceil(swing_) + 2;
    line_.assign(static_cast<size_t>(2 * mean_) + 4, 0.0);
}

// The delay changes by swing_·step_ per sample at most, which equals peakDeviation, so the output
// frequency wanders by that fraction.
void FmStage::process(double* x, size_t n) {
    const size_t len = line_.size();
    for (size_t i = 0; i < n; ++i) {
        // Written before reading, so back 0 is the current sample and mean_ ≥ swing_ + 2 keeps
        // whole - 1 at 1 or more.
        line_[pos_] = x[i];
        const double d = mean_ + swing_ * std::cos(phase_);
        phase_ += step_;
        if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
        // Four points round the read position, oldest last: cubic Lagrange interpolation.
        const auto whole = static_cast<size_t>(std::floor(d));
        const double t = d - static_cast<double>(whole);
        auto at = [&](size_t back) { return line_[(pos_ + len - back) % len]; };
        const double ym1 = at(whole - 1), y0 = at(whole), y1 = at(whole + 1), y2 = at(whole + 2);
        // Lagrange weights for nodes -1, 0, 1, 2 at offset t; at t = 0 they reduce to y0 alone.
        x[i] = -t * (t - 1) * (t - 2) / 6 * ym1 + (t + 1) * (t - 1) * (t - 2) / 2 * y0 -
               (t + 1) * t * (t - 2) / 2 * y1 + (t + 1) * t * (t - 1) / 6 * y2;
        pos_ = (pos_ + 1) % len;
    }
}

// Stage order is fixed: gain, delay, FM, biquads, polynomial, clip, divider, DC, hum, white noise,
// pink noise. A stage whose setting is neutral is left out entirely.
DutChain::DutChain(const BenchChannelConfig& ch, const BenchConfig& bench, double rate, int side) {
    if (ch.gainDb != 0.0)
        stages_.push_back(std::make_unique<GainStage>(std::pow(10.0, ch.gainDb / 20.0)));
    if (ch.delaySamples > 0)
        stages_.push_back(std::make_unique<DelayStage>(static_cast<size_t>(ch.delaySamples)));
    // The FM deviation is read in percent and handed on as a fraction.
    if (ch.fm && (*ch.fm)[1] > 0.0)
        stages_.push_back(std::make_unique<FmStage>((*ch.fm)[0], (*ch.fm)[1] / 100.0, rate));
    if (!ch.biquads.empty()) stages_.push_back(std::make_unique<BiquadStage>(ch.biquads));
    if (!ch.poly.empty()) stages_.push_back(std::make_unique<PolyStage>(ch.poly));
    if (ch.clipAt > 0.0) stages_.push_back(std::make_unique<ClipStage>(ch.clipAt));
    if (ch.dividerDb != 0.0)
        stages_.push_back(std::make_unique<GainStage>(std::pow(10.0, ch.dividerDb / 20.0)));
    if (ch.dc != 0.0) stages_.push_back(std::make_unique<OffsetStage>(ch.dc));
    if (ch.hum)
        stages_.push_back(std::make_unique<SineAddStage>(
            (*ch.hum)[0], std::pow(10.0, (*ch.hum)[1] / 20.0), rate));
    if (bench.noiseDbfs) {
        // Each side gets its own stream so the two noises are uncorrelated.
        uint64_t seed = bench.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(side) + 1;
        stages_.push_back(
            std::make_unique<NoiseStage>(std::pow(10.0, *bench.noiseDbfs / 20.0), seed));
    }
    if (bench.pinkDbfs) {
        // A different multiplier and offset from the white noise seed keep the pink stream apart
        // from it as well as from the other side.
        uint64_t seed = bench.seed * 0xD1B54A32D192ED03ull + static_cast<uint64_t>(side) + 7;
        stages_.push_back(
            std::make_unique<PinkNoiseStage>(std::pow(10.0, *bench.pinkDbfs / 20.0), seed));
    }
}

// Every stage works in place on the same buffer, in construction order.
void DutChain::process(double* x, size_t n) {
    for (auto& s : stages_)
        s->process(x, n);
}

StereoDut::StereoDut(const BenchConfig& bench, double rate) {
    for (int side = 0; side < 2; ++side)
        chain_[side] = DutChain(bench.channel[side], bench, rate, side);
    if (bench.crosstalkDb) crosstalk_ = std::pow(10.0, *bench.crosstalkDb / 20.0);
    if (bench.impedance) {
        // The open terminals carry the whole voltage, the wire none.
        using N = BenchImpedanceConfig::Network;
        // Open and short use fixed stages; the other networks get a filter computed from the
        // impedance settings at this rate.
        if (bench.impedance->network == N::Open)
            impedance_ = std::make_unique<DelayStage>(kImpedanceDelay);
        else if (bench.impedance->network == N::Short)
            impedance_ = std::make_unique<GainStage>(0.0);
        else
            impedance_ = std::make_unique<ImpedanceStage>(impedanceFilter(*bench.impedance, rate));
        // Delays the copied source by kImpedanceDelay, the same delay the open-terminal stage
        // applies.
        sourceDelay_ = std::make_unique<DelayStage>(kImpedanceDelay);
    }
    if (bench.room) {
        // One response, built from the bench seed, shared by every side the room is applied to.
        const std::vector<double> h = roomImpulseResponse(*bench.room, rate, bench.seed);
        for (int side = 0; side < 2; ++side)
            if (bench.room->inputs & (1 << side))
                room_[side] = std::make_unique<ConvolutionStage>(h);
    }
    if (bench.external) {
        std::array<std::shared_ptr<const std::vector<double>>, 2> file{};
        if (!bench.external->file.empty()) file = loadExternalFile(bench.external->file, rate);
        // No external stage when a file was given, its left channel did not load and DiracMs is 0.
        if (bench.external->file.empty() || file[0] || bench.external->diracMs > 0)
            for (int side = 0; side < 2; ++side)
                external_[side] = std::make_unique<ExternalSourceStage>(
                    *bench.external, rate, file[static_cast<size_t>(side)]);
    }
}

void StereoDut::process(double* left, double* right, double* scratch, size_t n) {
    chain_[0].process(left, n);
    chain_[1].process(right, n);
    // With an impedance stage, both outputs derive from the left chain: right gets the delayed
    // left signal and left its impedance-filtered version, so the right chain's output is
    // overwritten.
    if (impedance_) {
        std::copy(left, left + n, right);
        impedance_->process(left, n);
        sourceDelay_->process(right, n);
    }
    // scratch holds left as it was before mixing, so right receives the unmixed left; it must hold
    // at least n values. CrosstalkDb=-40 gives a factor of 0.01.
    if (crosstalk_ != 0.0) {
        for (size_t i = 0; i < n; ++i) {
            scratch[i] = left[i];
            left[i] += crosstalk_ * right[i];
            right[i] += crosstalk_ * scratch[i];
        }
    }
    if (room_[0]) room_[0]->process(left, n);
    if (room_[1]) room_[1]->process(right, n);
    if (external_[0]) external_[0]->process(left, n);
    if (external_[1]) external_[1]->process(right, n);
}

} // namespace tonalyx
