// The one application object of a test program, made on first use: a QCoreApplication for
// tests of the layers without widgets, a QApplication (gui.h) for widget tests. Also waiting on
// a condition from the event loop, and an environment variable set for one scope.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace tonalyx::test {

namespace detail {
// Left alive to the end: destroying it among the exit handlers races Qt's own statics.
template <typename App> App& makeApp() {
    static int argc = 1;
    static char name[] = "tonalyx_test";
    static char* argv[] = {name, nullptr};
    static App* a = new App(argc, argv);
    return *a;
}
} // namespace detail

// The program's application object; made as a QCoreApplication when none exists yet.
inline QCoreApplication& coreApp() {
    if (QCoreApplication* a = QCoreApplication::instance()) return *a;
    return detail::makeApp<QCoreApplication>();
}

// Runs the event loop until `done` holds; false when `boundMs` passed first. The bound only
// keeps a broken run from hanging: pick it generously, the test never depends on it. Between
// checks the thread sleeps in the event loop, leaving the processor to the code under test.
inline bool runEventsUntil(const std::function<bool()>& done, int boundMs) {
    coreApp();
    if (done()) return true;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > boundMs) loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

// Sets (or, with nullopt, removes) an environment variable until the end of the scope, and
// then restores what was there, also when an assertion leaves the test early.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace tonalyx::test
