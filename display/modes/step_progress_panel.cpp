/*
 * Builds the shared progress frame: a style sheet keyed to the frame's own object name, a header
 * label across the top row and one read-out label per column in the row below. setLang switches
 * the header between the two UTF-8 strings the subclass hands in.
 */
#include "display/modes/step_progress_panel.h"

#include <QGridLayout>
#include <QLabel>

namespace tonalyx {

StepProgressPanel::StepProgressPanel(QWidget* parent, const char* objectName,
                                     const char* headerEnglish, const char* headerGerman)
    : ModePanel(parent), headerEnglish_(headerEnglish), headerGerman_(headerGerman) {
    const QString name = QString::fromLatin1(objectName);
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    // The ID selector colours only this frame, not its children, while the QLabel rule turns every
    // child label's text white.
    setStyleSheet(QStringLiteral("#%1 { background-color: rgb(0, 64, 64); }"
                                 " QLabel { color: white; }")
                      .arg(name));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    LaHeader = new QLabel(this);
    // The header spans as many columns as there are read-outs, so it sits over all four.
    grid->addWidget(LaHeader, 0, 0, 1, static_cast<int>(cells_.size()));
    for (size_t i = 0; i < cells_.size(); ++i) {
        cells_[i] = new QLabel(this);
        grid->addWidget(cells_[i], 1, static_cast<int>(i));
    }
    setLang(69);
}

void StepProgressPanel::setLang(int code) {
    // Any other code leaves the header as it is.
    if (code != 68 && code != 69) return;
    LaHeader->setText(QString::fromUtf8(code == 68 ? headerGerman_ : headerEnglish_));
}

} // namespace tonalyx
