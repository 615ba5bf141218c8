/*
 * A dialog that loads a curve file chosen through askFile and runs analyseCurve on it with the
 * given FFT and analysis settings. It lists the result lines in a read-only memo. Errors go
 * through showError, so both the file choice and the error box can be swapped out.
 */
#include "display/dialogs/analyze_curve_tool.h"

#include "display/curves/curve.h"
#include "display/curves/curve_analysis.h"
#include "measure/analysis_params.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tonalyx {

TFoToolAnalyzeCurve::TFoToolAnalyzeCurve(const cFFTdat* fft, const cAnaPara* para, QWidget* parent)
    : QDialog(parent), fft_(fft), para_(para) {
    setWindowTitle("Analyze Curve (Level, Distortion)");
    auto* top = new QVBoxLayout(this);
    Label1 = new QLabel("...", this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setMinimumSize(460, 140);
    top->addWidget(Label1);
    top->addWidget(Memo1);
    auto* row = new QHBoxLayout;
    ButOpen = new QPushButton("Open Curve", this);
    ButClose = new QPushButton("&Close", this);
    row->addWidget(ButOpen);
    row->addStretch();
    row->addWidget(ButClose);
    top->addLayout(row);
    // The file dialog opens at the last analysed file's name.
    askFile = [this] {
        return QFileDialog::getOpenFileName(this, "Open Curve", QString::fromStdString(fname),
                                            "Curves [*.cur] (*.cur)")
            .toStdString();
    };
    showError = [this](const std::string& text) {
        QMessageBox::critical(this, "Tonalyx", QString::fromStdString(text), QMessageBox::Cancel);
    };
    connect(ButOpen, &QPushButton::clicked, this, [this] {
        const std::string f = askFile();
        if (!f.empty()) analyseFile(f);
    });
    connect(ButClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Each time the dialog is shown, the memo and label are reset; while it stays open, every analysis
// appends below the previous one.
void TFoToolAnalyzeCurve::showEvent(QShowEvent* e) {
    Memo1->clear();
    Label1->setText("...");
    QDialog::showEvent(e);
}

bool TFoToolAnalyzeCurve::analyseFile(const std::string& file) {
    fname = file;
    Label1->setText(QString::fromStdString(file));
    // The file name goes in before loading, so a refused file still leaves its name in the memo.
    Memo1->appendPlainText(QString::fromStdString(file));
    Tcurve curve(0);
    std::string error;
    // A result of zero or less counts as failure; an empty error text is replaced by a generic
    // message.
    if (curve.loadfromFile(file, &error) <= 0) {
        showError(error.empty() ? "The curve file could not be read." : error);
        return false;
    }
    const cFFTdat defaults;
    const cAnaPara noPara;
    // Null pointers are replaced by default-constructed settings, built for this call only.
    const CurveAnalysis r = analyseCurve(curve, fft_ ? *fft_ : defaults, para_ ? *para_ : noPara);
    if (!r.accepted) {
        showError(r.error);
        return false;
    }
    for (const std::string& l : r.lines)
        Memo1->appendPlainText(QString::fromStdString(l));
    return true;
}

std::vector<std::string> TFoToolAnalyzeCurve::memoLines() const {
    std::vector<std::string> out;
    // Split on newlines; an empty memo gives one empty string.
    for (const QString& l : Memo1->toPlainText().split('\n'))
        out.push_back(l.toStdString());
    return out;
}

} // namespace tonalyx
