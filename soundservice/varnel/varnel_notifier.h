// Message boxes of the library: a Qt box only where a QApplication with a real window system
// runs on the calling thread; everywhere else (worker threads, offscreen tests, hosts without a
// GUI) the notice goes to standard error, so no box ever blocks.
#pragma once

#include "platform/notifier.h"

namespace tonalyx::varnel {

class LibraryNotifier final : public Notifier {
  public:
    void notify(NoticeKind kind, std::string_view title, std::string_view text) override;
    bool ask(std::string_view title, std::string_view text, bool defaultAnswer) override;

  private:
    PrintingNotifier printing_;
};

// Installs the library notifier as this module's notifier (once).
void installLibraryNotifier();

} // namespace tonalyx::varnel
