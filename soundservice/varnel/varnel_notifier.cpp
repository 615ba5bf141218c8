/*
 * Routes the library's notices and yes/no questions to modal Qt boxes or to the standard-error
 * printer, choosing per call on the calling thread; installLibraryNotifier registers a single
 * static instance through call_once.
 */
#include "soundservice/varnel/varnel_notifier.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

#include <mutex>

namespace tonalyx::varnel {

namespace {
bool canShowBox() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A bare QCoreApplication fails the cast, so console hosts fall back to printing, as do calls
    // from any thread other than the application's.
    if (!app || QThread::currentThread() != app->thread()) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

QString toQ(std::string_view s) {
    // The length is passed explicitly because a string_view need not end in a terminator.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

void LibraryNotifier::notify(NoticeKind kind, std::string_view title, std::string_view text) {
    if (!canShowBox()) {
        printing_.notify(kind, title, text);
        return;
    }
    switch (kind) {
    case NoticeKind::Information:
        QMessageBox::information(nullptr, toQ(title), toQ(text));
        break;
    case NoticeKind::Warning:
        QMessageBox::warning(nullptr, toQ(title), toQ(text));
        break;
    case NoticeKind::Error:
        QMessageBox::critical(nullptr, toQ(title), toQ(text));
        break;
    }
}

bool LibraryNotifier::ask(std::string_view title, std::string_view text, bool defaultAnswer) {
    if (!canShowBox()) return printing_.ask(title, text, defaultAnswer);
    // The default answer becomes the pre-selected button, so Enter returns it.
    const auto def = defaultAnswer ? QMessageBox::Yes : QMessageBox::No;
    return QMessageBox::question(nullptr, toQ(title), toQ(text), QMessageBox::Yes | QMessageBox::No,
                                 def) == QMessageBox::Yes;
}

void installLibraryNotifier() {
    static LibraryNotifier instance;
    static std::once_flag once;
    // Repeated or concurrent calls register the one instance only once.
    std::call_once(once, [] { setNotifier(&instance); });
}

} // namespace tonalyx::varnel
