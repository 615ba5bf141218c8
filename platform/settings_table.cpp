/*
 * Converts one setting's value between its SettingForm and the INI text, and decides what loading
 * does with a stored value that breaks its row's rules. readValue and writeValue pick the
 * IniDocument call by form, and coerce applies range and finiteness. storedText and valueText
 * build the two halves of the warning, which warnSettingReplaced shows once per distinct text.
 * drawableRange judges an axis's two bounds together, which no single row can do.
 */
#include "platform/settings_table.h"

#include "platform/notifier.h"
#include "platform/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace tonalyx::settings_detail {

namespace {

// Shortest text that reads back as the same single-precision value.
std::string shortRealText(double v) {
    char buf[32];
    // Single-precision to_chars gives the shortest text that reads back as the same float, so 0.1f
    // is written as 0.1 rather than as the longer text of its double value.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    return std::string(buf, r.ptr);
}

} // namespace

void readValue(const IniDocument& ini, std::string_view section, std::string_view key,
               SettingForm form, SettingValue& v, const SettingValue& def) {
    switch (form) {
    case SettingForm::Bool:
        v.i = ini.readBool(section, key, def.i != 0) ? 1 : 0;
        break;
    case SettingForm::Integer:
        // An Integer row reads 32 bits, so its default is narrowed to int32_t for the call.
        v.i = ini.readInteger(section, key, static_cast<int32_t>(def.i));
        break;
    case SettingForm::Int64:
        v.i = ini.readInt64(section, key, def.i);
        break;
    case SettingForm::Real:
    case SettingForm::ShortReal:
        // A ShortReal is read at full precision here; coerce narrows it afterwards.
        v.r = ini.readReal(section, key, def.r);
        break;
    case SettingForm::String:
        v.s = ini.readString(section, key, def.s);
        break;
    }
}

void writeValue(IniDocument& ini, std::string_view section, std::string_view key, SettingForm form,
                const SettingValue& v) {
    switch (form) {
    case SettingForm::Bool:
        ini.writeBool(section, key, v.i != 0);
        break;
    case SettingForm::Integer:
    case SettingForm::Int64:
        ini.writeInteger(section, key, v.i);
        break;
    case SettingForm::Real:
        ini.writeReal(section, key, v.r);
        break;
    case SettingForm::ShortReal:
        ini.writeString(section, key, shortRealText(v.r));
        break;
    case SettingForm::String:
        ini.writeString(section, key, v.s);
        break;
    }
}

bool coerce(SettingForm form, SettingValue& v, const SettingValue& def, double lo, double hi,
            OutOfRange policy, bool finiteOnly) {
    switch (form) {
    case SettingForm::Integer:
    case SettingForm::Int64: {
        if (policy == OutOfRange::Keep) return false;
        const auto x = static_cast<double>(v.i);
        // With lo 0, hi 100 and a stored 150, Clamp gives 100 and UseDefault gives the default;
        // both return true as a change.
        if (x >= lo && x <= hi) return false;
        if (policy == OutOfRange::UseDefault)
            v.i = def.i;
        else
            v.i = x < lo ? static_cast<int64_t>(lo) : static_cast<int64_t>(hi);
        return true;
    }
    case SettingForm::Real:
    case SettingForm::ShortReal: {
        // A short real is the single-precision value the record keeps; the rounding to it is no
        // change worth a warning, an overflow to infinity is.
        if (form == SettingForm::ShortReal) {
            const double wide = v.r;
            v.r = static_cast<float>(v.r);
            // A stored 1e39 is finite as a double but infinite as a float, so a finite-only row
            // then takes its default.
            if (std::isfinite(wide) && !std::isfinite(v.r) && finiteOnly) {
                v.r = def.r;
                return true;
            }
        }
        // Taken after the narrowing, so a value changed only by rounding to float is not reported.
        const double before = v.r;
        if (finiteOnly && !std::isfinite(v.r)) {
            v.r = def.r;
            return true;
        }
        // The negated test puts NaN outside the range under UseDefault; under Clamp both
        // comparisons fail and NaN stays.
        if (policy == OutOfRange::UseDefault && !(v.r >= lo && v.r <= hi))
            v.r = def.r;
        else if (policy == OutOfRange::Clamp)
            v.r = v.r < lo ? lo : v.r > hi ? hi : v.r;
        return !(v.r == before);
    }
    case SettingForm::Bool:
    case SettingForm::String:
        return false;
    }
    return false;
}

std::string storedText(const IniDocument& ini, std::string_view section, std::string_view key) {
    std::string text = ini.readString(section, key, "");
    // A hostile file's line stays out of the message.
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return text;
}

std::string valueText(SettingForm form, const SettingValue& v) {
    switch (form) {
    case SettingForm::Bool:
    case SettingForm::Integer:
    case SettingForm::Int64:
        return std::to_string(v.i);
    case SettingForm::Real:
    case SettingForm::ShortReal:
        return formatReal("%g", v.r);
    case SettingForm::String:
        return v.s;
    }
    return {};
}

} // namespace tonalyx::settings_detail

namespace tonalyx {

// With no reason given, the text reads like "Settings [View] zoom=500: outside its valid range;
// using 100."
void warnSettingReplaced(std::string_view section, std::string_view key, std::string_view stored,
                         std::string_view used, std::string_view why) {
    std::string text = "Settings [" + std::string(section) + "] " + std::string(key) + "=" +
                       std::string(stored) + ": ";
    text += why.empty() ? std::string("outside its valid range") : std::string(why);
    text += "; using " + std::string(used) + ".";
    // A section is often loaded more than once before the corrected value is saved (a mode's
    // diagram at its selection and at its start): the user hears of each line once.
    static std::mutex lock;
    static std::unordered_set<std::string> told;
    {
        const std::lock_guard<std::mutex> hold(lock);
        // Once the set holds 4096 texts the check is skipped, so from then on every warning is
        // shown; the notifier is called only after the lock is released.
        if (told.size() < 4096 && !told.insert(text).second) return;
    }
    notifier().warning(text);
}

bool drawableRange(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return false;
    const double span = hi - lo;
    // The span must reach both 1e-12 of the larger end and 1e-300. From 1000 to 1000.0000000001
    // the span of about 1e-10 is under 1e-9 and is refused, as is -1e308 to 1e308, whose span
    // overflows.
    return std::isfinite(span) && span >= 1e-12 * std::max(std::fabs(lo), std::fabs(hi)) &&
           span >= 1e-300;
}

bool keepDrawableRange(std::string_view section, std::string_view loKey, double& lo,
                       std::string_view hiKey, double& hi, double defaultLo, double defaultHi) {
    if (drawableRange(lo, hi)) return false;
    // Both keys go into the stored text, so one warning names the pair; the defaults themselves
    // are not checked.
    const std::string stored =
        formatReal("%g", lo) + " " + std::string(hiKey) + "=" + formatReal("%g", hi);
    lo = defaultLo;
    hi = defaultHi;
    warnSettingReplaced(section, loKey, stored,
                        formatReal("%g", lo) + " .. " + formatReal("%g", hi), "no drawable range");
    return true;
}

} // namespace tonalyx
