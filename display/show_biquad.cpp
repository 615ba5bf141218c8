/*
 * Shows every biquad section of one filter chain in a table and saves the chain through
 * writeBiquadExport. Rows come from listBiquads on the chain pointer TheEQ. Each coefficient is
 * rendered in the selected tFormat, and values that fixedFits rejects are marked. Radio buttons
 * carry their format index as button id, so a click maps straight to setOutFormat. That call,
 * showFor and showEvent each refill the table. Saving goes through the replaceable askSaveFileName
 * and then saveTo.
 */
#include "display/show_biquad.h"

#include "dsp/biquad_list.h"
#include "platform/notifier.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace tonalyx {

namespace {

// Rows of one filter share a background; neighbouring filters alternate.
const QColor kOddSlot(192, 220, 192);
// Background of the even-numbered filter slots; the odd ones get kOddSlot.
const QColor kEvenSlot(255, 255, 255);
// Text colour of a coefficient that does not fit the chosen fixed-point format.
const QColor kLimited(200, 0, 0);

} // namespace

TshowBiQuadF::TshowBiQuadF(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Biquads List"));

    auto* top = new QHBoxLayout;
    formatGroup_ = new QButtonGroup(this);
    // Button id equals the tFormat value, which both the idClicked cast and the RadioButtons index
    // rely on.
    for (int i = 0; i < kFormatCount; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(formatInfo(static_cast<tFormat>(i)).caption),
                                   this);
        b->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        RadioButtons[static_cast<size_t>(i)] = b;
        formatGroup_->addButton(b, i);
        top->addWidget(b);
    }
    top->addStretch(1);
    Butwrite2file = new QPushButton(QStringLiteral("Save"), this);
    Butwrite2file->setObjectName(QStringLiteral("Butwrite2file"));
    top->addWidget(Butwrite2file);

    // The table always has kDataRows (140) rows; a chain with more sections is cut off in
    // fillGrid.
    BiQuadsGrid = new QTableWidget(kDataRows, kColumns, this);
    BiQuadsGrid->setObjectName(QStringLiteral("BiQuadsGrid"));
    BiQuadsGrid->setHorizontalHeaderLabels({QStringLiteral("BiQ# / Coefs:"), QStringLiteral("a1"),
                                            QStringLiteral("a2"), QStringLiteral("b0"),
                                            QStringLiteral("b1"), QStringLiteral("b2")});
    BiQuadsGrid->verticalHeader()->hide();
    BiQuadsGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height keeps all 140 rows at kRowHeight whatever the font.
    BiQuadsGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    BiQuadsGrid->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    BiQuadsGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    BiQuadsGrid->setShowGrid(true);
    QFont mono(QStringLiteral("Courier"));
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    mono.setPixelSize(12);
    BiQuadsGrid->setFont(mono);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(BiQuadsGrid, 1);
    // Wide enough for six 130-pixel columns plus 40 pixels for frame and scroll bar: 820 in all.
    resize(kColumns * kColumnWidth + 40, 520);

    // The default asker is the native save dialog, proposing the last file name.
    askSaveFileName = [this](const QString& proposal) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save"), proposal,
                                            QStringLiteral("Text files (*.txt);;All files (*)"));
    };
    connect(formatGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { setOutFormat(static_cast<tFormat>(id)); });
    connect(Butwrite2file, &QPushButton::clicked, this, [this] { saveClick(); });
}

void TshowBiQuadF::showFor(const tFilterBlock* eq, const QString& caption) {
    // Only the pointer is kept, so the caller must keep the chain alive while the window can
    // refill or save.
    TheEQ = eq;
    setWindowTitle(caption);
    show();
    // An already visible window gets no show event; it shows the new chain at once.
    fillGrid();
    raise();
    activateWindow();
}

void TshowBiQuadF::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    fillGrid();
    // Checks the radio button of the current format, in case the format changed while the window
    // was hidden.
    RadioButtons[static_cast<size_t>(OutFormat)]->setChecked(true);
}

void TshowBiQuadF::setOutFormat(tFormat f) {
    // An id outside the known formats falls back to floating point.
    if (f < fFloat || f >= kFormatCount) f = fFloat;
    OutFormat = f;
    RadioButtons[static_cast<size_t>(f)]->setChecked(true);
    fillGrid();
}

void TshowBiQuadF::fillGrid() {
    // clearContents drops the items but keeps the row count and headers, so a shorter chain leaves
    // empty rows.
    BiQuadsGrid->clearContents();
    if (!TheEQ) return;
    const auto rows = listBiquads(*TheEQ);
    // The tooltip for out-of-range values is built once per fill; in floating point nothing is
    // clipped, so it stays empty.
    const QString range =
        OutFormat == fFloat ? QString()
                            : QStringLiteral("outside the range of %1: shown as the nearest limit")
                                  .arg(QString::fromLatin1(formatInfo(OutFormat).caption));
    int r = 0;
    for (const BiquadRow& row : rows) {
        if (r >= kDataRows) break;
        BiQuadsGrid->setItem(r, 0,
                             new QTableWidgetItem(QString::fromStdString(biquadRowLabel(row))));
        const double v[5] = {row.c.a[0], row.c.a[1], row.c.b[0], row.c.b[1], row.c.b[2]};
        // Rows of the same slot share a background; changing parity between slots makes the bands
        // alternate.
        const QColor& back = row.slot % 2 ? kOddSlot : kEvenSlot;
        for (int k = 0; k < 5; ++k) {
            auto* item =
                new QTableWidgetItem(QString::fromStdString(formatCoefficient(v[k], OutFormat)));
            item->setBackground(back);
            // A value outside the fixed format's range is shown clipped, in red with the tooltip.
            // The else branch resets the colour, because items are new on each fill.
            if (OutFormat != fFloat && !fixedFits(v[k], OutFormat)) {
                item->setForeground(kLimited);
                item->setToolTip(range);
            } else {
                item->setForeground(Qt::black);
            }
            BiQuadsGrid->setItem(r, k + 1, item);
        }
        ++r;
    }
}

void TshowBiQuadF::saveClick() {
    if (!TheEQ) {
        notifier().warning("There is no filter chain to save.");
        return;
    }
    // Without an asker the name is empty, which counts as cancelled.
    const QString file = askSaveFileName ? askSaveFileName(FilenameBiQ) : QString();
    if (file.isEmpty()) return;
    saveTo(file);
}

bool TshowBiQuadF::saveTo(const QString& file) {
    if (!TheEQ) {
        notifier().warning("There is no filter chain to save.");
        return false;
    }
    // The name becomes the next proposal before writing, so it is kept whether or not the write
    // succeeds.
    FilenameBiQ = file;
    // encodeName gives the name in the local file-system encoding before it becomes a path.
    return writeBiquadExport(std::filesystem::path(QFile::encodeName(file).toStdString()), *TheEQ);
}

} // namespace tonalyx
