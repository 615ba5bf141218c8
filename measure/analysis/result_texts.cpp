/*
 * Runs the spectrum analyses for the left and right channels and turns their results into the text
 * result lines. analyseChannels first computes the wow-and-flutter detectors for both channels
 * together, then calls analyseChannel for the left and then the right channel. Because
 * analyseChannel writes into the shared cAnaPara, the manual fundamental is restored between the
 * two calls. formatResultTexts walks the analysis table and builds one line per enabled analysis,
 * made of one part per shown channel. buildResultTexts also sends unweighted band levels to the
 * meter before doing both steps.
 */
#include "measure/analysis/result_texts.h"

#include "measure/analysis/result_descriptors.h"
#include "measure/analysis/weighting.h"
#include "measure/analysis/wow_flutter_stream.h"
#include "platform/numbers.h"

#include <cmath>

namespace tonalyx {

namespace {

// Covers the bits that harmonicsText tests for harmonics 2 to 9 (bit n-1 for harmonic n). Bit 0 of
// Hx is the noise flag and is not part of the mask.
constexpr int32_t kAllHarmonics = 0x1FE;

const char* channelLead(int c) {
    // Any channel other than 0 is labelled right.
    return c == 0 ? "left Ch. " : "right Ch. ";
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

bool filterIsNone(const cAnaPara& ap) {
    // An empty filter name and weighting index 0 both count as no filter.
    return ap.filter.empty() || weightingIndex(ap.filter) == 0;
}

// " | Filter: "NAME" applied to value[ + diagram]"
std::string filterAppliedToValue(const cAnaPara& ap) {
    std::string s = " | Filter: " + quoted(ap.filter);
    // Only the last weighting entry adds ap.UserFname in brackets.
    if (weightingIndex(ap.filter) == WeightingCount - 1) s += " [=" + ap.UserFname + "]";
    s += " applied to value";
    if (ap.bFilterFFT) s += " + diagram";
    return s;
}

// Joins the parts of the channels shown.
std::string joinParts(const std::string& label, const std::vector<std::string>& parts) {
    std::string s = label;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s += " | ";
        s += parts[i];
    }
    return s;
}

} // namespace

// Says why: a tone below the search threshold is there, just not taken as a fundamental.
std::string noFundamentalText(const cAnaPara& ap) {
    if (!ap.bFundAuto) return " no fundamental wave";
    // fFundlow is linear, so 0.001 becomes -60 dB; it is rounded to one decimal by scaling by 10
    // before nearbyint.
    const double threshold = 20.0 * std::log10(static_cast<double>(ap.fFundlow));
    return " no fundamental wave (below " + formatGeneral(std::nearbyint(threshold * 10) / 10) +
           " dB threshold)";
}

std::string harmonicsText(const cAnaPara& ap, bool noFundamental) {
    // Without details the text is only the no-fundamental reason, or empty.
    if (!ap.bResultTextDetails) return noFundamental ? noFundamentalText(ap) : "";
    const int32_t h = ap.Hx & kAllHarmonics;
    const bool noise = ap.Hx & 1;
    std::string s;
    // All eight harmonic bits read "THD"; otherwise each chosen harmonic is listed, for example
    // "H2+H3".
    if (h == kAllHarmonics) {
        s = "THD";
    } else {
        for (int n = 2; n <= 9; ++n) {
            if (!(h & (1 << (n - 1)))) continue;
            if (!s.empty()) s += "+";
            s += "H" + std::to_string(n);
        }
    }
    // Noise together with harmonics appends "+N " (as in "THD+N "), and noise alone reads " S/N".
    if (noise && h != 0) s += "+N ";
    if (noise && h == 0) s += " S/N";
    if (noFundamental) return s + noFundamentalText(ap);
    return s;
}

bool bandHoldsBin(const cAnaPara& ap) {
    // Rejects a rate that is zero, negative or NaN, fewer than two points, and a band whose end
    // lies below its start.
    if (!(ap.fsampFreq > 0) || ap.lsampFFTPoints < 2 || ap.lfbis < ap.lfvon) return false;
    // At 48000 Hz and 1024 points, fstep is 46.875 Hz and last is 511. A band of 1000..1020 Hz
    // gives k = ceil(21.33) = 22, at 1031.25 Hz, which is above lfbis, so the band holds no bin.
    const double fstep = ap.fsampFreq / ap.lsampFFTPoints;
    const int64_t last = ap.lsampFFTPoints / 2 - 1;
    int64_t k = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(ap.lfvon / fstep)));
    if (static_cast<double>(k) * fstep < ap.lfvon) ++k; // the division may round down
    // The first bin at or above lfvon must exist and must not lie beyond lfbis.
    return k <= last && static_cast<double>(k) * fstep <= ap.lfbis;
}

