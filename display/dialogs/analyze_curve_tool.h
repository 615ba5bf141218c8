// The curve analysis tool: level and distortion of a spectrum saved as a curve file, with the
// analysis settings in force (on private copies).
//
// GUI thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tonalyx {

class cFFTdat;
class cAnaPara;

class TFoToolAnalyzeCurve final : public QDialog {
    Q_OBJECT
  public:
    // The settings are read at every analysis and never written; null: the defaults.
    TFoToolAnalyzeCurve(const cFFTdat* fft, const cAnaPara* para, QWidget* parent = nullptr);
    // Reads and analyses a curve file; the memo gets the file name and the result lines, or a
    // refusal is shown (showError) and the memo holds only the file name. False when refused.
    bool analyseFile(const std::string& file);
    // The memo's lines.
    std::vector<std::string> memoLines() const;

    std::string fname;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* ButOpen = nullptr;
    QPushButton* ButClose = nullptr;
    // A file name to open ("" when cancelled) and an error box; tests replace them.
    std::function<std::string()> askFile;
    std::function<void(const std::string&)> showError;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    const cFFTdat* fft_;
    const cAnaPara* para_;
};

} // namespace tonalyx
