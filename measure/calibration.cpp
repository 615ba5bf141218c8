/*
 * Implements the calibration dialog's rules as free functions plus two classes. VoltageEntries
 * keeps the stored voltage strings sorted and mirrors them to an INI section. CalibrationSession
 * holds working copies of the calibration values and a small state machine: activate(), then
 * dataShown(), then ok() parses the field, adds and saves the entry and closes. The remaining
 * functions convert mV/Pa to dB, derive a sensitivity from a calibrator reading, measure block
 * levels and map DC-offset track-bar positions to fractions of full scale.
 */
#include "measure/calibration.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "soundservice/varnel_api.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tonalyx {

namespace {

constexpr double kPascalRef = 0.00002;

bool isBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

} // namespace

// Scans leading digits, dots and commas, then skips exactly one character: "775,5 Line in" gives
// "775,5" and "Line in", while "775" or "775V" leave the remark empty.
VoltageEntryParts splitVoltageEntry(std::string_view text) {
    size_t n = 0;
    while (n < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '.' || text[n] == ','))
        ++n;
    VoltageEntryParts p;
    p.number.assign(text.substr(0, n));
    if (n + 1 < text.size()) p.remark.assign(text.substr(n + 1));
    return p;
}

std::optional<double> voltageOfEntry(std::string_view text) {
    const auto v = parseReal(splitVoltageEntry(trimBlanks(text)).number);
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
}

void VoltageEntries::load(const IniDocument& ini) {
    items_.clear();
    // Reading stops at the first missing key, so a gap hides every later key; add() sorts what is
    // read and drops duplicates.
    for (int i = 0;; ++i) {
        const std::string key = "Combo" + std::to_string(i);
        if (!ini.valueExists(kSection, key)) break;
        std::string text = ini.readString(kSection, key, "");
        if (!isBlank(text)) add(text);
    }
}

void VoltageEntries::save(IniDocument& ini) const {
    ini.eraseSection(kSection);
    for (size_t i = 0; i < items_.size(); ++i)
        ini.writeString(kSection, "Combo" + std::to_string(i), items_[i]);
}

size_t VoltageEntries::add(const std::string& text) {
    // The binary search needs items_ sorted, which holds because every insertion goes through
    // here; adding "b" to {"a","c"} returns 1, and adding "a" again returns 0 without inserting.
    auto it = std::lower_bound(items_.begin(), items_.end(), text);
    if (it == items_.end() || *it != text) it = items_.insert(it, text);
    return static_cast<size_t>(it - items_.begin());
}

std::optional<size_t> VoltageEntries::remove(size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    if (items_.empty()) return std::nullopt;
    // With three entries, removing 2 selects 1 and removing 0 selects 0; an out-of-range index
    // erases nothing and selects index-1 clamped to the last entry.
    return index > 0 ? std::min(index - 1, items_.size() - 1) : 0;
}

std::string VoltageEntries::fieldTextFor(double mV) const {
    const std::string value = formatFixed(mV, 2);
    // A substring search in sorted order, so the first entry containing the formatted value wins.
    for (const auto& e : items_)
        if (e.find(value) != std::string::npos) return e;
    return value;
}

std::optional<double> micSensitivityDb(double mVperPa) {
    if (!(mVperPa > 0) || !std::isfinite(mVperPa)) return std::nullopt;
    // 10 mV/Pa gives 20 lg 0.01 = -40 dB, and micSensitivityOfDb(-40) returns 10 again.
    return 20 * std::log10(mVperPa / 1000);
}

double micSensitivityOfDb(double db) {
    return 1000 * std::pow(10.0, db / 20);
}

std::string micSensitivityDbText(double mVperPa) {
    return formatFixed(micSensitivityDb(mVperPa).value_or(0.0), 2);
}

std::optional<double> readSensitivity(std::string_view text) {
    const auto v = parseReal(text);
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
}

std::optional<double> sensitivityFromCalibrator(double readingDbfs, double splDb,
                                                double inCalVal_mV, double preAmpDb) {
    // The dBSPL reading is dBFS + pre-amplifier + 20 lg(In / sens / 20 uPa): solved for sens.
    if (!(inCalVal_mV > 0) || !std::isfinite(readingDbfs) || !std::isfinite(splDb)) return {};
    // Example: 1000 mV input and a 94 dB calibrator read at -20 dBFS with no pre-amplifier gain
    // give 5e7 / 10^5.7, about 99.8 mV/Pa.
    const double sens =
        inCalVal_mV / kPascalRef / std::pow(10.0, (splDb - readingDbfs - preAmpDb) / 20);
    // Catches a NaN or infinite result, for instance from a non-finite preAmpDb, which is not
    // checked above.
    if (!(sens > 0) || !std::isfinite(sens)) return {};
    return sens;
}

