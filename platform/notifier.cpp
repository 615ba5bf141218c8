/*
 * Provides a printing notifier, a capturing notifier and the switch between them. PrintingNotifier
 * writes each notice to standard error as "title: tag: text" and answers every question with its
 * default. CapturingNotifier keeps every notice and question in order and answers from its answers
 * queue. notifier() returns whatever setNotifier() installed last, or a single printing notifier
 * when nothing is installed.
 */
#include "platform/notifier.h"

#include <cstdio>

namespace tonalyx {

void PrintingNotifier::notify(NoticeKind kind, std::string_view title, std::string_view text) {
    // Information, and any other kind, is printed as "note".
    const char* tag = kind == NoticeKind::Error     ? "error"
                      : kind == NoticeKind::Warning ? "warning"
                                                    : "note";
    std::fprintf(stderr, "%.*s: %s: %.*s\n", static_cast<int>(title.size()), title.data(), tag,
                 static_cast<int>(text.size()), text.data());
}

bool PrintingNotifier::ask(std::string_view title, std::string_view text, bool defaultAnswer) {
    // The default answer is printed after the question, so a log shows what was assumed.
    std::fprintf(stderr, "%.*s: %.*s -> %s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data(), defaultAnswer ? "yes" : "no");
    return defaultAnswer;
}

void CapturingNotifier::notify(NoticeKind kind, std::string_view title, std::string_view text) {
    notices.push_back(Notice{kind, std::string(title), std::string(text), false});
}

bool CapturingNotifier::ask(std::string_view title, std::string_view text, bool defaultAnswer) {
    // Questions are recorded as Information notices with question set, so tests can tell them from
    // plain notices.
    notices.push_back(Notice{NoticeKind::Information, std::string(title), std::string(text), true});
    if (answers.empty()) return defaultAnswer;
    // Erasing the front keeps the queue in first-in, first-out order.
    bool a = answers.front();
    answers.erase(answers.begin());
    return a;
}

namespace {
PrintingNotifier& printingDefault() {
    static PrintingNotifier p;
    return p;
}
Notifier* current = nullptr;
} // namespace

Notifier& notifier() {
    return current ? *current : printingDefault();
}

Notifier* setNotifier(Notifier* n) {
    Notifier* old = current;
    current = n;
    return old;
}

} // namespace tonalyx
