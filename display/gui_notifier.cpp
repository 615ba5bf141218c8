/*
 * Turns notices and yes/no questions into Qt message boxes, after first handing every notice to
 * the printing notifier. onGuiThread and canWaitForUser choose between a blocking box, a
 * non-blocking one or none at all, and questions take the printing notifier's answer whenever no
 * user can reply.
 */
#include "display/gui_notifier.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

namespace tonalyx {

namespace {

QString toQ(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QMessageBox::Icon iconOf(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::Information:
        return QMessageBox::Information;
    case NoticeKind::Warning:
        return QMessageBox::Warning;
    case NoticeKind::Error:
        break;
    }
    return QMessageBox::Critical;
}

// Only a QApplication counts: a core or GUI-only application has no widgets to show a box, so
// every thread counts as off the GUI thread.
bool onGuiThread() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

} // namespace

bool canWaitForUser() {
    if (!onGuiThread()) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void GuiNotifier::notify(NoticeKind kind, std::string_view title, std::string_view text) {
    // Standard error keeps a record of every notice, also of those a user clicked away.
    printing_.notify(kind, title, text);
    if (!onGuiThread()) return;
    // The box lives on the heap and deletes itself on close, so the non-blocking open() path below
    // can return while the box stays on screen.
    auto* box = new QMessageBox(iconOf(kind), toQ(title), toQ(text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A notice still open when the main window closes does not keep the program running.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    if (canWaitForUser()) {
        box->exec();
        return;
    }
    box->open();
}

bool GuiNotifier::ask(std::string_view title, std::string_view text, bool defaultAnswer) {
    if (!canWaitForUser()) return printing_.ask(title, text, defaultAnswer);
    const auto def = defaultAnswer ? QMessageBox::Yes : QMessageBox::No;
    return QMessageBox::question(nullptr, toQ(title), toQ(text), QMessageBox::Yes | QMessageBox::No,
                                 def) == QMessageBox::Yes;
}

} // namespace tonalyx