double calibrationLevelPercent(std::span<const double> interleaved) {
    if (interleaved.empty()) return 0.0;
    double sum = 0;
    for (double x : interleaved)
        sum += std::fabs(x);
    // The mean absolute value is scaled by sqrt(2) and 100, so a constant 0.5 reads 70.71.
    return std::sqrt(2.0) * 100 * sum / static_cast<double>(interleaved.size());
}

double channelLevelDbfs(std::span<const double> interleaved, int channel) {
    double sum = 0;
    size_t n = 0;
    // A stride of 2 assumes two interleaved channels; a negative channel becomes a huge index, so
    // nothing is summed and kNoValueDb is returned.
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += 2, ++n)
        sum += interleaved[i] * interleaved[i];
    if (n == 0 || !(sum > 0)) return kNoValueDb;
    // Doubling the mean square puts a full-scale sine (mean square 0.5) at 0 dB; half that
    // amplitude reads -6.02.
    return 10 * std::log10(2 * sum / static_cast<double>(n));
}

LevelDisplay levelDisplay(double percent, uint32_t status) {
    if (status & sdapi::kStatusOverload) {
        // Bits 16..23 hold the left overload count and bits 24..31 the right, so counts 0x0203
        // show "3 / 2".
        const uint32_t counts = status >> 16;
        return {"over L/R: " + std::to_string(counts & 0xFF) + " / " +
                    std::to_string((counts >> 8) & 0xFF),
                true};
    }
    return {formatReal("%4.1f", percent) + "%", false};
}

std::string sampleFailedText(int32_t result) {
    const auto r = static_cast<uint32_t>(result);
    std::string text = "do sample failed " + std::to_string(r & 0xFF);
    // After the unsigned cast, 0x00050007 gives "do sample failed 7 (device result 5)".
    if (r >> 16) text += " (device result " + std::to_string(r >> 16) + ")";
    return text;
}

void CalibrationSession::activate(const IniDocument& ini) {
    state_ = State::Activating;
    entries_.load(ini);
    voltageField_ = entries_.fieldTextFor(values_.InCalVal_mV);
    state_ = State::FieldReady;
}

CalibrationSession::Outcome CalibrationSession::ok(const std::string& field, IniDocument& ini) {
    // dataShown() must follow activate(); an invalid voltage leaves the state at DataShown, so OK
    // can be tried again.
    if (state_ != State::DataShown) return Outcome::NotStarted;
    const auto v = voltageOfEntry(field);
    if (!v) return Outcome::InvalidVoltage;
    entries_.add(field);
    values_.InCalVal_mV = *v;
    values_.OutCalVal_mV = *v;
    entries_.save(ini);
    voltageField_ = field;
    state_ = State::Closed;
    return Outcome::Accepted;
}

void CalibrationSession::setMicSensitivity(int side, double mVperPa) {
    // Side 1 sets the right channel and any other value the left; non-positive or non-finite
    // values are ignored.
    if (!(mVperPa > 0) || !std::isfinite(mVperPa)) return;
    (side == 1 ? values_.MicSens_mVpPaR : values_.MicSens_mVpPaL) = mVperPa;
}

void CalibrationSession::setPreAmp(int side, double db) {
    if (!std::isfinite(db)) return;
    (side == 1 ? values_.PreAmp_dBR : values_.PreAmp_dBL) = db;
}

double dcOffsetOfPosition(int32_t position) {
    position = std::clamp(position, -kDcOffsetRange, kDcOffsetRange);
    // Clamped first: position 20000 or more gives -0.02, and -5000 gives +0.005.
    return -position / 1000000.0;
}

int32_t dcPositionOfOffset(double offset) {
    // The inverse: 0.005 becomes -5000, limited to the track-bar range.
    return std::clamp(toInt32(-offset * 1000000.0), -kDcOffsetRange, kDcOffsetRange);
}

std::string dcOffsetLabel(double offset) {
    return formatFixed(offset, 6) + " FS";
}

} // namespace tonalyx
