// What the measuring commands share around a measurement session: the sound library opened on
// the chosen devices, a Qt core application for the session's events, and the wait for a
// stepped run that watches the devices.
#pragma once

#include "cli/sound_session.h"
#include "measure/core/binding_sound_port.h"
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tonalyx::cli {

// Buffer length of both directions.
enum class Buffers {
    Library,      // the library's setting
    Short,        // 10 ms: the next block follows the last one closely
    ShortOnBench, // 10 ms on the virtual bench (it starts at once), the library's setting else
};

// Binds the library, chooses the input and (when `output` is given) the output, initialises
// the engines and sets the chosen devices to `rate`, 24 bits, stereo. False with `error`.
bool openMeasuringDevices(SoundSession& session, const std::string& command,
                          const DeviceOption& input, const DeviceOption* output, uint32_t rate,
                          Buffers buffers, std::string& error);

// A core application for the session's timers and queued events when the process has none yet
// (null when it has one, as the tests that call the commands do).
std::unique_ptr<QCoreApplication> makeCoreApplication();

// A measurement session without windows for one kind of measurement: the library's sound port,
// a diagram that records what it is handed, settings of its own and no correction. Make it
// after the core application (the session receives events).
class HeadlessMeasurement {
  public:
    // `registerKind` gives the registry the factory of the measurement (registerSweepMeasurement).
    explicit HeadlessMeasurement(void (*registerKind)(MeasurementRegistry&));

    // The settings the measurement reads; set them before the mode is selected.
    cFFTdat fft;
    cAnaPara ana;
    // Declared before the session so that they outlive it: its end releases the measurement,
    // which still stops the input through the port.
    BindingSoundPort port;
    RecordingDiagram diagram;

    MeasurementSession& session() { return session_; }

  private:
    const Tcorri noCorrection_;
    MeasurementRegistry registry_;
    MeasurementSession session_;
};

// A stepped run the event loop waits for.
struct RunWatch {
    // True while the measurement runs (a device error stops it only then).
    std::function<bool()> running;
    // True when the wait is over; null: as soon as the run no longer runs.
    std::function<bool()> finished;
    std::function<void()> stop;
    // "the sweep", "the run": named in the errors.
    std::string what;
    std::chrono::milliseconds limit{0};
    // Whether reaching the limit stops a run still going (else the caller does).
    bool stopAtLimit = true;
};

// Runs the event loop until the run is finished, a device error stopped it ("device error
// during the sweep: ...") or the limit passed ("the sweep did not finish in time"). The first
// error is kept in `error`.
void waitForRun(BindingSoundPort& port, const SoundSession& session, const RunWatch& watch,
                std::string& error);

} // namespace tonalyx::cli
