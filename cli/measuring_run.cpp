/*
 * Prepares and drives headless measurements. openMeasuringDevices opens the library on the chosen
 * devices step by step. HeadlessMeasurement wires a session to the library's sound port and a
 * recording diagram. makeCoreApplication supplies the Qt application the session's events need.
 * waitForRun spins a Qt event loop until a stepped run ends, a device reports an error or a time
 * limit passes.
 */
#include "cli/measuring_run.h"

#include "soundservice/varnel_api.h"

#include <QEventLoop>
#include <QTimer>

namespace tonalyx::cli {

bool openMeasuringDevices(SoundSession& session, const std::string& command,
                          const DeviceOption& input, const DeviceOption* output, uint32_t rate,
                          Buffers buffers, std::string& error) {
    // Each step runs only when the one before succeeded, and the first failure's error is what the
    // caller gets.
    if (!session.bind(error)) return false;
    if (!session.chooseDevices(command, &input, output, error)) return false;
    if (!session.init(error)) return false;
    const ChosenDevices& devices = session.devices();
    const bool shortBuffers = buffers == Buffers::Short ||
                              (buffers == Buffers::ShortOnBench && isBenchDevice(*devices.input));
    // A latency of 10 asks for short buffers; 0 leaves the library's setting.
    const int32_t latency = shortBuffers ? 10 : 0;
    // The output is set first and only when one was chosen; both directions use the same rate and
    // 24 bits.
    if (devices.output) session.selectOutput(devices.output->number, rate, 24, latency);
    session.selectInput(devices.input->number, rate, 24, latency);
    return true;
}

namespace {

MeasurementRegistry registryOf(void (*registerKind)(MeasurementRegistry&)) {
    MeasurementRegistry registry;
    registerKind(registry);
    return registry;
}

} // namespace

// Members initialise in declaration order: port, then registry_, then session_. The registry is
// therefore filled before the session is built from it, and the session gets the settings and
// three references to the no-correction member.
HeadlessMeasurement::HeadlessMeasurement(void (*registerKind)(MeasurementRegistry&))
    : port(MeasurementSession::dataProc()), registry_(registryOf(registerKind)),
      session_(registry_, {fft, ana, noCorrection_, noCorrection_, noCorrection_}) {
    session_.environment().sound = &port;
    session_.environment().diagram = &diagram;
}

std::unique_ptr<QCoreApplication> makeCoreApplication() {
    // Returns null when an application already exists, so the caller owns only an application it
    // made, destroyed when the unique_ptr goes out of scope.
    if (QCoreApplication::instance() != nullptr) return nullptr;
    // The application keeps referring to these for its whole life.
    static int argc = 1;
    static char name[] = "tonalyx";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

void waitForRun(BindingSoundPort& port, const SoundSession& session, const RunWatch& watch,
                std::string& error) {
    // Without a finished callback, the wait ends as soon as running() reports false.
    const auto finished = [&] { return watch.finished ? watch.finished() : !watch.running(); };
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Polled every 20 ms. An input or output error stops the run only while it still runs, and
        // the message names watch.what.
        const uint32_t st = port.status();
        if ((st & (sdapi::kStatusInError | sdapi::kStatusOutError)) != 0 && watch.running()) {
            error = "device error during " + watch.what + ": " + session.deviceErrorText(st);
            watch.stop();
        }
        if (finished()) loop.quit();
    });
    // Safety net far above the longest run the settings allow.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        // A device error recorded earlier is kept rather than replaced by the timeout message.
        if (error.empty()) error = watch.what + " did not finish in time";
        if (watch.stopAtLimit && watch.running()) watch.stop();
        loop.quit();
    });
    poll.start();
    limit.start(static_cast<int>(watch.limit.count()));
    loop.exec();
}

} // namespace tonalyx::cli