double percentOf(double dB) {
    // Converts an amplitude ratio in dB to percent: -40 dB gives 1 % and 0 dB gives 100 %.
    return std::pow(10.0, dB / 20) * 100;
}

ChannelResults analyseChannel(const Tsamplemem* spectra, const Tsamplemem* time, int32_t channel,
                              edBModi unit, cAnaPara& ap, const AnalysisContext& ctx,
                              std::optional<double> flutterDetector) {
    ChannelResults r;
    // A missing or empty spectrum returns default results with present still false.
    if (!spectra || spectra->samples() == 0) return r;
    r.present = true;
    const Tcorri* weighting = ctx.filters ? ctx.filters->table(ap, ctx.separator) : nullptr;
    const std::vector<double>* powers =
        channel >= 0 && channel < 2 ? ctx.binPowers[static_cast<size_t>(channel)] : nullptr;
    if (ap.bLevelmess && ctx.fft)
        r.level = bandLevel(*spectra, ap, *ctx.fft, ctx.cal, channel, weighting, unit, powers);
    if (ap.bTHDmess || ap.bSignal2Noisemess) {
        // The distortion runs unweighted; S/N takes the weighting of the filter.
        const Tsamplemem* power =
            channel >= 0 && channel < 2 ? ctx.powerSpectra[static_cast<size_t>(channel)] : nullptr;
        // The power spectrum is used only when its bin count matches the magnitude spectrum;
        // otherwise the magnitude spectrum serves.
        const Tsamplemem& p = power && power->samples() == spectra->samples() ? *power : *spectra;
        // The bin powers go along only in that fallback case, when p is the magnitude spectrum
        // itself.
        r.sums = distortionSums(p, ap, nullptr, unit, &p == spectra ? powers : nullptr);
        // A fundamental of 0 means none was found, and the text lines test exactly that.
        r.fundamental = r.sums.f0;
        if (ap.bTHDmess) r.distortion = distortionRatio(r.sums, ap);
        if (ap.bSignal2Noisemess) r.snr = signalToNoise(p, ap, weighting, unit, &r.sums);
    }
    // Without the generator's tones, imd and modDist keep their defaults.
    if (ctx.tones) {
        if (ap.bIMmess) r.imd = imdRatio(*spectra, ap, ctx.tones->f2, ctx.tones->f1, unit);
        if (ap.bModDistMess)
            r.modDist = modDistRatio(*spectra, ap, ctx.tones->f2, ctx.tones->f1, unit);
    }
    // Needs the time signal. Drift is read back from ap, and the reading is also written into
    // ap.fresultWuF, so this call changes the caller's parameters.
    if (ap.bWuFmess && time) {
        r.wowFlutter = wowFlutter(*spectra, *time, ap, flutterDetector);
        r.drift = ap.fresultWufDrift;
        ap.fresultWuF = r.wowFlutter;
    }
    return r;
}

