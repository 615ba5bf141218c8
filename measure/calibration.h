// The rules behind the calibration and DC-offset dialogs, without widgets: the list of stored
// full-scale voltages, the microphone sensitivity in mV/Pa and dB, the level display of the
// calibration input, the acceptance of a calibration, the one-step calibration from an acoustic
// calibrator, and the track-bar scale of the input DC offset.
#pragma once

#include "measure/analysis_params.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

class IniDocument;

// ---- Voltage entries: "number[separator remark]", e.g. "775,5 Line in".

struct VoltageEntryParts {
    std::string number; // the leading run of digits, "." and ","
    std::string remark; // from one character after the number
};
VoltageEntryParts splitVoltageEntry(std::string_view text);
// The voltage of an entry, when its number part reads as a value above 0 (and finite).
std::optional<double> voltageOfEntry(std::string_view text);

// The stored entries, kept sorted like the dialog's list.
class VoltageEntries {
  public:
    static constexpr const char* kSection = "EichCombo";
    // Keys "Combo0", "Combo1", ... until one is missing; blank entries are skipped.
    void load(const IniDocument& ini);
    // The section is rewritten: one key per entry, in list order, without gaps.
    void save(IniDocument& ini) const;
    const std::vector<std::string>& items() const { return items_; }
    // Adds `text` unless an entry equals it; the index it has in the list.
    size_t add(const std::string& text);
    // Deletes entry `index`; the entry to select afterwards (the one before, else the first;
    // none when the list is empty).
    std::optional<size_t> remove(size_t index);
    // What the voltage field shows for `mV`: the first entry containing it as "%1.2f", else that
    // text itself.
    std::string fieldTextFor(double mV) const;

  private:
    std::vector<std::string> items_;
};

// ---- Microphone sensitivity.

// 20 lg(mV/Pa / 1000); none for a sensitivity that is not above 0.
std::optional<double> micSensitivityDb(double mVperPa);
double micSensitivityOfDb(double db);
// The text the dB field shows for a sensitivity ("0.00" when the logarithm cannot be taken).
std::string micSensitivityDbText(double mVperPa);
// A typed sensitivity: a finite number above 0, else none (the field's edit changes nothing).
std::optional<double> readSensitivity(std::string_view text);

// The sensitivity that makes a calibrator of `splDb` (94 or 114 dB SPL), read at `readingDbfs`
// on the dBFS scale with the current input calibration and pre-amplifier gain, read `splDb` on
// the dBSPL scale. None when the input calibration is unusable.
std::optional<double> sensitivityFromCalibrator(double readingDbfs, double splDb,
                                                double inCalVal_mV, double preAmpDb);

// ---- Level display.

// Percent of full scale of a block of interleaved left/right values, both channels together:
// a full-scale sine reads sqrt(2) 2/pi 100 = 90.03.
double calibrationLevelPercent(std::span<const double> interleaved);

// The level of one channel (0 left, 1 right) of interleaved values in dB re a full-scale sine,
// the scale the dBFS readings use (a full-scale sine reads 0); kNoValueDb for silence.
double channelLevelDbfs(std::span<const double> interleaved, int channel);

struct LevelDisplay {
    std::string text;
    bool red = false;
};
// The display for one block: "over L/R: l / r" in red when the status reports overloads, else
// the level "%4.1f%%".
LevelDisplay levelDisplay(double percent, uint32_t status);
// The warning when the input does not start: the low byte and, when set, the high word.
std::string sampleFailedText(int32_t result);

// ---- The calibration dialog's session.

class CalibrationSession {
  public:
    enum class State { Activating = 0, FieldReady = 1, DataShown = 2, Closed = 99 };
    enum class Outcome { Accepted, NotStarted, InvalidVoltage };

    // Working copies of the six values (doubles: nothing is lost on the way through the dialog).
    explicit CalibrationSession(const CalibrationValues& values) : values_(values) {}
    // Loads the entries and fills the fields; state becomes FieldReady.
    void activate(const IniDocument& ini);
    void dataShown() { state_ = State::DataShown; }
    void close() { state_ = State::Closed; }
    State state() const { return state_; }
    const std::string& voltageField() const { return voltageField_; }
    VoltageEntries& entries() { return entries_; }

    // OK with the voltage field's text: only a valid entry is added and stored; input and
    // output voltage both take the number.
    Outcome ok(const std::string& field, IniDocument& ini);
    // Cancel: the voltage stays; edited microphone and pre-amplifier values are kept.
    void cancel() { state_ = State::Closed; }

    void setMicSensitivity(int side, double mVperPa);
    void setPreAmp(int side, double db);
    const CalibrationValues& values() const { return values_; }

  private:
    CalibrationValues values_;
    VoltageEntries entries_;
    std::string voltageField_;
    State state_ = State::Activating;
};

// ---- DC offset: track bar positions -20000 .. 20000 stand for +0.02 .. -0.02 of full scale.

inline constexpr int32_t kDcOffsetRange = 20000;
double dcOffsetOfPosition(int32_t position);
int32_t dcPositionOfOffset(double offset);
std::string dcOffsetLabel(double offset);

} // namespace tonalyx
