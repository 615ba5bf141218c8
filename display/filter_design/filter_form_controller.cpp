/*
 * Implements the rules of the filter design window. Free helpers map the logarithmic frequency
 * slider, name types and list entries, compact a chain and count its sections. The controller
 * holds per side a pointer to the chain edited (its own block or an owner's), the shown slot and a
 * SideView. Each user action edits the shown filter, refreshes that side's view and fires
 * viewChanged. The change event goes out at once, or for slider moves through the timer that
 * delayedChangeDue stops. sendChange stays silent until refreshChannel, run by activate, first
 * sets sendnoti, so activate must come before the window is used.
 */
#include "display/filter_design/filter_form_controller.h"

#include "platform/notifier.h"
#include "platform/numbers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace tonalyx {

namespace {

constexpr const char* kTypeNames[kFilterFormTypes] = {
    "Flat",     "Shelving Low", "Shelving High",    "Peak",   "Lowpass",
    "Highpass", "Bandpass",     "Bandstop (notch)", "Allpass"};
constexpr const char* kTypeNamesGerman[kFilterFormTypes] = {
    "Neutral",  "Kuhschwanz tief", "Kuhschwanz hoch",    "Glocke", "Tiefpass",
    "Hochpass", "Bandpass",        "Bandsperre (Notch)", "Allpass"};
constexpr const char* kCharNames[kFilterFormChars] = {"Butterworth", "Bessel", "Bessel -3dB",
                                                      "Tschebyscheff"};
constexpr const char* kNoMoreBiquads[2] = {"There are no more biquads available!",
                                           "Es sind keine Biquads mehr verf\u00fcgbar!"};
constexpr const char* kUsedBiquads[2] = {"Used Biquads: ", "Benutzte Biquads: "};
constexpr const char* kCalcTime[2] = {"Calc time/sample %1.2f\u00b5s",
                                      "Rechenzeit/Abtastwert %1.2f\u00b5s"};

// Relies on the enum order: Lowpass through Allpass offer an order choice.
bool hasOrderChoice(int typ) {
    return typ >= iirLowpass && typ <= iirAllpass;
}
// Same range without Allpass: only Lowpass through Bandstop take a characteristic.
bool hasCharacteristic(int typ) {
    return typ >= iirLowpass && typ <= iirBandstop;
}

// Sections a filter of this type and order takes from the budget.
int sectionsOf(int typ, int grad) {
    // Flat costs nothing; otherwise order div 2, so an order-1 all-pass costs 0 and order 12 costs
    // 6.
    return typ == iirFlat ? 0 : grad / 2;
}

// log10 of the slider's top frequency, (fs div 2) - 1, floored at 2 so the result stays above zero
// and freqToPosition never divides by zero; at 48000 Hz this is log10(23999), about 4.38.
double logTop(double fs) {
    const auto half = static_cast<int64_t>(fs) / 2;
    return std::log10(static_cast<double>(std::max<int64_t>(half - 1, 2)));
}

// Default stopwatch and also the seed of the timing run's random samples.
double steadyMicroseconds() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Example at 48000 Hz: position 0 gives 1 Hz, 5000 gives 10^2.19, about 155 Hz, and 10000 gives
// 23999 Hz.
int32_t positionToFreq(int32_t position, double fs) {
    const double l = logTop(fs);
    return toInt32(std::pow(10.0, position * l / kFilterSliderMax));
}

int32_t freqToPosition(double freq, double fs) {
    // The negated test also sends NaN, as well as anything below 1 Hz, to position 0.
    if (!(freq >= 1)) return 0;
    // Truncated, then clamped so frequencies above the top land on 10000; 1000 Hz at 48000 Hz
    // gives about 6849.
    const double p = std::log10(freq) * kFilterSliderMax / logTop(fs);
    return std::clamp(truncToInt32(p), 0, kFilterSliderMax);
}

const char* filterTypeLongName(int typ, bool german) {
    // An out-of-range type shows as "?" instead of indexing past the table.
    if (typ < 0 || typ >= kFilterFormTypes) return "?";
    return german ? kTypeNamesGerman[typ] : kTypeNames[typ];
}

const char* filterCharName(int chr) {
    return chr >= 0 && chr < kFilterFormChars ? kCharNames[chr] : "?";
}

// Slot 3 holding a Peak gives "Eq:3 Peak".
std::string filterListEntry(int slot, int typ, bool german) {
    return "Eq:" + std::to_string(slot) + " " + filterTypeLongName(typ, german);
}

// Later Flat slots are skipped, so a compacted chain lists slots 0..n-1 of its n filters plus slot
// n. A chain with no Flat slot has no entry for adding.
std::vector<int> listedSlots(const tFilterBlock& chain) {
    std::vector<int> out;
    bool flatListed = false;
    for (int i = 0; i < tFilterBlock::kSlots; ++i) {
        const bool flat = chain.aEq[static_cast<size_t>(i)].Typ() == iirFlat;
        if (flat && flatListed) continue;
        flatListed = flatListed || flat;
        out.push_back(i);
    }
    return out;
}

// Two indices: `to` trails `from` and marks the next free slot, so the order of the filters is
// kept; Flat, Peak, Flat, Lowpass becomes Peak, Lowpass, Flat, Flat.
void compactFilters(tFilterBlock& chain) {
    int to = 0;
    for (int from = 0; from < tFilterBlock::kSlots; ++from) {
        TIIRObj& src = chain.aEq[static_cast<size_t>(from)];
        if (src.Typ() == iirFlat) continue;
        if (from != to) {
            TIIRObj& dst = chain.aEq[static_cast<size_t>(to)];
            // The moved copy is redesigned and its history cleared; the source then turns Flat so
            // no filter is counted twice.
            dst.CopyFrom(src);
            dst.ParamUpdate();
            dst.ClearData();
            src.setTyp(iirFlat);
        }
        ++to;
    }
}

int usedSections(const tFilterBlock& chain) {
    int n = 0;
    for (int slot : listedSlots(chain)) {
        const TIIRObj& f = chain.aEq[static_cast<size_t>(slot)];
        n += sectionsOf(f.Typ(), f.Grad());
    }
    return n;
}

// Both sides start on the controller's own blocks, with the slider at 1000 Hz for the default
// rate.
FilterFormController::FilterFormController() {
    // The window's wider limits hold from its creation on, for the whole run.
    setIirLimitSet(IirLimitSet::DesignWindow);
    for (int s = 0; s < 2; ++s) {
        own_[static_cast<size_t>(s)] = std::make_unique<tFilterBlock>();
        eq_[static_cast<size_t>(s)] = own_[static_cast<size_t>(s)].get();
        SideView& v = view_[static_cast<size_t>(s)];
        v.freqPosition = freqToPosition(1000, fs_);
        v.orders = {"2", "4", "6", "8", "10", "12"};
    }
    // The timer repeats, but delayedChangeDue stops it on its first firing. Since scheduleChange
    // restarts it on every call, a burst of slider moves yields one event 150 ms after the last.
    timer_.setSingleShot(false);
    timer_.setInterval(kFilterChangeDelay_ms);
    timer_.callOnTimeout([this] { delayedChangeDue(); });
    stopwatch_ = steadyMicroseconds;
}

FilterFormController::~FilterFormController() = default;

void FilterFormController::useChains(tFilterBlock* left, tFilterBlock* right) {
    // A null pointer falls back to the own block, so eq_ never holds null and chain() can always
    // be dereferenced.
    eq_[Left] = left ? left : own_[Left].get();
    eq_[Right] = right ? right : own_[Right].get();
}

void FilterFormController::useOwnChains() {
    useChains(nullptr, nullptr);
}

void FilterFormController::setSampleRate(double fs) {
    // Zero, negative or non-finite rates are ignored and the previous rate stays.
    if (std::isfinite(fs) && fs > 0) fs_ = fs;
}

void FilterFormController::setLang(int code) {
    // Any code other than 68 or 69 changes nothing. The lists are rebuilt because their entries
    // carry the type names.
    if (code != 68 && code != 69) return;
    german_ = code == 68;
    for (Side s : {Left, Right}) {
        rebuildFilterList(s);
        updateControlStates(s);
        notifyView(s);
    }
}

void FilterFormController::activate() {
    // The filter unit's rate is set before filters designed at another rate are redesigned against
    // it.
    setFilterSampleRate(fs_);
    // Filters designed at another rate take this one before they are shown or timed.
    for (tFilterBlock* b : eq_)
        for (TIIRObj& f : b->aEq)
            if (f.designRate() != fs_) f.ParamUpdate();
    // Shown slots go back to 0 before the lists are rebuilt, so each showing starts on the first
    // entry.
    dFilterNum_ = {0, 0};
    for (Side s : {Left, Right})
        refreshChannel(s);
    for (Side s : {Left, Right}) {
        updateSectionInfo(s);
        notifyView(s);
    }
    if (linkChanged) linkChanged();
}

void FilterFormController::refreshChannel(Side s) {
    // No change event goes out while the list and controls are rebuilt. Ending with true also
    // enables change events for the first time.
    sendnoti = false;
    rebuildFilterList(s);
    updateControlStates(s);
    sendnoti = true;
}

void FilterFormController::rebuildFilterList(Side s) {
    tFilterBlock& c = chain(s);
    // Compacting first is what makes a list entry index equal its slot index; dFilterNum_ is used
    // as both.
    compactFilters(c);
    SideView& v = view_[s];
    const std::vector<int> listed = listedSlots(c);
    v.entries.clear();
    for (int slot : listed)
        v.entries.push_back(filterListEntry(slot, c.aEq[static_cast<size_t>(slot)].Typ(), german_));
    // A shown slot beyond the new list, e.g. 3 when two entries remain, clears the selection and
    // shows slot 0.
    if (dFilterNum_[s] >= 0 && dFilterNum_[s] < static_cast<int>(listed.size())) {
        v.selected = dFilterNum_[s];
    } else {
        v.selected = -1;
        dFilterNum_[s] = 0;
    }
    showFilter(s);
}

void FilterFormController::showFilter(Side s) {
    // Only reads the filter: the window sets its controls with their handlers blocked, so a
    // slider position rounded from the filter's value never writes back into it.
    const TIIRObj& f = chain(s).aEq[static_cast<size_t>(dFilterNum_[s])];
    SideView& v = view_[s];
    v.shownSlot = dFilterNum_[s];
    v.type = f.Typ();
    if (f.Typ() == iirAllpass) {
        v.orders = {"1", "2"};
        // All-pass orders 1 and 2 map to entries 0 and 1.
        v.orderEntry = std::clamp(f.Grad() - 1, 0, 1);
    } else {
        v.orders = {"2", "4", "6", "8", "10", "12"};
        // Order 8 gives entry 3. Types without a characteristic are held at order 2 and show entry
        // 0.
        v.orderEntry = hasCharacteristic(f.Typ()) ? std::clamp(f.Grad() / 2 - 1, 0, 5) : 0;
    }
    v.characteristic = hasCharacteristic(f.Typ()) ? f.FilterChar() : 0;
    v.freqText = std::to_string(toInt64(f.Freq()));
    v.freqPosition = freqToPosition(f.Freq(), fs_);
    v.gainPosition = toInt32(f.Gain());
    v.gainText = std::to_string(v.gainPosition);
    // The Q slider runs in quarter steps: Q 2.5 sits at position 10, the inverse of moveQSlider.
    v.qPosition = toInt32(4 * f.Q());
    v.qText = formatReal("%2.2f", f.Q());
    v.bypassAll = chain(s).bypass;
    v.bypassThis = f.Bypassed();
    updateSectionInfo(s);
}

void FilterFormController::updateControlStates(Side s) {
    SideView& v = view_[s];
    const int t = v.type;
    v.orderOn = hasOrderChoice(t);
    v.charOn = hasCharacteristic(t);
    v.freqOn = t != iirFlat;
    // Gain applies to the ShelvingLow..Peak range of the enum; Flat turns every control off.
    v.gainOn = t >= iirShelvingLow && t <= iirPeak;
    v.qOn = t == iirPeak || t == iirBandpass || t == iirBandstop || t == iirAllpass;
}

int FilterFormController::updateSectionInfo(Side s) {
    tFilterBlock& c = chain(s);
    int count = 0;
    for (int slot : listedSlots(c)) {
        TIIRObj& f = c.aEq[static_cast<size_t>(slot)];
        // Writes into the chain: types without an order choice are forced to order 2 while
        // counting.
        if (!hasOrderChoice(f.Typ()) && f.Grad() != 2) f.setGrad(2);
        count += sectionsOf(f.Typ(), f.Grad());
    }
    SideView& v = view_[s];
    v.usedText = kUsedBiquads[german_] + std::to_string(count);
    // Clamped so the count fits its uint8_t field.
    usedCount(s) = static_cast<uint8_t>(std::min(count, 255));

    // Timed on a copy: the chain itself may be what the audio thread's set was compiled from,
    // and its filter histories are not the timing run's to change.
    std::mt19937 random(static_cast<uint32_t>(steadyMicroseconds()));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> samples(kFilterTimingSamples);
    for (double& x : samples)
        x = uniform(random);
    auto copy = std::make_unique<tFilterBlock>(c);
    double sink = 0;
    const double t0 = stopwatch_();
    // A bypassed chain runs no filter, so the time shown is only the stopwatch's own cost.
    if (!copy->bypass) {
        for (TIIRObj& f : copy->aEq) {
            if (f.Typ() == iirFlat) continue;
            for (double x : samples)
                sink += f.NewCycle(x);
        }
    }
    const double elapsed_us = stopwatch_() - t0;
    // While linked, the per-sample time is doubled. For example, 5000 µs over 10000 samples shows
    // 0.50 µs, or 1.00 µs linked.
    const double k = dLinkFromEQL ? 2 : 1;
    // The sink term multiplies to zero, so the filter outputs enter the result without changing
    // it.
    v.timeText = formatReal(kCalcTime[german_], elapsed_us / kFilterTimingSamples * k + 0 * sink);
    return count;
}

void FilterFormController::sendChange() {
    // Silent without a handler or while sendnoti is false.
    if (FilterChange && sendnoti) FilterChange();
}

void FilterFormController::scheduleChange() {
    // dFchange marks the event as pending; restarting the timer pushes the event 150 ms past this
    // call.
    dFchange = true;
    timer_.start();
}

void FilterFormController::delayedChangeDue() {
    timer_.stop();
    // Sends only if a change is still flagged.
    if (dFchange) {
        dFchange = false;
        sendChange();
    }
}

void FilterFormController::notifyView(Side s) {
    if (viewChanged) viewChanged(s);
}

void FilterFormController::selectEntry(Side s, int entry) {
    // Out-of-range entries are ignored; the entry is used directly as the slot because the chain
    // is compacted.
    if (entry < 0 || entry >= static_cast<int>(view_[s].entries.size())) return;
    dFilterNum_[s] = entry;
    view_[s].selected = entry;
    showFilter(s);
    updateControlStates(s);
    notifyView(s);
}

void FilterFormController::chooseType(Side s, int typ) {
    if (typ < 0 || typ >= kFilterFormTypes) return;
    TIIRObj& f = shown(s);
    // The budget is checked with the order the new type would get. For example, with 18 sections
    // used, turning a Lowpass of order 4 (2 sections) into a Peak gives 18 - 2 + 1 = 17, which is
    // allowed.
    const int newGrad = hasCharacteristic(typ) ? f.GetValidOrder(typ, f.Grad(), f.FilterChar()) : 2;
    const int after =
        updateSectionInfo(s) - sectionsOf(f.Typ(), f.Grad()) + sectionsOf(typ, newGrad);
    // Over budget the type stays, but the view is still refreshed and a change is still sent.
    if (after <= kFilterSectionBudget) {
        f.setTyp(typ);
        // Types without a characteristic go back to order 2 and Butterworth.
        if (!hasCharacteristic(typ)) {
            f.setGrad(2);
            f.setFilterChar(charButterworth);
        }
    }
    updateSectionInfo(s);
    // Turning a filter Flat makes the rebuild compact the chain, so the next filter moves into the
    // shown slot.
    rebuildFilterList(s);
    updateControlStates(s);
    notifyView(s);
    sendChange();
}

void FilterFormController::chooseOrder(Side s, int entry) {
    TIIRObj& f = shown(s);
    // All-pass entries map to orders 1 and 2; others map to 2, 4, ... 12.
    const int newOrder = f.Typ() == iirAllpass ? entry + 1 : 2 * entry + 2;
    if (newOrder < 1 || newOrder > 2 * kMaxBiquads) return;
    const int used = updateSectionInfo(s);
    // With 19 sections used, going from order 2 to 6 needs 19 + 3 - 1 = 21, which is refused with
    // a message.
    if (kFilterSectionBudget < used + newOrder / 2 - f.Grad() / 2) {
        notifier().information(kNoMoreBiquads[german_]);
    } else {
        f.setGrad(newOrder);
        sendChange();
    }
    // Re-reading the filter puts the combo back on the actual order when the change was refused.
    showFilter(s);
    notifyView(s);
}

void FilterFormController::chooseCharacteristic(Side s, int chr) {
    if (chr < 0 || chr >= kFilterFormChars) return;
    // A characteristic never adds sections (Bessel may lower the order), so no budget check.
    shown(s).setFilterChar(chr);
    updateSectionInfo(s);
    rebuildFilterList(s);
    updateControlStates(s);
    notifyView(s);
    sendChange();
}

void FilterFormController::moveFreqSlider(Side s, int position) {
    // Clamped to 1 or more, so the slider itself never sets 1 Hz (position 0). Slider moves only
    // schedule the event.
    position = std::clamp(position, 1, kFilterSliderMax);
    const int32_t f = positionToFreq(position, fs_);
    shown(s).setFreq(f);
    SideView& v = view_[s];
    v.freqPosition = position;
    v.freqText = std::to_string(f);
    notifyView(s);
    scheduleChange();
}

bool FilterFormController::typeFrequency(Side s, const std::string& text) {
    const std::string_view t = trimBlanks(text);
    // At most nine digits, so the number stays below 10^9; signs, blanks inside and decimals are
    // rejected.
    if (t.empty() || t.size() > 9 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto value = parseInteger(t);
    if (!value || *value <= 0) return false;
    // The view changes only if the filter accepts the frequency.
    if (!shown(s).setFreq(static_cast<double>(*value))) return false;
    SideView& v = view_[s];
    v.freqText = std::to_string(*value);
    v.freqPosition = freqToPosition(static_cast<double>(*value), fs_);
    notifyView(s);
    sendChange();
    return true;
}

void FilterFormController::moveGainSlider(Side s, int position) {
    TIIRObj& f = shown(s);
    f.setGain(position);
    SideView& v = view_[s];
    // Reads back the filter's gain rather than the position, so the label shows what the filter
    // kept.
    v.gainPosition = toInt32(f.Gain());
    v.gainText = std::to_string(v.gainPosition);
    notifyView(s);
    scheduleChange();
}

void FilterFormController::moveQSlider(Side s, int position) {
    TIIRObj& f = shown(s);
    // Position 10 gives Q 2.50.
    f.setQ(position / 4.0);
    SideView& v = view_[s];
    v.qPosition = position;
    v.qText = formatReal("%2.2f", f.Q());
    notifyView(s);
    scheduleChange();
}

void FilterFormController::setBypassAll(Side s, bool on) {
    chain(s).bypass = on;
    view_[s].bypassAll = on;
    scheduleChange();
    // Retimed because a bypassed chain times as nothing.
    updateSectionInfo(s);
    notifyView(s);
    sendChange();
}

void FilterFormController::setBypassThis(Side s, bool on) {
    shown(s).setBypassed(on);
    view_[s].bypassThis = on;
    scheduleChange();
    notifyView(s);
    sendChange();
}

void FilterFormController::clearFilter(Side s) {
    // The selected entry is used as the slot; with none selected nothing is reset, but the list is
    // still rebuilt.
    const int entry = view_[s].selected;
    if (entry >= 0) {
        TIIRObj& f = chain(s).aEq[static_cast<size_t>(entry)];
        f.setFreq(1000);
        f.setTyp(iirFlat);
        f.setGain(0);
        f.setQ(10);
        f.setGrad(2);
        // After the rebuild compacts the chain, the filter that followed the cleared one is shown
        // in its slot.
        dFilterNum_[s] = entry;
    }
    rebuildFilterList(s);
    updateSectionInfo(s);
    updateControlStates(s);
    notifyView(s);
    sendChange();
}

void FilterFormController::setLinked(bool on) {
    dLinkFromEQL = on;
    for (Side s : {Left, Right}) {
        updateControlStates(s);
        // Both sides are retimed because linking doubles the time shown.
        updateSectionInfo(s);
        notifyView(s);
    }
    if (linkChanged) linkChanged();
    sendChange();
}

} // namespace tonalyx
