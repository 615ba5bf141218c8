// Message boxes without a user interface dependency. The GUI installs a Qt implementation,
// tests a capturing one, the command line a printing one; no notice ever blocks a test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

enum class NoticeKind { Information, Warning, Error };

class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(NoticeKind kind, std::string_view title, std::string_view text) = 0;
    // A yes/no question; returns the answer.
    virtual bool ask(std::string_view title, std::string_view text, bool defaultAnswer) = 0;

    void information(std::string_view text, std::string_view title = "Tonalyx") {
        notify(NoticeKind::Information, title, text);
    }
    void warning(std::string_view text, std::string_view title = "Tonalyx") {
        notify(NoticeKind::Warning, title, text);
    }
    void error(std::string_view text, std::string_view title = "Tonalyx") {
        notify(NoticeKind::Error, title, text);
    }
};

// Writes notices to standard error; questions take their default answer.
class PrintingNotifier final : public Notifier {
  public:
    void notify(NoticeKind kind, std::string_view title, std::string_view text) override;
    bool ask(std::string_view title, std::string_view text, bool defaultAnswer) override;
};

// Records every notice; questions are answered from a queue, then with the default.
class CapturingNotifier final : public Notifier {
  public:
    struct Notice {
        NoticeKind kind;
        std::string title;
        std::string text;
        bool question = false;
    };
    void notify(NoticeKind kind, std::string_view title, std::string_view text) override;
    bool ask(std::string_view title, std::string_view text, bool defaultAnswer) override;

    std::vector<Notice> notices;
    std::vector<bool> answers; // consumed front to back
};

// The module-wide notifier (each deliverable has its own). Defaults to a printing one.
Notifier& notifier();
// Installs another notifier and returns the previous one (nullptr restores the default).
Notifier* setNotifier(Notifier* n);

} // namespace tonalyx
