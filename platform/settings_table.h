// Settings declared once. A table of Setting rows names, for one record type, each key of a
// section: the member (or the accessor pair) it belongs to, its written form, its default and
// what loading does with a value outside its valid range. Loading and saving walk the same
// table, so a key, its member and its form are written in one place; presets, dialogs and
// range checks can walk it too.
//
// A table is read on the thread that owns the record; rows are constant and hold no state.
#pragma once

#include "platform/ini_store.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tonalyx {

// How a value is read and written; part of the file format, so never changed for a key.
enum class SettingForm : uint8_t {
    Bool,      // 1/0
    Integer,   // read as 32 bits
    Int64,     // read as 64 bits (colours, sizes)
    Real,      // shortest exact text
    ShortReal, // shortest text of the single-precision value
    String,
};

// The lower bound of a value that must be above 0.
inline constexpr double kAboveZero = std::numeric_limits<double>::min();

// What loading does with a value outside [lo, hi].
enum class OutOfRange : uint8_t {
    Keep,       // no range: any value is taken
    Clamp,      // the nearest bound; NaN stays NaN (finite() keeps it out)
    UseDefault, // the default; NaN is outside every range
};

// A value between the file and the record: `i` for Bool, Integer and Int64, `r` for the reals,
// `s` for String.
struct SettingValue {
    int64_t i = 0;
    double r = 0;
    std::string s;
};

struct NoSettingContext {};

// One key. `Ctx` carries what the caller knows and the record does not (defaults that depend
// on the diagram a curve belongs to, the folder of the file names).
template <class Rec, class Ctx = NoSettingContext> struct Setting {
    using LoadFn = void (*)(Rec&, const SettingValue&);
    using SaveFn = void (*)(const Rec&, SettingValue&);
    using DefaultFn = void (*)(const Ctx&, SettingValue&);
    using AdjustFn = void (*)(SettingValue&, const SettingValue& def);
    using PresentFn = bool (*)(const Rec&);

    std::string_view key;
    std::string_view section; // empty: the section the table is loaded from or saved to
    SettingForm form = SettingForm::Integer;
    int64_t defInt = 0;
    double defReal = 0;
    std::string_view defText;
    DefaultFn contextDefault = nullptr; // replaces the fixed default when set
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    OutOfRange outOfRange = OutOfRange::Keep;
    bool finiteOnly = false;     // a non-finite real loads as the default, whatever the range
    AdjustFn adjust = nullptr;   // a coercion no range states, after the range
    LoadFn load = nullptr;       // null: read and dropped (the key is written for the record only)
    SaveFn save = nullptr;       // null: never written
    PresentFn present = nullptr; // when set, the key is written only while it says so
    bool read = true;            // false: written only
    bool keepCurrent = false;    // a missing key keeps the record's value (it is the default)
    bool hasUnset = false;       // `unsetValue` in the file reads as the default, silently
    bool quiet = false;          // replaced without a warning: the program writes such values
    double unsetValue = 0;

    // A row bound to a data member, or to a member of a member (`of<&A::b, &B::c>`); the form
    // follows the member's type (integers and enums as Integer, reals as Real, std::string as
    // String).
    template <auto... Path, class D>
    static constexpr Setting of(std::string_view key, const D& def) {
        using M = std::remove_cvref_t<decltype((std::declval<Rec&>().*....*Path))>;
        Setting s;
        s.key = key;
        s.form = formOf<M>();
        s.setDefault(def);
        s.load = [](Rec& r, const SettingValue& v) { assign((r.*....*Path), v); };
        s.save = [](const Rec& r, SettingValue& v) { fetch((r.*....*Path), v); };
        return s;
    }

    // A row read and written through functions (a setter with side effects, a value the record
    // computes).
    template <class D>
    static constexpr Setting with(std::string_view key, SettingForm form, const D& def, LoadFn load,
                                  SaveFn save) {
        Setting s;
        s.key = key;
        s.form = form;
        s.setDefault(def);
        s.load = load;
        s.save = save;
        return s;
    }

    constexpr Setting in(std::string_view sec) const {
        Setting s = *this;
        s.section = sec;
        return s;
    }
    // A value the file uses for "not given" (the default is taken without a warning).
    constexpr Setting unsetBy(double marker) const {
        Setting s = *this;
        s.hasUnset = true;
        s.unsetValue = marker;
        return s;
    }
    // A value this row replaces is one the program itself writes (no user's mistake to report).
    constexpr Setting quietly() const {
        Setting s = *this;
        s.quiet = true;
        return s;
    }
    constexpr Setting keepsCurrent() const {
        Setting s = *this;
        s.keepCurrent = true;
        return s;
    }
    constexpr Setting as(SettingForm f) const {
        Setting s = *this;
        s.form = f;
        return s;
    }
    constexpr Setting range(double l, double h, OutOfRange p) const {
        Setting s = *this;
        s.lo = l;
        s.hi = h;
        s.outOfRange = p;
        return s;
    }
    constexpr Setting finite() const {
        Setting s = *this;
        s.finiteOnly = true;
        return s;
    }
    constexpr Setting adjusted(AdjustFn f) const {
        Setting s = *this;
        s.adjust = f;
        return s;
    }
    constexpr Setting defaultFrom(DefaultFn f) const {
        Setting s = *this;
        s.contextDefault = f;
        return s;
    }
    // Read, then dropped: the key stays in the table for the record, presets and dialogs.
    constexpr Setting ignoredOnLoad() const {
        Setting s = *this;
        s.load = nullptr;
        return s;
    }
    constexpr Setting writtenOnly() const {
        Setting s = *this;
        s.read = false;
        s.load = nullptr;
        return s;
    }
    constexpr Setting writtenWhen(PresentFn f) const {
        Setting s = *this;
        s.present = f;
        return s;
    }
    constexpr Setting readOnly() const {
        Setting s = *this;
        s.save = nullptr;
        return s;
    }

  private:
    template <class D> constexpr void setDefault(const D& def) {
        if constexpr (std::is_arithmetic_v<D> || std::is_enum_v<D>) {
            defInt = static_cast<int64_t>(def);
            defReal = static_cast<double>(def);
        } else {
            defText = std::string_view(def);
        }
    }

    template <class M> static constexpr SettingForm formOf() {
        if constexpr (std::is_same_v<M, bool>)
            return SettingForm::Bool;
        else if constexpr (std::is_floating_point_v<M>)
            return SettingForm::Real;
        else if constexpr (std::is_same_v<M, std::string>)
            return SettingForm::String;
        else
            return SettingForm::Integer;
    }

    template <class M> static void assign(M& m, const SettingValue& v) {
        if constexpr (std::is_same_v<M, bool>)
            m = v.i != 0;
        else if constexpr (std::is_floating_point_v<M>)
            m = static_cast<M>(v.r);
        else if constexpr (std::is_same_v<M, std::string>)
            m = v.s;
        else
            m = static_cast<M>(v.i);
    }

    template <class M> static void fetch(const M& m, SettingValue& v) {
        if constexpr (std::is_floating_point_v<M>)
            v.r = static_cast<double>(m);
        else if constexpr (std::is_same_v<M, std::string>)
            v.s = m;
        else
            v.i = static_cast<int64_t>(m);
    }
};

