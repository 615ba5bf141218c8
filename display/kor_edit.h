// TKorEdit: the text editor of a correction file. "Save &Test" writes the file and rebuilds the
// table from it (spline mode, fitted to 1 kHz) so the owner can show the result; closing with
// unsaved edits asks through the notifier whether to save.
#pragma once

#include <QDialog>
#include <string>

class QMenuBar;
class QAction;
class QPlainTextEdit;

namespace tonalyx {

class Tcorri;

class TKorEdit : public QDialog {
    Q_OBJECT
  public:
    explicit TKorEdit(QWidget* parent = nullptr);

    // Edits `table` (not owned), whose file is `fileName`, read with the separator `sep`; loads
    // the file into the text box (an unreadable file gives an empty box).
    void openFor(Tcorri* table, const std::string& fileName, char sep);
    // 68 German, 69 English.
    void setLang(int la);

    // "Save &Test": save, rebuild the table from the file, spline mode, fit to 1 kHz.
    void testClick();
    // Writes the text to the file (CR LF line ends). False, with a warning, when it fails.
    bool saveText();

    bool change() const;
    QPlainTextEdit* Memo1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QAction* test = nullptr;
    QAction* Help1 = nullptr;
    Tcorri* pTheCor = nullptr;

    static constexpr int kHelpContext = 113;

  signals:
    // The owner shows the table's effect (true after "Save &Test", false after closing).
    void testKorrekt(bool afterTest);
    void helpRequested(int context);

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void rebuild(int mode);
    std::string fileName_;
    char sep_ = ';';
    QString question_;
};

} // namespace tonalyx
