// Setting a style sheet repolishes the widget even when the text is the same, and the live
// display would set the same ones at every frame: set them only when they change.
#pragma once

#include <QString>
#include <QWidget>

namespace tonalyx {

inline void restyle(QWidget* w, const QString& css) {
    if (w->styleSheet() != css) w->setStyleSheet(css);
}

} // namespace tonalyx
