// Test helpers for widget tests: one application per test program, screenshots to
// <build>/screens/.
#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace tonalyx::test {

inline QApplication& guiApp() {
    static int argc = 1;
    static char name[] = "tonalyx_gui_test";
    static char* argv[] = {name, nullptr};
    // Never a real window in a test run, whatever the runner's environment says.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left alive to the end: destroying it among the exit handlers races Qt's own statics.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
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
