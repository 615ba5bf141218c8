// The look the stepped modes' progress panels share beside the start button: a dark cyan frame
// with white text, a header in the user's language over one row of four read-outs.
#pragma once

#include "display/modes/mode_displays.h"

#include <array>

class QLabel;

namespace tonalyx {

class StepProgressPanel : public ModePanel {
    Q_OBJECT
  public:
    // `objectName` names the frame (its style sheet is keyed to it); the headers are UTF-8.
    StepProgressPanel(QWidget* parent, const char* objectName, const char* headerEnglish,
                      const char* headerGerman);

    // 68 German, 69 English (the header only; numbers look the same).
    void setLang(int code) override;

    QLabel* LaHeader = nullptr;

  protected:
    // The read-outs, left to right.
    std::array<QLabel*, 4> cells_{};

  private:
    const char* headerEnglish_;
    const char* headerGerman_;
};

} // namespace tonalyx
