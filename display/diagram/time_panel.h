// The time diagram of a measurement and its point menu, as the diagram window and the 3D window
// both show it. A left click inside the plot prepares the menu for the clicked point; its items
// move the diagram's ranges or pick a parameter of the measurement (FFT start, echo point,
// trigger level). The panel holds no measurement field: it reads and reports the parameters
// through TimePicks, which the measurement fills with its own accessors, and an unbound pick
// does nothing to the measurement.
//
// The two windows keep their own menus (items, captions, which ranges an item resets); the
// picks themselves, and how a time becomes a sample, are one code.
//
// GUI thread only.
#pragma once

#include "display/curves/curve_slots.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace tonalyx {

class DiagramWidget;
class TDiagramm;

// A measurement parameter that a pick reads (captions, range lines) and sets.
template <class T> struct PickedValue {
    std::function<T()> get;
    std::function<void(T)> set;
    bool bound() const { return get && set; }
};

struct TimePicks {
    PickedValue<double> triggerLevel; // full scale
    PickedValue<double> echo_ms;      // -1: no echo point
    PickedValue<int32_t> fftBegin_samp;
};

// The sample of a time picked in the diagram: the nearest one, halves to the even sample.
int32_t pickedSample(double ms, int32_t rate);
// The time of sample `sample` in ms (0 without a rate).
double sampleTime_ms(int32_t sample, int32_t rate);

enum class TimePoint {
    FFTbegin,
    DiagramBegin,
    DiagramEnd,
    EchoPoint,
    DiagramYmax,
    TriggerLevel,
    AroundIps,
    DiagramDefault,
    VisibleCurve
};

class TimePanel final : public QObject {
    Q_OBJECT
  public:
    // Frequency: the diagram window's menu (its default range is the data's, every group's y
    // range follows a pick). View3D: the 3D window's menu (0 .. 1500 ms, group 0 only, and a
    // pick reports a change even while its parameter is unbound).
    enum class Menu { Frequency, View3D };

    // rate and points are the host's sample rate and FFT length, read at each pick.
    TimePanel(QWidget* host, Menu menu, const int32_t& rate, const int32_t& points);

    // The time diagram the menu acts on (null: none yet); not owned.
    void setWidget(DiagramWidget* w) { widget_ = w; }
    DiagramWidget* widget() const { return widget_; }
    QMenu* menu() const { return menu_; }
    QAction* action(TimePoint p) const;

    // Prepares the captions for the diagram's cursor point at widget pixel `at`, and opens the
    // menu there when `open`. False (nothing prepared) outside the plot.
    bool pointMenu(QPoint at, bool open);
    void act(TimePoint item);

    // The diagram window's time diagram: no resampling, only the first curve saved, a linear
    // ms axis 0 .. 1500, every group -1 .. 1 "FS", Dia2Up, cursor modes off; curves 0 and 1
    // shown as bits 0 and 1 of `visible` say.
    void configureFrequencyDiagram(int32_t visible);
    // The time signals of a hand-over as curves 0, 1, ... on an axis n / rate x 1000 ms (kept
    // while length and rate stay), coloured in turn from `colours` (black beyond them); then the
    // diagram repaints. Nothing without a rate.
    void putSignals(const tDiaCurveData* dc, int32_t anz, int32_t rate,
                    const std::vector<uint32_t>& colours);

    // Right range line at the FFT's end, or at the echo point when that lies before it.
    void fftLines(double t);
    void setAroundIps_ms(double fftbg);

    TimePicks picks;
    // A pick changed a measurement parameter.
    std::function<void()> onChanged;
    // The time curves are to be shown as the host's visibility bits say (diagram window).
    std::function<void()> onShowCurves;
    // "diagram default" reset the panel (diagram window: both time curves shown again).
    std::function<void()> onDefault;

  private:
    void changed();
    void resetToDefault();

    Menu kind_;
    const int32_t& rate_;
    const int32_t& points_;
    DiagramWidget* widget_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* pointCaption_ = nullptr;
    std::map<TimePoint, QAction*> actions_;
    double x_ = 0, y_ = 0;
    std::unique_ptr<Tsamplemem> timeAxis_;
    int32_t timeAxisRate_ = 0;
    uint64_t timeAxisStamp_ = 0; // new with every new axis
};

} // namespace tonalyx
