// quarvel: the main program. Options for unattended runs: --screenshot FILE grabs the main
// window after --seconds S of live measurement, prints how many frames the measurement took in
// that time (a benchmark divides by it) and the input and output panels of the status bar (a run
// that lost samples says so there), and closes; --cycle-modes S selects every mode that has a
// button in turn, each started, one round every S seconds (long runs looking for what a mode
// change keeps; questions take their default answer), and closes after --seconds when that is
// given. --sine HZ,DBFS plays a sine from the start and --start starts the measurement of the
// stored mode (a first start does both on the virtual bench), so that a benchmark on a real or
// looped-back device measures a signal with the analyses its settings choose.
#include "app/main_form.h"
#include "app/program_sound.h"
#include "app/program_start.h"
#include "display/modes/mode_displays.h"
#include "platform/data_folder.h"
#include "platform/notifier.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPixmapCache>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace tonalyx;

namespace {

constexpr int kStyleCache_kB = 2048;

// SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, a logout) close the program the normal way, with
// the settings saved and the sound library ended: the handler only writes a byte that the event
// loop reads.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
}

bool catchTerminationSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
    return true;
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The sample blocks of a mode (FFT lengths up to millions of points, the waterfall's bands, a
    // sweep's recording) come and go with every mode change. glibc raises its mapping threshold
    // after each large block it frees, so the next ones are carved from the heap and their pages
    // stay with the process after the mode has ended: memory would step up at each change. A
    // fixed threshold maps every large block on its own and gives it back when it is freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    QApplication app(argc, argv);
    // The style keeps its pictures of buttons by palette, and a button coloured by state gets a
    // new palette at every change: over hours of starts and mode changes the cache grows to
    // Qt's 10 MB. The window's few buttons need a fraction of that.
    QPixmapCache::setCacheLimit(kStyleCache_kB);
    QApplication::setApplicationName(QStringLiteral("Tonalyx "));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shot(QStringLiteral("screenshot"),
                            QStringLiteral("Save a picture of the main window to FILE and close."),
                            QStringLiteral("FILE"));
    QCommandLineOption seconds(QStringLiteral("seconds"),
                               QStringLiteral("Measure this long before the picture (3)."),
                               QStringLiteral("S"), QStringLiteral("3"));
    QCommandLineOption cycle(QStringLiteral("cycle-modes"),
                             QStringLiteral("Select and start every mode in turn, a round every "
                                            "S seconds."),
                             QStringLiteral("S"));
    QCommandLineOption sine(QStringLiteral("sine"),
                            QStringLiteral("Play a sine of HZ at DBFS from the start."),
                            QStringLiteral("HZ,DBFS"));
    QCommandLineOption startNow(QStringLiteral("start"),
                                QStringLiteral("Start the measurement of the stored mode."));
    parser.addOption(shot);
    parser.addOption(seconds);
    parser.addOption(cycle);
    parser.addOption(sine);
    parser.addOption(startNow);
    parser.process(app);
    double sineHz = 0, sineDb = 0;
    if (parser.isSet(sine)) {
        const QStringList parts = parser.value(sine).split(QLatin1Char(','));
        bool okHz = false, okDb = parts.size() == 2;
        if (okDb) {
            sineHz = parts[0].toDouble(&okHz);
            sineDb = parts[1].toDouble(&okDb);
        }
        if (!okHz || !okDb || !(sineHz > 0) || !(sineDb <= 0)) {
            std::fprintf(stderr,
                         "quarvel: --sine wants HZ,DBFS (a frequency above 0, a level at "
                         "or below 0 dBFS), not \"%s\"\n",
                         qPrintable(parser.value(sine)));
            return 2;
        }
    }

    // Before anything is held: a signal from now on closes the program once its window exists.
    const bool signalsCaught = catchTerminationSignals();

    // From here on every notice (the data-folder fallback, a settings file not used or not
    // written) reaches the user in a message box, not only on standard error.
    PrintingNotifier unattended;
    ProgramStart start(programFolderName(argv[0], buildVersionText()));
    if (!start.begin()) return 1;
    // Nobody answers a run that cycles the modes: a question box would run a nested event loop
    // in which the next mode change asks again, stacking loops and windows without end.
    // Questions take their default answer there, notices go to standard error.
    if (parser.isSet(cycle)) setNotifier(&unattended);
    const std::filesystem::path settingsFile = start.settingsFile();

    registerModes(measurementRegistry());
    BindingProgramSound sound(mainDataProc());
    TMainForm form(sound, settingsFile, measurementRegistry());
    if (!form.FormCreate()) return 1;
    form.attachBuiltInTools();
    form.show();
    form.firstActivation();
    if (parser.isSet(sine)) form.playSine(sineHz, sineDb);
    if (parser.isSet(startNow)) form.startIfStopped();
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (signalsCaught) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &form, [&form] {
            char byte = 0;
            while (read(g_signalPipe[0], &byte, 1) > 0) {
            }
            // A modal dialog would keep its own loop running: it goes first.
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            form.close();
        });
    }
    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        const int ms = static_cast<int>(parser.value(seconds).toDouble() * 1000);
        QTimer::singleShot(ms > 0 ? ms : 3000, &form, [&form, file, ms] {
            std::printf("frames: %lld in %.3f s\n",
                        static_cast<long long>(form.throttle().accepted()),
                        (ms > 0 ? ms : 3000) / 1000.0);
            for (int panel : {1, 0}) {
                const std::string& text = form.panelText(panel);
                std::printf("%s panel: %s\n", panel == 1 ? "input" : "output",
                            text.empty() ? "" : text.c_str() + 1);
            }
            const bool saved = form.grab().save(file);
            std::fprintf(saved ? stdout : stderr, "%s %s\n",
                         saved ? "main window picture:" : "could not write", qPrintable(file));
            form.close();
        });
    }
    std::vector<int32_t> modes;
    for (const ModeRow& row : measurementRegistry().rows())
        if (row.button > 0 && measurementRegistry().makes(row.mode)) modes.push_back(row.mode);
    size_t next = 0;
    QTimer cycler;
    if (parser.isSet(cycle) && !modes.empty()) {
        const double round_ms = std::max(1.0, parser.value(cycle).toDouble()) * 1000;
        cycler.setInterval(static_cast<int>(round_ms / static_cast<double>(modes.size())));
        QObject::connect(&cycler, &QTimer::timeout, &form, [&] {
            form.setMeasuringModeF(modes[next++ % modes.size()]);
            form.startClick();
        });
        cycler.start();
        if (!parser.isSet(shot) && parser.isSet(seconds))
            QTimer::singleShot(static_cast<int>(parser.value(seconds).toDouble() * 1000), &form,
                               [&form] { form.close(); });
    }
    const int rc = app.exec();
    return form.closeFailed() ? 1 : rc;
}
