// quarvel: the main program. Options for unattended runs: --screenshot FILE grabs the main
// window after --seconds S of live measurement, prints how many frames the measurement took in
// that time (a benchmark divides by it) and closes.
#include "app/main_form.h"
#include "app/program_sound.h"
#include "app/program_start.h"
#include "display/modes/mode_displays.h"
#include "platform/data_folder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

using namespace tonalyx;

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

    // From here on every notice (the data-folder fallback, a settings file not used or not
    // written) reaches the user in a message box, not only on standard error.
    ProgramStart start(programFolderName(argv[0], buildVersionText()));
    if (!start.begin()) return 1;
    const std::filesystem::path settingsFile = start.settingsFile();

    registerModes(measurementRegistry());
    BindingProgramSound sound(mainDataProc());
    TMainForm form(sound, settingsFile, measurementRegistry());
    if (!form.FormCreate()) return 1;
    form.show();
    form.firstActivation();
    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        const int ms = static_cast<int>(parser.value(seconds).toDouble() * 1000);
        QTimer::singleShot(ms > 0 ? ms : 3000, &form, [&form, file, ms] {
            std::printf("frames: %lld in %.3f s\n",
                        static_cast<long long>(form.throttle().accepted()),
                        (ms > 0 ? ms : 3000) / 1000.0);
            const bool saved = form.grab().save(file);
            std::fprintf(saved ? stdout : stderr, "%s %s\n",
                         saved ? "main window picture:" : "could not write", qPrintable(file));
            form.close();
        });
    }
    const int rc = app.exec();
    return form.closeFailed() ? 1 : rc;
}