std::vector<std::string> formatResultTexts(const std::array<ChannelResults, 2>& r,
                                           const std::string& unitName, edBModi unit,
                                           const cAnaPara& ap, bool withTones) {
    std::vector<std::string> lines;
    // A channel is shown only when it was analysed and its result-text switch is on.
    const bool show[2] = {r[0].present && ap.bResultTextLeft, r[1].present && ap.bResultTextRight};
    const bool details = ap.bResultTextDetails;
    const bool none = filterIsNone(ap);
    // A band between two bins (or beyond the last) must not read as a level of -192 or as 0 %
    // distortion.
    const std::string emptyBand = bandHoldsBin(ap)
                                      ? std::string()
                                      : " no bin in the band " + std::to_string(ap.lfvon) + ".." +
                                            std::to_string(ap.lfbis) + " Hz";
    // Builds one part per shown channel. Banded parts are replaced by the empty-band message; the
    // flutter line passes false because it does not depend on the band.
    auto parts = [&](auto&& part, bool banded = true) {
        std::vector<std::string> p;
        for (int c = 0; c < 2; ++c)
            if (show[c])
                p.push_back(channelLead(c) + (!banded || emptyBand.empty() ? part(c) : emptyBand));
        return p;
    };
    // "value/percent [dB/%]" of a ratio in dB.
    auto dBAndPercent = [](ResultId dB, ResultId percent, double v) {
        // The percent comes from percentOf, so -40 dB is shown together with 1 %.
        return resultText(dB, v) + "/" + resultText(percent, percentOf(v));
    };

    auto levelLine = [&](const std::string& label) {
        std::string line =
            joinParts(label, parts([&](int c) {
                          const double v = r[static_cast<size_t>(c)].level;
                          const std::string text = resultText(ResultId::Level, v);
                          // dBV also shows millivolts: 0 dBV is 1000 mV and -20 dBV is 100 mV.
                          if (unit == dbMode_dBV)
                              return text + "/" +
                                     formatReal("%.2f", std::pow(10.0, v / 20) * 1000) + "[dBV/mV]";
                          if (unit == dbMode_Sone) return text + (c == 0 ? " Sone" : "dBSPL");
                          return text + unitName;
                      }));
        if (details && !none) line += filterAppliedToValue(ap);
        return line;
    };
    auto distortionLine = [&](const std::string& label) {
        // With no harmonic bits but the noise bit set, only a dB value is printed and no percent.
        const bool onlyNoise = (ap.Hx & kAllHarmonics) == 0 && (ap.Hx & 1);
        std::string line = joinParts(
            label, parts([&](int c) {
                const ChannelResults& x = r[static_cast<size_t>(c)];
                // Without a fundamental the part is just the reason text, with no number.
                const bool noFund = x.fundamental == 0;
                std::string detail = harmonicsText(ap, noFund);
                if (noFund) return detail;
                if (details)
                    detail += " @ " + resultText(ResultId::Fundamental, x.fundamental) + "Hz ";
                if (onlyNoise) return resultText(ResultId::Thd_dB, x.distortion) + " dB " + detail;
                return dBAndPercent(ResultId::Thd_dB, ResultId::ThdPercent, x.distortion) +
                       " [dB/%] " + detail;
            }));
        // The distortion value runs unweighted, so the filter is mentioned only for the diagram.
        if (details && !none && ap.bFilterFFT)
            line += " | Filter: " + quoted(ap.filter) + " applied to diagram";
        return line;
    };
    // Builds its own loop instead of using parts so that only the left part ends with a trailing
    // space after "[dB/%]".
    auto ratioLine = [&](const std::string& label, ResultId dB, ResultId percent, auto&& dBof) {
        std::string line = label;
        bool first = true;
        for (int c = 0; c < 2; ++c) {
            if (!show[c]) continue;
            if (!first) line += " | ";
            first = false;
            if (!emptyBand.empty()) {
                line += channelLead(c) + emptyBand;
                continue;
            }
            line += channelLead(c) + dBAndPercent(dB, percent, dBof(r[static_cast<size_t>(c)])) +
                    (c == 0 ? " [dB/%] " : " [dB/%]");
        }
        if (details) {
            // With details, the filter is named even when there is none; an empty name prints
            // "none".
            line += " |   Filter: " + (ap.filter.empty() ? std::string("none") : ap.filter);
            if (!none) line += filterAppliedToValue(ap);
        }
        return line;
    };
    auto noiseLine = [&](const std::string& label) {
        std::string line = joinParts(label, parts([&](int c) {
                                         const ChannelResults& x = r[static_cast<size_t>(c)];
                                         if (x.fundamental == 0) return noFundamentalText(ap);
                                         return resultText(ResultId::Snr_dB, x.snr) + " dB " +
                                                (details ? " " : "");
                                     }));
        if (details && !none) line += filterAppliedToValue(ap);
        return line;
    };
    auto flutterLine = [&](const std::string& label) {
        // Starts at 100, the no-carrier reading. Each shown channel overwrites it, so with both
        // channels shown the right channel's drift is printed.
        double drift = 100;
        std::string line = joinParts(
            label, parts(
                       [&](int c) {
                           const ChannelResults& x = r[static_cast<size_t>(c)];
                           drift = x.drift;
                           return resultText(ResultId::WowFlutterPercent, percentOf(x.wowFlutter)) +
                                  "% " + (details ? " " : "");
                       },
                       false));
        if (details) {
            static const char* const modes[] = {"W && F", "Wow", "Flutter"};
            // WuFmode values above 2 read as "Flutter".
            line += std::string(" | Mode: ") + modes[std::min<int>(ap.WuFmode, 2)] +
                    " | Meas. Standard: " + ap.WuFFilter +
                    " | Bandpass: " + (ap.WuFBP ? "On" : "Off") +
                    " | Drift: " + resultText(ResultId::DriftPercent, drift) + "%";
            if (!none) line += filterAppliedToValue(ap);
        }
        return line;
    };

    for (const AnalysisRow& row : analysisRows()) {
        // Disabled analyses are skipped, and so are tone analyses when no tones are present; lines
        // come in table order.
        if (!(ap.*row.enabled) || (row.needsTones && !withTones)) continue;
        switch (row.id) {
        case Analysis::Level:
            lines.push_back(levelLine(row.lineLabel));
            break;
        case Analysis::Distortion:
            lines.push_back(distortionLine(row.lineLabel));
            break;
        case Analysis::Imd:
            lines.push_back(ratioLine(row.lineLabel, ResultId::Imd_dB, ResultId::ImdPercent,
                                      [](const ChannelResults& x) { return x.imd; }));
            break;
        case Analysis::ModDist:
            lines.push_back(
                ratioLine(row.lineLabel, ResultId::ModDist_dB, ResultId::ModDistPercent,
                          [](const ChannelResults& x) { return calcLevdB(x.modDist); }));
            break;
        case Analysis::SignalToNoise:
            lines.push_back(noiseLine(row.lineLabel));
            break;
        case Analysis::WowFlutter:
            lines.push_back(flutterLine(row.lineLabel));
            break;
        }
    }
    return lines;
}

