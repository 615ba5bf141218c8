// The program's notifier: every notice becomes a message box and a line on standard error.
// Called on the GUI thread only (notices of other threads must be posted there first).
//
// With a window system a notice is a modal box, as the user expects of an error at start or
// close. Without one (offscreen, minimal) a modal box would wait for a click nobody can give:
// the box is opened without blocking, so that a test or a screenshot run finds it among the
// top-level widgets and goes on. Questions there take their default answer.
#pragma once

#include "platform/notifier.h"

class QMessageBox;

namespace tonalyx {

class GuiNotifier final : public Notifier {
  public:
    void notify(NoticeKind kind, std::string_view title, std::string_view text) override;
    bool ask(std::string_view title, std::string_view text, bool defaultAnswer) override;

  private:
    PrintingNotifier printing_;
};

// True where a modal box can be answered (a QApplication on a real window system, called on
// its thread).
bool canWaitForUser();

} // namespace tonalyx