namespace settings_detail {

void readValue(const IniDocument& ini, std::string_view section, std::string_view key,
               SettingForm form, SettingValue& v, const SettingValue& def);
void writeValue(IniDocument& ini, std::string_view section, std::string_view key, SettingForm form,
                const SettingValue& v);
// Range and finiteness; true when the value was changed.
bool coerce(SettingForm form, SettingValue& v, const SettingValue& def, double lo, double hi,
            OutOfRange policy, bool finiteOnly);
// The value as the file holds it, for a warning.
std::string storedText(const IniDocument& ini, std::string_view section, std::string_view key);
std::string valueText(SettingForm form, const SettingValue& v);

} // namespace settings_detail

// True when an axis from `lo` to `hi` can be drawn: both ends finite, `lo` below `hi`, and a
// span that is itself finite and not lost in the rounding of its ends.
bool drawableRange(double lo, double hi);

// Replaces a stored axis range that cannot be drawn by the given one, with one warning naming
// both keys; true when it did.
bool keepDrawableRange(std::string_view section, std::string_view loKey, double& lo,
                       std::string_view hiKey, double& hi, double defaultLo, double defaultHi);

// The one warning of a stored value that was replaced on loading: names the section, the key,
// what the file held and what is used (through the program's notifier).
void warnSettingReplaced(std::string_view section, std::string_view key, std::string_view stored,
                         std::string_view used, std::string_view why = {});

// The value a row reads from the section (its own, when it names one), after its coercion;
// `current` is the record, for a row that keeps its value when the key is missing.
template <class Rec, class Ctx>
SettingValue readSetting(const Setting<Rec, Ctx>& row, const IniDocument& ini,
                         std::string_view section, const Ctx& ctx = {},
                         const Rec* current = nullptr) {
    SettingValue def;
    def.i = row.defInt;
    def.r = row.defReal;
    def.s = row.defText;
    if (row.contextDefault) row.contextDefault(ctx, def);
    if (row.keepCurrent && current && row.save) row.save(*current, def);
    SettingValue v;
    const std::string_view sec = row.section.empty() ? section : row.section;
    settings_detail::readValue(ini, sec, row.key, row.form, v, def);
    const bool real = row.form == SettingForm::Real || row.form == SettingForm::ShortReal;
    if (row.hasUnset && (real ? v.r == row.unsetValue : double(v.i) == row.unsetValue)) {
        v = def;
    } else if (settings_detail::coerce(row.form, v, def, row.lo, row.hi, row.outOfRange,
                                       row.finiteOnly) &&
               !row.quiet && ini.valueExists(sec, row.key)) {
        warnSettingReplaced(sec, row.key, settings_detail::storedText(ini, sec, row.key),
                            settings_detail::valueText(row.form, v));
    }
    if (row.adjust) row.adjust(v, def);
    return v;
}

// Every row of the table (an array or span of rows) that is read, in the table's order.
template <class Table, class Rec, class Ctx = NoSettingContext>
void loadTable(const Table& table, const IniDocument& ini, std::string_view section, Rec& rec,
               const Ctx& ctx = {}) {
    for (const auto& row : table) {
        if (!row.read) continue;
        const SettingValue v = readSetting(row, ini, section, ctx, &rec);
        if (row.load) row.load(rec, v);
    }
}

// Every row that is written, in the table's order (a new section takes this order).
template <class Table, class Rec>
void saveTable(const Table& table, IniDocument& ini, std::string_view section, const Rec& rec) {
    for (const auto& row : table) {
        if (!row.save || (row.present && !row.present(rec))) continue;
        SettingValue v;
        row.save(rec, v);
        settings_detail::writeValue(ini, row.section.empty() ? section : row.section, row.key,
                                    row.form, v);
    }
}

} // namespace tonalyx