std::vector<std::string> buildResultTexts(const Tsamplemem* specL, const Tsamplemem* specR,
                                          const Tsamplemem* timeL, const std::string& unitName,
                                          edBModi unit, cAnaPara& ap, const Tsamplemem* timeR,
                                          const AnalysisContext& ctx) {
    // Needs meter, FFT and calibration together. It passes bandLevel a copy of the parameters
    // instead of ap and no weighting, and a missing channel reports NoValue_dB.
    if (ctx.meter && ctx.fft && ctx.cal) {
        cAnaPara levels;
        levels.copyfrom(ap);
        const double l =
            specL ? bandLevel(*specL, levels, *ctx.fft, ctx.cal, 0, nullptr, unit) : NoValue_dB;
        const double rr =
            specR ? bandLevel(*specR, levels, *ctx.fft, ctx.cal, 1, nullptr, unit) : NoValue_dB;
        ctx.meter->bandLevels(l, rr);
    }
    const std::array<ChannelResults, 2> r =
        analyseChannels({specL, specR}, {timeL, timeR}, unit, ap, ctx);
    // Tone analyses get lines only when the context carries tones.
    return formatResultTexts(r, unitName, unit, ap, ctx.tones.has_value());
}

std::array<ChannelResults, 2> analyseChannels(std::array<const Tsamplemem*, 2> spectra,
                                              std::array<const Tsamplemem*, 2> time, edBModi unit,
                                              cAnaPara& ap, const AnalysisContext& ctx) {
    // The wow-and-flutter filters cost the most: both channels go through them together.
    std::array<std::optional<double>, 2> flutter;
    // Detectors are computed only when both channels have a spectrum and a time signal; otherwise
    // each channel's optional stays empty.
    if (ap.bWuFmess && spectra[0] && spectra[1] && time[0] && time[1]) {
        // A stream, when present, carries state across blocks up to blockEnd; otherwise the
        // detectors are computed from these blocks alone.
        const std::array<double, 2> det =
            ctx.flutterStream ? ctx.flutterStream->update(time[0], time[1], ap, ctx.blockEnd)
                              : wowFlutterDetectors(time[0], time[1], ap);
        flutter = {det[0], det[1]};
    }
    std::array<ChannelResults, 2> r;
    // Wow and flutter leaves its carrier in fresultFundamental; the right channel's distortion
    // must still see the manual fundamental.
    const float manual = ap.fresultFundamental;
    // The left channel runs first and may change ap, which the right channel then reads.
    r[0] = analyseChannel(spectra[0], time[0], 0, unit, ap, ctx, flutter[0]);
    // The manual fundamental is restored only when the automatic search is off; with the search
    // on, each channel finds its own.
    if (!ap.bFundAuto) ap.fresultFundamental = manual;
    r[1] = analyseChannel(spectra[1], time[1], 1, unit, ap, ctx, flutter[1]);
    return r;
}

} // namespace tonalyx
