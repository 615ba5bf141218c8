/*
 * Edits a level meter's settings through a dialog that works on its own record (the d-prefixed
 * fields), not on the meter. takeFrom copies the meter into the record, each control's handler
 * writes straight back into the record, fillControls and showEvent push the record into the
 * controls, and applyTo hands it to the meter. editLevelMeter ties these together: one takeFrom,
 * then exec in a loop that applies on OK or Apply and shows the dialog again after Apply. The
 * record is reloaded only by takeFrom, so Cancel after an Apply leaves the applied values on the
 * meter and drops only the later edits.
 */
#include "display/meter/level_meter_dialog.h"

#include "display/meter/level_bar_graph.h"
#include "platform/colour.h"
#include "platform/numbers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tonalyx {

namespace {

// A typed number: blanks at both ends removed, ',' read as '.'; anything else keeps `value`.
void takeNumber(const QString& text, double& value) {
    // Runs on every keystroke, so partial input fails to parse and keeps the last good value:
    // typing "-12" passes through "-" (value unchanged), "-1", then "-12".
    if (auto v = parseReal(text.toStdString())) value = *v;
}

QString plain(double v) {
    return QString::fromStdString(formatGeneral(v));
}

} // namespace

TLevelMeterDialog::TLevelMeterDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TLevelMeterDialog");
    // QColorDialog::getColor returns an invalid colour when the user cancels, which becomes
    // nullopt so chooseColour leaves the colour as it was.
    pickColour = [](uint32_t current, QWidget* p) -> std::optional<uint32_t> {
        const QColor c = QColorDialog::getColor(toQColor(current), p);
        if (!c.isValid()) return std::nullopt;
        return fromQColor(c);
    };

    // The grid gets no parent here; adding it to the dialog's vertical layout below makes the
    // dialog own it. Rows: 0 switch, 1 over threshold, 2 to 4 range, 5 and 6 colour buttons with
    // their swatches in column 2.
    auto* grid = new QGridLayout;
    CBonOff = new QCheckBox(this);
    CBminmaxAuto = new QCheckBox(this);
    LaOver = new QLabel(this);
    LaMax = new QLabel(this);
    LaMin = new QLabel(this);
    EdOver = new QLineEdit("-6", this);
    EdMax = new QLineEdit("0", this);
    EdMin = new QLineEdit("-140", this);
    ButOverCol = new QPushButton(this);
    ButNormalCol = new QPushButton(this);
    SwOver = new QLabel(this);
    SwNormal = new QLabel(this);
    // Swatches are plain labels; autoFillBackground makes the palette's Window colour, set by
    // showSwatch, visible.
    for (QLabel* sw : {SwOver, SwNormal}) {
        sw->setFixedSize(24, 18);
        sw->setAutoFillBackground(true);
        sw->setFrameShape(QFrame::Box);
    }
    grid->addWidget(CBonOff, 0, 0, 1, 3);
    grid->addWidget(LaOver, 1, 0);
    grid->addWidget(EdOver, 1, 1, 1, 2);
    grid->addWidget(CBminmaxAuto, 2, 0, 1, 3);
    grid->addWidget(LaMax, 3, 0);
    grid->addWidget(EdMax, 3, 1, 1, 2);
    grid->addWidget(LaMin, 4, 0);
    grid->addWidget(EdMin, 4, 1, 1, 2);
    grid->addWidget(ButOverCol, 5, 0, 1, 2);
    grid->addWidget(SwOver, 5, 2);
    grid->addWidget(ButNormalCol, 6, 0, 1, 2);
    grid->addWidget(SwNormal, 6, 2);
    // The range follows the diagram; its controls are kept for a fixed range but not offered.
    for (QWidget* w :
         {static_cast<QWidget*>(CBminmaxAuto), static_cast<QWidget*>(LaMax),
          static_cast<QWidget*>(EdMax), static_cast<QWidget*>(LaMin), static_cast<QWidget*>(EdMin)})
        w->setVisible(false);

    ButOK = new QPushButton("OK", this);
    ButApply = new QPushButton(this);
    ButCancel = new QPushButton(this);
    ButOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButOK);
    buttons->addWidget(ButApply);
    buttons->addWidget(ButCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Handlers write only into the record; nothing reaches the meter until applyTo.
    connect(CBonOff, &QCheckBox::toggled, this, [this](bool on) { dOnOff = on; });
    // Automatic range disables the fixed bounds, the same rule fillControls applies.
    connect(CBminmaxAuto, &QCheckBox::toggled, this, [this](bool on) {
        dminmaxAuto = on;
        EdMax->setEnabled(!on);
        EdMin->setEnabled(!on);
    });
    connect(EdOver, &QLineEdit::textChanged, this,
            [this](const QString& t) { takeNumber(t, doverLevdB); });
    connect(EdMax, &QLineEdit::textChanged, this,
            [this](const QString& t) { takeNumber(t, dfixmaxdB); });
    connect(EdMin, &QLineEdit::textChanged, this,
            [this](const QString& t) { takeNumber(t, dfixmindB); });
    connect(ButOverCol, &QPushButton::clicked, this, [this] { chooseColour(doverCol, SwOver); });
    connect(ButNormalCol, &QPushButton::clicked, this,
            [this] { chooseColour(dnormalCol, SwNormal); });
    // done() ends exec() with the given code, so Apply makes exec return kApply (4) and
    // editLevelMeter shows the dialog again.
    connect(ButOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(ButApply, &QPushButton::clicked, this, [this] { done(kApply); });
    connect(ButCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // English texts and the default record are shown until the caller sets a language and takes a
    // meter.
    setLang(69);
    fillControls();
}

void TLevelMeterDialog::setLang(int la) {
    // Only 68 selects German; any other value gives English.
    if (la == 68) {
        setWindowTitle("Pegelanzeige");
        CBonOff->setText("Pegelanzeige ein");
        CBminmaxAuto->setText("min/max automatisch");
        LaOver->setText("Übersteuerung Wert/dB");
        LaMax->setText("max. Wert/dB");
        LaMin->setText("min. Wert/dB");
        ButOverCol->setText("Farbe Übersteuerung");
        ButNormalCol->setText("Farbe normal");
        ButApply->setText("&Übernehmen");
        ButCancel->setText("&Abbrechen");
    } else {
        setWindowTitle("Level Meter");
        CBonOff->setText("Level Meter on");
        CBminmaxAuto->setText("min/max Auto");
        LaOver->setText("over Value/dB");
        LaMax->setText("max Value/dB");
        LaMin->setText("min Value/dB");
        ButOverCol->setText("Over Color");
        ButNormalCol->setText("Normal Color");
        ButApply->setText("&Apply");
        ButCancel->setText("&Cancel");
    }
}

// Fixed bounds are read as fields, the rest through accessors; nothing is range-checked here.
void TLevelMeterDialog::takeFrom(const TLevelBarGraph& meter) {
    dminmaxAuto = meter.minmaxAuto();
    dfixmaxdB = meter.ffixmaxdB;
    dfixmindB = meter.ffixmindB;
    doverLevdB = meter.overLevdB();
    doverCol = meter.ColOver();
    dnormalCol = meter.ColNormal();
    dOnOff = meter.OnOff();
}

void TLevelMeterDialog::fillControls() {
    // Copies first: each setText below fires its change handler, which writes back.
    const double over = doverLevdB, mx = dfixmaxdB, mn = dfixmindB;
    const bool on = dOnOff, automatic = dminmaxAuto;
    showSwatch(SwOver, doverCol);
    showSwatch(SwNormal, dnormalCol);
    CBminmaxAuto->setChecked(automatic);
    EdMax->setEnabled(!automatic);
    EdMin->setEnabled(!automatic);
    CBonOff->setChecked(on);
    EdMax->setText(plain(mx));
    EdMin->setText(plain(mn));
    EdOver->setText(plain(over));
}

void TLevelMeterDialog::applyTo(TLevelBarGraph& meter) const {
    // The fixed range first, so that switching automatic range off takes the new values.
    meter.ffixmaxdB = dfixmaxdB;
    meter.ffixmindB = dfixmindB;
    meter.SetminmaxAuto(dminmaxAuto);
    meter.SetoverLevdB(doverLevdB);
    meter.SetColOver(doverCol);
    meter.SetColNormal(dnormalCol);
    meter.SetOnOff(dOnOff);
    if (!dOnOff) meter.emptyBars();
}

// Refreshing on every show matters to editLevelMeter's loop, which runs exec again after Apply;
// the controls then show the record just applied.
void TLevelMeterDialog::showEvent(QShowEvent* e) {
    fillControls();
    QDialog::showEvent(e);
}

// Without a picker the colour buttons do nothing. The picked value is masked to its low 24 bits,
// so 0xFF0000FF is kept as 0x0000FF.
void TLevelMeterDialog::chooseColour(uint32_t& colour, QLabel* swatch) {
    if (!pickColour) return;
    if (auto c = pickColour(colour, this)) {
        colour = *c & 0xFFFFFF;
        showSwatch(swatch, colour);
    }
}

void TLevelMeterDialog::showSwatch(QLabel* swatch, uint32_t colour) {
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, toQColor(colour));
    swatch->setPalette(pal);
}

// Trace: Apply gives 4, the record goes to the meter and exec runs again; OK gives 1, applies and
// ends; Cancel, Escape or closing give 0 and end without applying. The return is 1 or 0, since 4
// never leaves the loop.
int editLevelMeter(TLevelBarGraph& meter, TLevelMeterDialog& dialog) {
    dialog.takeFrom(meter);
    int result = 0;
    do {
        result = dialog.exec();
        if (result == QDialog::Accepted || result == TLevelMeterDialog::kApply)
            dialog.applyTo(meter);
    } while (result == TLevelMeterDialog::kApply);
    return result;
}

} // namespace tonalyx
