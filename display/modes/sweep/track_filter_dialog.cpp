/*
 * Builds a small dialog for the tracking band-pass, fills it from the first stage of a copied
 * filter block, and writes it back. setFilter copies the caller's block and shows stage 0's order
 * and Q. OK runs readFields on that copy before accept(), so after exec() the caller reads
 * `block`. Cancel leaves the copy as setFilter left it.
 */
#include "display/modes/sweep/track_filter_dialog.h"

#include "platform/numbers.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <string>

namespace tonalyx {

TrackFilterDialog::TrackFilterDialog(QWidget* parent) : QDialog(parent) {
    auto* grid = new QGridLayout(this);
    LbNote_ = new QLabel(this);
    LbNote_->setWordWrap(true);
    LbOrder_ = new QLabel(this);
    LbQ_ = new QLabel(this);
    SpOrder = new QSpinBox(this);
    // Even orders from 2 to 14 through the arrows; the spin box itself keeps the order inside
    // 2..14.
    SpOrder->setRange(2, 14);
    SpOrder->setSingleStep(2);
    EdQ = new QLineEdit(this);
    grid->addWidget(LbNote_, 0, 0, 1, 2);
    grid->addWidget(LbOrder_, 1, 0);
    grid->addWidget(SpOrder, 1, 1);
    grid->addWidget(LbQ_, 2, 0);
    grid->addWidget(EdQ, 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 3, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        readFields();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The English texts are the default until a caller picks 68.
    setLang(69);
}

void TrackFilterDialog::setLang(int la) {
    // Only 68 (German texts) and 69 (English texts) are known; any other value leaves the current
    // texts in place.
    if (la != 68 && la != 69) return;
    const bool de = la == 68;
    setWindowTitle(de ? "Mitlauffilter" : "Tracking filter");
    LbNote_->setText(de ? "Bandpass auf der Frequenz jedes Schritts"
                        : "Band-pass on the frequency of each step");
    LbOrder_->setText(de ? "Ordnung" : "Order");
    LbQ_->setText("Q");
}

void TrackFilterDialog::setFilter(const tFilterBlock& b) {
    *block = b;
    // Only stage 0 is shown; any further stages of the block pass through the copy unchanged.
    const TIIRObj& f = block->aEq[0];
    SpOrder->setValue(f.Grad());
    EdQ->setText(QString::fromStdString(formatGeneral(f.Q())));
}

void TrackFilterDialog::readFields() {
    TIIRObj& f = block->aEq[0];
    f.setGrad(SpOrder->value());
    std::string t = EdQ->text().trimmed().toStdString();
    // A decimal comma becomes a point, so "0,7" and "0.7" give the same Q.
    std::replace(t.begin(), t.end(), ',', '.');
    // Text that does not parse, or parses to an infinite or NaN value, leaves stage 0's Q as it
    // was.
    if (const auto q = parseReal(t); q && std::isfinite(*q)) f.setQ(*q);
}

} // namespace tonalyx
