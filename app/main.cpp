// quarvel: the main program. Options for unattended runs: --screenshot FILE grabs the main
// window after --seconds S of live measurement and closes it.
#include "app/main_form.h"
#include "app/program_sound.h"
#include "app/program_start.h"
#include "display/modes/mode_displays.h"
#include "platform/data_folder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace tonalyx;

namespace {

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tonalyx "));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shot(QStringLiteral("screenshot"),
                            QStringLiteral("Save a picture of the main window to FILE and close."),
                            QStringLiteral("FILE"));
    QCommandLineOption seconds(QStringLiteral("seconds"),
                               QStringLiteral("Measure this long before the picture (3)."),
                               QStringLiteral("S"), QStringLiteral("3"));
    parser.addOption(shot);
    parser.addOption(seconds);
    parser.process(app);

    // Before anything is held: a signal from now on closes the program once its window exists.
    const bool signalsCaught = catchTerminationSignals();

    // From here on every notice (the data-folder fallback, a settings file not used or not
    // written) reaches the user in a message box, not only on standard error.
    ProgramStart start(programFolderName(argv[0], buildVersionText()));
    if (!start.begin()) return 1;
    const std::filesystem::path settingsFile = start.settingsFile();

    registerModes(measurementRegistry());
    BindingProgramSound sound(mainDataProc());
    TMainForm form(sound, settingsFile, measurementRegistry());
    if (!form.FormCreate()) return 1;
    form.attachBuiltInTools();
    form.show();
    form.firstActivation();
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
        QTimer::singleShot(ms > 0 ? ms : 3000, &form, [&form, file] {
            const bool saved = form.grab().save(file);
            std::fprintf(saved ? stdout : stderr, "%s %s\n",
                         saved ? "main window picture:" : "could not write", qPrintable(file));
            form.close();
        });
    }
    const int rc = app.exec();
    return form.closeFailed() ? 1 : rc;
}
