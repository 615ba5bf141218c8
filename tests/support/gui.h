// Test helpers for widget tests: the program's QApplication, screenshots to <build>/screens/.
#pragma once

#include "tests/support/app.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace tonalyx::test {

// The program's application object, made on first use; a widget test never makes a
// QCoreApplication first (coreApp() hands the QApplication out once this has made it).
inline QApplication& guiApp() {
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        auto* gui = qobject_cast<QApplication*>(existing);
        if (!gui) {
            ADD_FAILURE() << "a QCoreApplication was made before the first guiApp()";
            std::abort();
        }
        return *gui;
    }
    // Never a real window in a test run, whatever the runner's environment says.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return detail::makeApp<QApplication>();
}

// Grabs `w`, saves the picture as <build>/screens/<file> and returns it for pixel checks.
inline QImage saveScreen(QWidget& w, const QString& file) {
    const QString dir = QStringLiteral(TONALYX_BINARY_DIR "/screens");
    QDir().mkpath(dir);
    const QImage shot = w.grab().toImage();
    EXPECT_TRUE(shot.save(dir + "/" + file)) << file.toStdString();
    return shot;
}

} // namespace tonalyx::test
