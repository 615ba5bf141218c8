/*
 * Builds a time diagram's point menu for either window and carries out its items on the attached
 * widget's TDiagramm. pointMenu checks that a click lies inside the plot and refreshes the
 * captions. act reads the diagram's cursor values when an item fires, then moves the ranges or
 * writes a measurement parameter through the bound picks, and reports the change through
 * onChanged. putSignals and configureFrequencyDiagram load and set up the diagram. rate_ and
 * points_ are references to host fields, read at each use.
 */
#include "display/diagram/time_panel.h"

#include "display/diagram/diagram_widget.h"
#include "platform/numbers.h"

#include <QMenu>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tonalyx {

int32_t pickedSample(double ms, int32_t rate) {
    // At rate 40000, 0.0625 ms is sample 2.5, which goes to the even sample 2.
    return toInt32(roundHalfEven(ms * rate / 1000.0));
}

double sampleTime_ms(int32_t sample, int32_t rate) {
    // For example, sample 480 at 48000 Hz is 10 ms.
    return rate > 0 ? sample * 1000.0 / rate : 0;
}

namespace {

// Unique over every panel, so a diagram never mistakes one panel's axis for another's.
uint64_t nextAxisStamp() {
    // The counter is atomic, so each call gets a distinct value. It starts at 1, so the member
    // default 0 never equals a stamp that was handed out.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

struct Entry {
    TimePoint item;
    const char* caption;
};

} // namespace

TimePanel::TimePanel(QWidget* host, Menu menu, const int32_t& rate, const int32_t& points)
    : QObject(host), kind_(menu), rate_(rate), points_(points) {
    // The menu's parent is the host, so Qt deletes it with the host.
    menu_ = new QMenu(host);
    auto add = [this](TimePoint p, const char* text) {
        QAction* a = menu_->addAction(text);
        // p is captured by value, so each action calls act with its own item.
        connect(a, &QAction::triggered, this, [this, p] { act(p); });
        // Both menus add AroundIps and TriggerLevel, which pointMenu and act later look up with
        // operator[].
        actions_[p] = a;
    };
    if (kind_ == Menu::Frequency) {
        // A disabled, empty caption that pointMenu fills with the clicked point.
        pointCaption_ = menu_->addAction(QString());
        pointCaption_->setEnabled(false);
        for (const Entry& e : {Entry{TimePoint::FFTbegin, "FFT begin (for recalculate)"},
                               Entry{TimePoint::DiagramBegin, "diagram begin"},
                               Entry{TimePoint::DiagramEnd, "diagram end"},
                               Entry{TimePoint::EchoPoint, "echo point"},
                               Entry{TimePoint::DiagramYmax, "diagram y max"},
                               Entry{TimePoint::TriggerLevel, "trigger level"}})
            add(e.item, e.caption);
        menu_->addSeparator();
        add(TimePoint::AroundIps, "set around ips");
        add(TimePoint::DiagramDefault, "diagram default");
        add(TimePoint::VisibleCurve, "visible curve ");
    } else {
        // The 3D menu's caption stays enabled but has no slot connected.
        pointCaption_ = menu_->addAction("This point");
        for (const Entry& e :
             {Entry{TimePoint::DiagramBegin, "diagram begin"},
              Entry{TimePoint::DiagramEnd, "diagram end"},
              Entry{TimePoint::AroundIps, "around impulse is"},
              Entry{TimePoint::EchoPoint, "echo point"}, Entry{TimePoint::FFTbegin, "fft begin"},
              Entry{TimePoint::DiagramYmax, "diagram y max"},
              Entry{TimePoint::TriggerLevel, "trigger level"},
              Entry{TimePoint::DiagramDefault, "diagram default"}})
            add(e.item, e.caption);
        // The action still exists, so action(TimePoint::FFTbegin) returns it even though it is
        // hidden.
        actions_[TimePoint::FFTbegin]->setVisible(false);
    }
}

QAction* TimePanel::action(TimePoint p) const {
    const auto it = actions_.find(p);
    // Null for an item the menu never added, such as VisibleCurve in the 3D menu.
    return it == actions_.end() ? nullptr : it->second;
}

void TimePanel::changed() {
    if (onChanged) onChanged();
}

bool TimePanel::pointMenu(QPoint at, bool open) {
    if (!widget_) return false;
    TDiagramm& z = widget_->diagram();
    // Outside the plot the captions keep their former text.
    if (!z.PointInDiaReci(at.x(), at.y())) return false;
    x_ = z.FcurXval;
    y_ = z.curYval;
    // The time is shown relative to the diagram's x offset with 2 decimals, and the level with 4.
    pointCaption_->setText(QStringLiteral("This point (%1ms / %2FS) will be now")
                               .arg(qs(formatFixed(x_ - z.FxScalOffset, 2)))
                               .arg(qs(formatFixed(y_, 4))));
    actions_[TimePoint::AroundIps]->setText(z.FaroundIps ? "around impulse is ON"
                                                         : "around impulse is OFF");
    QString trig = "trigger level";
    // The value is shown only when the pick is bound: 3 decimals in the diagram window, 2 in the
    // 3D window.
    if (picks.triggerLevel.bound())
        trig += QStringLiteral(" : %1FS").arg(
            qs(formatFixed(picks.triggerLevel.get(), kind_ == Menu::Frequency ? 3 : 2)));
    actions_[TimePoint::TriggerLevel]->setText(trig);
    // mapToGlobal turns the widget pixel into screen coordinates for popup.
    if (open) menu_->popup(widget_->mapToGlobal(at));
    return true;
}

void TimePanel::resetToDefault() {
    // act is the only caller, and it has already checked widget_.
    TDiagramm& z = widget_->diagram();
    if (kind_ == Menu::Frequency) {
        z.FaroundIps = false;
        z.FxScalOffset = 0;
        const Tsamplemem* ax = z.aline[0]->xaxis.get();
        // With a time axis ending at 85.3 ms, the range becomes 0 .. 85.3. Without an axis or
        // samples, the x range is left as it is.
        const double last = ax && ax->samples() > 0 ? ax->getsmAr(ax->samples() - 1) : 0;
        if (last > 0) z.setX_minX_Max(0, last);
        // The groups are written directly; refreshX_ below brings the diagram up to date.
        for (auto& g : z.aYgroup) {
            g.Fymin = -1;
            g.Fymax = 1;
        }
    } else {
        z.setX_minX_Max(0, 1500);
        z.SetGroupYmax(0, 1);
        z.SetGroupYmin(0, -1);
        z.FaroundIps = false;
        z.FxScalOffset = 0;
    }
    // -1 is the "no echo point" value.
    if (picks.echo_ms.bound()) picks.echo_ms.set(-1);
    z.setExtraLine(false);
    // onDefault runs before the frequency diagram's refreshX_ and before changed() reports.
    if (onDefault) onDefault();
    if (kind_ == Menu::Frequency) z.refreshX_();
    changed();
}

void TimePanel::act(TimePoint item) {
    if (!widget_) return;
    TDiagramm& z = widget_->diagram();
    // The point of the click: the diagram's cursor values.
    const double x = z.FcurXval, y = z.curYval;
    const bool view3d = kind_ == Menu::View3D;
    // An unbound pick does nothing; the 3D window still reports it as a change.
    auto unbound = [&] {
        if (!view3d) return;
        changed();
        z.paintNew(0);
    };
    switch (item) {
    case TimePoint::DiagramBegin:
        // A begin at or right of the current end is ignored, and likewise an end at or left of the
        // begin.
        if (x < z.Fxmax) z.setX_min(x);
        break;
    case TimePoint::DiagramEnd:
        if (x > z.Fxmin) z.setX_max(x);
        break;
    case TimePoint::EchoPoint:
        if (!picks.echo_ms.bound()) return unbound();
        picks.echo_ms.set(x);
        // The echo point is also shown as the diagram's extra line.
        z.SetExtraLineValue(x);
        z.setExtraLine(true);
        changed();
        break;
    case TimePoint::FFTbegin: {
        if (!picks.fftBegin_samp.bound()) return unbound();
        // At 48000 Hz, 10.01 ms is 480.48 samples, so start is 480 and s is 10 ms. With 4096
        // points the right line goes to 10 + 85.33 = 95.33 ms. With rate 0, s stays at the clicked
        // x.
        const int32_t start = pickedSample(x, rate_);
        picks.fftBegin_samp.set(start);
        // The lines show the block the measurement will take: from the picked sample on.
        const double s = rate_ > 0 ? sampleTime_ms(start, rate_) : x;
        z.SetRangeLinesValues_ms(s, s + sampleTime_ms(points_, rate_));
        z.setRangeLines(true);
        changed();
        break;
    }
    case TimePoint::TriggerLevel:
        if (!picks.triggerLevel.bound()) return unbound();
        // The absolute value is used: a click at -0.3 FS sets 0.3.
        picks.triggerLevel.set(std::fabs(y));
        changed();
        break;
    case TimePoint::DiagramYmax:
        // The 3D window sets group 0 through the setters; the diagram window writes every group
        // and then refreshes.
        if (view3d) {
            z.SetGroupYmax(0, std::fabs(y));
            z.SetGroupYmin(0, -std::fabs(y));
        } else {
            for (auto& g : z.aYgroup) {
                g.Fymax = std::fabs(y);
                g.Fymin = -std::fabs(y);
            }
            z.refreshX_();
        }
        break;
    case TimePoint::AroundIps:
        // After the toggle, a bound FFT begin becomes the centre time; setAroundIps_ms does this
        // only while the mode is on, and turning it off resets everything to the default.
        z.FaroundIps = !z.FaroundIps;
        if (picks.fftBegin_samp.bound() && rate_ > 0)
            setAroundIps_ms(sampleTime_ms(picks.fftBegin_samp.get(), rate_));
        if (!z.FaroundIps) resetToDefault();
        // The diagram window returns without repainting; only the 3D window updates the caption.
        if (!view3d) return;
        actions_[TimePoint::AroundIps]->setText(z.FaroundIps ? "around impulse is on"
                                                             : "around impulse is off");
        changed();
        break;
    case TimePoint::DiagramDefault:
        resetToDefault();
        if (!view3d) return;
        break;
    case TimePoint::VisibleCurve:
        // Only the diagram window's menu has this item; it hands the choice to the host and does
        // not repaint.
        if (onShowCurves) onShowCurves();
        return;
    }
    // Only the 3D window repaints here.
    if (view3d) z.paintNew(0);
}

void TimePanel::configureFrequencyDiagram(int32_t visible) {
    if (!widget_) return;
    TDiagramm& z = widget_->diagram();
    z.Finterpol = false;
    z.FsaveOfirst = true;
    // The old data is cleared before the axis becomes a linear ms scale.
    z.clearDiaData();
    z.setxSkalalog(false);
    z.setxEinheit("ms");
    z.FxSkalfak = 1;
    z.Fxmin = 0;
    z.Fxmax = 1500;
    z.setFreq_m(false);
    z.setLevel_m(false);
    z.setFlanke_m(false);
    z.Fmfreq = z.Fmpeg = z.Fmflan = false;
    for (int32_t k = 0; k < TDiagramm::kCurves; ++k) {
        // Only curves 0 and 1 can be shown: visible = 2 shows curve 1 only.
        z.aline[k]->Fcvis = k < 2 && (visible & (1 << k)) != 0;
        z.aYgroup[k].Fymin = -1;
        z.aYgroup[k].Fymax = 1;
        z.aYgroup[k].setEinh("FS");
    }
    z.setDia2Up(true);
}

void TimePanel::putSignals(const tDiaCurveData* dc, int32_t anz, int32_t rate,
                           const std::vector<uint32_t>& colours) {
    // Without a widget or a positive rate nothing happens, not even a repaint.
    if (!widget_ || rate <= 0) return;
    // A null array counts as zero curves, so the diagram still repaints.
    if (!dc) anz = 0;
    TDiagramm& z = widget_->diagram();
    int32_t i = 0;
    // i counts the curves placed; a null signal is skipped without using a slot.
    for (int32_t r = 0; r < anz && i < TDiagramm::kCurves; ++r) {
        const Tsamplemem* y = dc[r].y0td_Val;
        if (!y) continue;
        // The minimum of 1 gives an empty signal a one-point axis, which the loop below never
        // writes.
        const int32_t n = std::max(y->samples(), 1);
        // The axis is rebuilt only when the length or rate changes, and a fresh stamp marks it as
        // new. At 48000 Hz, 4096 samples span k / 48 ms, up to 85.31 ms.
        if (!timeAxis_ || timeAxis_->samples() != n || timeAxisRate_ != rate) {
            timeAxis_ = std::make_unique<Tsamplemem>(n);
            timeAxisRate_ = rate;
            timeAxisStamp_ = nextAxisStamp();
            for (int32_t k = 0; k < y->samples(); ++k)
                timeAxis_->setsmAr(k, double(k) / rate * 1000.0);
        }
        // A live block is new at every hand-over and the axis mostly the same: neither is
        // compared, and the diagram reduces the block to its columns once. A block the record
        // lends is taken (the record gets the former one back) rather than copied.
        if (dc[r].ownTd && dc[r].ownTd->get() == y)
            z.putLiveSignal(*dc[r].ownTd, *timeAxis_, timeAxisStamp_, i);
        else
            z.putLiveSignal(*y, *timeAxis_, timeAxisStamp_, i);
        // Colours are used by slot; any slot past the list is black.
        z.aline[i]->FColLine = size_t(i) < colours.size() ? colours[size_t(i)] : 0x000000;
        ++i;
    }
    // One repaint covers all the curves.
    z.paintNew(0);
}

void TimePanel::fftLines(double t) {
    // Nothing happens unless the echo pick is bound.
    if (!picks.echo_ms.bound() || !widget_) return;
    double r = t + sampleTime_ms(points_, rate_);
    const double echo = picks.echo_ms.get();
    // With t = 10 and an FFT span of 85.33 ms, r is 95.33; an echo at 50 pulls r to 50, while -1
    // leaves it.
    if (echo != -1 && echo <= r) r = echo;
    widget_->diagram().SetRangeLinesValues_ms(t, r);
    widget_->diagram().paintNew(0);
}

void TimePanel::setAroundIps_ms(double fftbg) {
    // Nothing happens while around-impulse is off.
    if (widget_ && widget_->diagram().FaroundIps) widget_->diagram().SetaroundSkal_ms(fftbg);
}

} // namespace tonalyx
