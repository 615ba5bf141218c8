/*
 * Lets the user edit a correction file as plain text and writes it back with CR LF line ends,
 * rebuilding the Tcorri table from the saved file. The text document's modified flag is the shared
 * state: it is cleared on load and after each successful save, and closeEvent reads it to decide
 * whether to ask. Save &Test rebuilds with mode 0 and emits testKorrekt(true); a confirmed save on
 * close rebuilds with mode 2; every close emits testKorrekt(false).
 */
#include "display/kor_edit.h"

#include "dsp/correction.h"
#include "platform/file_access.h"
#include "platform/notifier.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tonalyx {

TKorEdit::TKorEdit(QWidget* parent) : QDialog(parent) {
    setObjectName("TKorEdit");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MainMenu1 = new QMenuBar(this);
    // "&&" shows one "&": the item reads "Save &Test".
    test = MainMenu1->addAction("Save &&Test");
    Help1 = MainMenu1->addAction("Help");
    layout->setMenuBar(MainMenu1);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(false); // tabs go into the text
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1);
    resize(420, 360);
    connect(test, &QAction::triggered, this, [this] { testClick(); });
    connect(Help1, &QAction::triggered, this, [this] { emit helpRequested(kHelpContext); });
    // Any code other than 68 or 69 leaves both the title and the question as they are.
    setLang(69);
}

void TKorEdit::setLang(int la) {
    if (la == 68) {
        setWindowTitle(QString::fromUtf8("Editor Korrekturdatei"));
        question_ = QString::fromUtf8("Korrekturwerte wurden verändert ! Speichern ?");
    } else if (la == 69) {
        setWindowTitle("Editor correction file");
        question_ = "Values changed ! Saving ?";
    }
}

void TKorEdit::openFor(Tcorri* table, const std::string& fileName, char sep) {
    pTheCor = table;
    fileName_ = fileName;
    sep_ = sep;
    // The name comes from settings: only a regular file of sane size is shown (a FIFO would
    // block the dialog).
    QString text;
    // The read is capped at kMaxDataFileBytes. A missing file gives an empty box without a
    // warning; any other failure warns and also leaves the box empty.
    const FileText file = readRegularFile(fileName, kMaxDataFileBytes);
    if (file.status == FileStatus::Ok)
        text = QString::fromUtf8(file.text.data(), static_cast<qsizetype>(file.text.size()));
    else if (file.status != FileStatus::Missing)
        notifier().warning(file.message);
    // Line ends become single LF for editing; saveText turns them back into CR LF.
    text.replace("\r\n", "\n");
    Memo1->setPlainText(text);
    // Loading counts as no edit: only what the user types afterwards makes change() true.
    Memo1->document()->setModified(false);
}

bool TKorEdit::change() const {
    return Memo1->document()->isModified();
}

void TKorEdit::showEvent(QShowEvent* e) {
    // Each show puts the file name in the title, which closeEvent also uses as the title of its
    // question.
    setWindowTitle(QString::fromUtf8("Editor Korrekturdatei: ") +
                   QString::fromStdString(fileName_));
    QDialog::showEvent(e);
}

bool TKorEdit::saveText() {
    QString text = Memo1->toPlainText();
    text.replace("\n", "\r\n");
    // Example: "a\nb" becomes "a\r\nb\r\n"; empty text stays empty and writes a zero-byte file.
    if (!text.isEmpty() && !text.endsWith("\r\n")) text += "\r\n";
    QFile f(QString::fromStdString(fileName_));
    const QByteArray bytes = text.toUtf8();
    // The checks short-circuit, so an empty name or an unwritable target fails before open() can
    // truncate the file. A short write or a failed flush also fails, and the modified flag then
    // stays set.
    const bool ok = !fileName_.empty() && unwritableTargetReason(fileName_).empty() &&
                    f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    f.write(bytes) == bytes.size() && f.flush();
    f.close();
    if (!ok) {
        notifier().warning("Unable to create correct-file '" + fileName_ + "'");
        return false;
    }
    Memo1->document()->setModified(false);
    return true;
}

void TKorEdit::rebuild(int mode) {
    // Without a table the file is still saved, but nothing is rebuilt.
    if (!pTheCor) return;
    pTheCor->makeCorrArr(fileName_, sep_);
    pTheCor->setfit2_1kHz(true);
    pTheCor->setMode(mode);
}

void TKorEdit::testClick() {
    if (!saveText()) return;
    rebuild(0);
    emit testKorrekt(true);
}

void TKorEdit::closeEvent(QCloseEvent* e) {
    // Yes is the default answer. When the user declines, the file stays as it was; a failed save
    // warns, and the close still goes ahead, so the edits are dropped.
    if (change() && notifier().ask(windowTitle().toStdString(), question_.toStdString(), true)) {
        if (saveText()) rebuild(2);
    }
    e->accept(); // closing is always allowed
    emit testKorrekt(false);
}

} // namespace tonalyx
