/*
 * Implements the diagram option dialogs: TFoSpecDia4 for axis factors, y offset and x unit;
 * Tdiadlg for diagram colours, the measuring cursor, the y-axis reference, scale options and font;
 * and TdiaCdlg for the colour set of a time diagram or a scope. Each dialog keeps its own copy of
 * the values in its d-prefixed fields. takeFrom* reads them from the target, setdiadata pushes
 * them into the controls on every showing with filling_ set so the echoed signals change nothing,
 * the control signals write edits back, and applyTo* copies the result to the target. OK, Cancel
 * and Apply close with kDlgOK, kDlgCancel and kDlgApply; what to apply is up to the owner.
 */
#include "display/dialogs/diagram_dialogs.h"

#include "display/diagram/axis_input.h"
#include "display/diagram/diagram.h"
#include "display/meter/level_bar_graph.h"
#include "display/meter/level_meter_dialog.h"
#include "measure/scope/scope_settings.h"
#include "platform/colour.h"
#include "platform/numbers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tonalyx {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Plain decimal text with the locale's separator, as the special dialog shows its numbers.
QString localNumber(double v) {
    std::string t = formatGeneral(v);
    const QChar sep = QLocale().decimalPoint().front();
    QString q = qs(t);
    if (sep != QLatin1Char('.')) q.replace(QLatin1Char('.'), sep);
    return q;
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

// OK, Cancel, Apply in a row; results 1, 2, 4.
QHBoxLayout* resultRow(QDialog* d, QPushButton*& ok, QPushButton*& cancel, QPushButton*& apply) {
    auto* row = new QHBoxLayout;
    ok = button("OK", d);
    cancel = button("Cancel", d);
    apply = button("Apply", d);
    ok->setDefault(true);
    row->addStretch();
    for (QPushButton* b : {ok, cancel, apply})
        row->addWidget(b);
    QObject::connect(ok, &QPushButton::clicked, d, [d] { d->done(kDlgOK); });
    QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->done(kDlgCancel); });
    QObject::connect(apply, &QPushButton::clicked, d, [d] { d->done(kDlgApply); });
    return row;
}

// autoFillBackground makes the label paint its Window palette colour, which is what showSwatch
// sets.
QLabel* newSwatch(QWidget* parent) {
    auto* s = new QLabel(parent);
    s->setFixedSize(40, 18);
    s->setAutoFillBackground(true);
    s->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return s;
}

} // namespace

// A null swatch is ignored.
void showSwatch(QLabel* swatch, uint32_t colour) {
    if (!swatch) return;
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, toQColor(colour));
    swatch->setPalette(pal);
}

// Returns nullopt when the colour dialog is cancelled, because Qt then gives an invalid colour;
// otherwise it returns the chosen colour as a packed value.
ColourPicker systemColourPicker() {
    return [](uint32_t current, QWidget* parent) -> std::optional<uint32_t> {
        const QColor c = QColorDialog::getColor(toQColor(current), parent);
        if (!c.isValid()) return std::nullopt;
        return fromQColor(c);
    };
}

// ---- TFoSpecDia4 ---------------------------------------------------------------------------

TFoSpecDia4::TFoSpecDia4(QWidget* parent) : QDialog(parent) {
    setWindowTitle("special diagram parameter");
    auto* grid = new QGridLayout(this);
    EdxFak = new QLineEdit(this);
    EdxFak->setToolTip("Multiply the x axis values (no effect in x-scale)");
    EdxEinh = new QLineEdit(this);
    EdxEinh->setToolTip("visible unit identifier");
    EdyFak = new QLineEdit(this);
    EdyOffset = new QLineEdit(this);
    const std::array<std::pair<const char*, QLineEdit*>, 4> rows{{{"x-data factor", EdxFak},
                                                                  {"x-axis unit", EdxEinh},
                                                                  {"y-data factor", EdyFak},
                                                                  {"y-data offset", EdyOffset}}};
    int r = 0;
    for (const auto& [label, edit] : rows) {
        grid->addWidget(new QLabel(label, this), r, 0);
        grid->addWidget(edit, r++, 1);
    }
    auto* ok = button("OK", this);
    auto* cancel = button("Cancel", this);
    ok->setDefault(true);
    grid->addWidget(ok, r, 0);
    grid->addWidget(cancel, r, 1);
    connect(ok, &QPushButton::clicked, this, [this] { done(kDlgOK); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(kDlgCancel); });
    // The handler captures the field by reference. Every field passed here is a member of this
    // dialog, so the reference lives as long as the connection.
    auto number = [this](QLineEdit* e, double& field) {
        connect(e, &QLineEdit::textChanged, this, [this, &field](const QString& t) {
            if (!filling_) field = dialogNumber(t.toStdString(), field);
        });
    };
    number(EdxFak, ddxSkalFak);
    number(EdyFak, ddySkalFak);
    number(EdyOffset, ddySkalOffset);
    connect(EdxEinh, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!filling_) ddxEinh = t.toStdString();
    });
}

// filling_ keeps the textChanged signals fired by these setText calls from parsing the shown text
// back into the fields.
void TFoSpecDia4::setdiadata() {
    filling_ = true;
    EdxFak->setText(localNumber(ddxSkalFak));
    EdxEinh->setText(qs(ddxEinh));
    EdyFak->setText(localNumber(ddySkalFak));
    EdyOffset->setText(localNumber(ddySkalOffset));
    filling_ = false;
}

void TFoSpecDia4::showEvent(QShowEvent* e) {
    setdiadata();
    QDialog::showEvent(e);
}

// ---- Tdiadlg -------------------------------------------------------------------------------

Tdiadlg::Tdiadlg(QWidget* parent) : QDialog(parent) {
    // All four helpers are replaceable members; these defaults open the system colour and font
    // dialogs, a level-meter dialog, and the special dialog modally.
    pickColour = systemColourPicker();
    // Returns nullopt on cancel. The size is taken from pointSize, which Qt reports as -1 for a
    // font sized in pixels.
    pickFont = [](const DiaFont& f, QWidget* p) -> std::optional<DiaFont> {
        QFont q(qs(f.name), f.size);
        q.setBold(f.bold);
        q.setItalic(f.italic);
        bool ok = false;
        const QFont c = QFontDialog::getFont(&ok, q, p);
        if (!ok) return std::nullopt;
        return DiaFont{c.family().toStdString(), c.pointSize(), c.bold(), c.italic()};
    };
    openLevelMeter = [this](TLevelBarGraph& meter) {
        TLevelMeterDialog dlg(this);
        editLevelMeter(meter, dlg);
    };
    runSpecial = [](TFoSpecDia4& d) { return d.exec(); };

    auto* top = new QVBoxLayout(this);
    auto* upper = new QHBoxLayout;
    top->addLayout(upper);

    auto* colours = new QGroupBox("colors", this);
    auto* cg = new QGridLayout(colours);
    // Row i edits colour(i): 0 diagram, 1 grid, 2 margin, 3 measure text. A swatch refresh follows
    // only when a colour was actually picked.
    for (int32_t i = 0; i < 4; ++i) {
        colourLabels[i] = new QLabel(colours);
        swatches[i] = newSwatch(colours);
        changeButtons[i] = button("change", colours);
        cg->addWidget(colourLabels[i], i, 0);
        cg->addWidget(swatches[i], i, 1);
        cg->addWidget(changeButtons[i], i, 2);
        connect(changeButtons[i], &QPushButton::clicked, this, [this, i] {
            if (const auto c = pickColour(colour(i), this)) {
                colour(i) = *c;
                refreshSwatches();
            }
        });
    }
    ButDefault = button("default", colours);
    cg->addWidget(ButDefault, 4, 2);
    connect(ButDefault, &QPushButton::clicked, this, [this] { setDefaultColours(); });
    upper->addWidget(colours);

    auto* measure = new QGroupBox("Measurem. of", this);
    measureBox_ = measure;
    auto* ml = new QVBoxLayout(measure);
    measureGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(measure);
        measureGroup->addButton(r, i);
        ml->addWidget(r);
    }
    measure->setToolTip("measuring cursor: click into the diagram and move the mouse");
    // Button ids 0..2 set exactly one of the level, frequency and slope flags; id 3 ("none")
    // clears all three.
    connect(measureGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (filling_) return;
        dLevel_m = id == 0;
        dFreq_m = id == 1;
        dFlanke_m = id == 2;
    });
    upper->addWidget(measure);

    auto* yaxis = new QGroupBox("y-axis", this);
    auto* yl = new QVBoxLayout(yaxis);
    yaxisGroup = new QButtonGroup(this);
    // The button id is cast to enumYaxisMode, so these five entries must keep the enum's order;
    // setdiadata clamps the stored mode to 0..4 before checking a button.
    const char* modes[] = {"normal", "0dB @ 1kHz", "0dB @ max. Value", "0dB @ min. Value",
                           "0dB @ min. Freq."};
    for (int i = 0; i < 5; ++i) {
        auto* r = new QRadioButton(modes[i], yaxis);
        yaxisGroup->addButton(r, i);
        yl->addWidget(r);
    }
    connect(yaxisGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (!filling_) dYaxisMode = static_cast<enumYaxisMode>(id);
    });
    upper->addWidget(yaxis);

    auto* lower = new QHBoxLayout;
    top->addLayout(lower);
    auto* misc = new QGroupBox("miscellaneous", this);
    auto* mg = new QGridLayout(misc);
    CBlogX = new QCheckBox(misc);
    CBauto = new QCheckBox("Auto", misc);
    EdySteps = new QLineEdit(misc);
    EdySteps->setFixedWidth(70);
    CBpink = new QCheckBox("pink noise correct.", misc);
    mg->addWidget(CBlogX, 0, 0, 1, 3);
    mg->addWidget(new QLabel("y-gradation", misc), 1, 0);
    mg->addWidget(EdySteps, 1, 1);
    mg->addWidget(new QLabel("dB", misc), 1, 2);
    mg->addWidget(CBauto, 2, 0);
    mg->addWidget(CBpink, 3, 0, 1, 3);
    connect(CBlogX, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) dxSkalalog = on;
    });
    connect(CBauto, &QCheckBox::toggled, this, [this](bool on) {
        // The steps edit is enabled or disabled even while filling, so it always matches the Auto
        // box.
        EdySteps->setEnabled(!on);
        if (!filling_) dystepauto = on;
    });
    connect(EdySteps, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!filling_) dyDiaSteps = dialogNumber(t.toStdString(), dyDiaSteps);
    });
    connect(CBpink, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) dCompPink = on;
    });
    lower->addWidget(misc);

    auto* clear = new QGroupBox("on clear curves", this);
    auto* cl = new QVBoxLayout(clear);
    CBclearCurves = new QCheckBox("clear curves", clear);
    CBclearSelections = new QCheckBox("clear selections", clear);
    cl->addWidget(CBclearCurves);
    cl->addWidget(CBclearSelections);
    connect(CBclearCurves, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) dConCCcurves = on;
    });
    connect(CBclearSelections, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) dConCCselections = on;
    });
    lower->addWidget(clear);

    auto* side = new QVBoxLayout;
    ButFont = button("font", this);
    ButFont->setToolTip("diagram font");
    ButSpecial = button("special", this);
    ButSpecial->setToolTip("x-axis scaling");
    ButLevelbar = button("Levelbar", this);
    for (QPushButton* b : {ButFont, ButSpecial, ButLevelbar})
        side->addWidget(b);
    side->addStretch();
    lower->addLayout(side);
    connect(ButFont, &QPushButton::clicked, this, [this] {
        if (const auto f = pickFont(mFont, this)) mFont = *f;
    });
    // The four scaling values are copied into a fresh sub-dialog. They come back only when it
    // closes with kDlgOK, so Cancel leaves this dialog's copy unchanged.
    connect(ButSpecial, &QPushButton::clicked, this, [this] {
        TFoSpecDia4 s(this);
        s.ddxSkalFak = dxSkalFak;
        s.ddySkalFak = dySkalFak;
        s.ddySkalOffset = dySkalOffset;
        s.ddxEinh = dxEinh;
        s.setdiadata();
        if (runSpecial(s) != kDlgOK) return;
        dxSkalFak = s.ddxSkalFak;
        dySkalFak = s.ddySkalFak;
        dySkalOffset = s.ddySkalOffset;
        dxEinh = s.ddxEinh;
    });
    connect(ButLevelbar, &QPushButton::clicked, this, [this] {
        if (dLevelMeter) openLevelMeter(*dLevelMeter);
    });

    top->addLayout(resultRow(this, ButOK, ButCancel, ButApply));
    // 69 is 'E' and 68 is 'D'; the dialog starts in English.
    setLang(69);
}

// Only 68 selects German; any other value gives English. The group titles other than the measuring
// group, the y-axis mode texts and the check-box captions stay in English in both languages.
void Tdiadlg::setLang(int32_t la) {
    const bool de = la == 68;
    setWindowTitle(de ? "Diagramm Optionen" : "Diagram Options");
    const char* en[] = {"Diagram Color", "Grid Color", "Margin Color", "Text Meas. Color"};
    const char* ge[] = {"Diagrammfarbe", "Gitterfarbe", "Randfarbe", "Text Messfarbe"};
    for (int i = 0; i < 4; ++i) {
        colourLabels[i]->setText(de ? ge[i] : en[i]);
        changeButtons[i]->setText(de ? "ändern" : "change");
    }
    CBlogX->setText(de ? "log. X-Diagramm" : "log. X-Diagram");
    static_cast<QGroupBox*>(measureBox_)->setTitle(de ? "Messen von" : "Measurem. of");
    const char* men[] = {"Level", "Frequency", "Slope", "none"};
    const char* mge[] = {"Pegel", "Frequenz", "Flanken", "nichts"};
    for (int i = 0; i < 4; ++i)
        measureGroup->button(i)->setText(de ? mge[i] : men[i]);
    ButCancel->setText(de ? "Abbrechen" : "Cancel");
    ButApply->setText(de ? "Übernehmen" : "Apply");
}

// Any index outside 0..2 refers to the measure-text colour.
uint32_t& Tdiadlg::colour(int32_t i) {
    switch (i) {
    case 0:
        return dColor_Dia;
    case 1:
        return dColor_Grid;
    case 2:
        return dColor_margin;
    default:
        return dColor_MeasText;
    }
}

void Tdiadlg::refreshSwatches() {
    for (int32_t i = 0; i < 4; ++i)
        showSwatch(swatches[i], colour(i));
}

// The sound-on and sound-off colours are reset as well, but they have no row, so only the four
// swatches are redrawn.
void Tdiadlg::setDefaultColours() {
    dColor_Dia = 0xFFFFFF;
    dColor_Grid = 0xC0C0C0;
    dColor_margin = 0xC0DCC0;
    dColor_MeasText = 0x000000;
    dColor_SoundOn = 0xD0FF90;
    dColor_SoundOff = 0xF0F0F0;
    refreshSwatches();
}

// The first true flag in the order level, frequency, slope chooses the radio button, and none
// gives "none". For example, with both frequency and slope set, "Frequency" is shown. The step
// size is shown with three decimals.
void Tdiadlg::setdiadata() {
    filling_ = true;
    refreshSwatches();
    const int m = dLevel_m ? 0 : dFreq_m ? 1 : dFlanke_m ? 2 : 3;
    measureGroup->button(m)->setChecked(true);
    yaxisGroup->button(std::clamp<int>(dYaxisMode, 0, 4))->setChecked(true);
    CBlogX->setChecked(dxSkalalog);
    CBauto->setChecked(dystepauto);
    EdySteps->setEnabled(!dystepauto);
    EdySteps->setText(qs(formatFixed(dyDiaSteps, 3)));
    CBpink->setChecked(dCompPink);
    CBclearCurves->setChecked(dConCCcurves);
    CBclearSelections->setChecked(dConCCselections);
    // The level-bar button works only when the mode shows a meter and a meter is attached.
    ButLevelbar->setEnabled(dModeShowsMeter && dLevelMeter);
    ButSpecial->setVisible(true);
    ButLevelbar->setVisible(true);
    filling_ = false;
}

void Tdiadlg::showEvent(QShowEvent* e) {
    setdiadata();
    QDialog::showEvent(e);
}

// The clear-curve options, the meter fields and the sound colours are not read here; the owner
// sets those fields itself.
void Tdiadlg::takeFrom(const TDiagramm& d) {
    dYaxisMode = d.FYaxisMode;
    dxSkalFak = d.FxSkalfak;
    dySkalFak = d.fySkalFaktor;
    dySkalOffset = d.fySkalOffset;
    dxEinh = d.xEinH;
    dCompPink = d.FcompPink;
    dFreq_m = d.Fmfreq;
    dLevel_m = d.Fmpeg;
    dFlanke_m = d.Fmflan;
    dystepauto = d.Fystepauto;
    dxSkalalog = d.Fxlog;
    dyDiaSteps = d.FyDiaSteps;
    dColor_Dia = d.FColDia;
    dColor_Grid = d.FColGrid;
    dColor_margin = d.FColmargin;
    dColor_MeasText = d.FColMeasText;
    mFont = d.mFont;
}

// The copy is written back mostly through the diagram's setters. When no measuring mode is chosen,
// the three flags are also cleared directly after the setters. The margin goes through
// setColor_Margin, and refreshX_ runs last, after the scale and range have changed.
void Tdiadlg::applyTo(TDiagramm& d) const {
    d.setYaxisMode(dYaxisMode);
    d.FxSkalfak = dxSkalFak;
    d.fySkalFaktor = dySkalFak;
    d.fySkalOffset = dySkalOffset;
    d.setxEinheit(dxEinh);
    d.FcompPink = dCompPink;
    d.setFreq_m(dFreq_m);
    d.setLevel_m(dLevel_m);
    d.setFlanke_m(dFlanke_m);
    if (!dFreq_m && !dLevel_m && !dFlanke_m) d.Fmfreq = d.Fmpeg = d.Fmflan = false;
    d.Fystepauto = dystepauto;
    d.FyDiaSteps = dyDiaSteps;
    d.FColDia = dColor_Dia;
    d.FColGrid = dColor_Grid;
    d.FColMeasText = dColor_MeasText;
    d.mFont = mFont;
    // A log axis cannot start at zero or below: the range falls back to the audio band.
    if (dxSkalalog && !d.Fxlog && xRangeError(d.Fxmin, d.Fxmax, true))
        d.setX_minX_Max(20, std::max(d.Fxmax, 20000.0));
    d.setxSkalalog(dxSkalalog);
    d.setColor_Margin(dColor_margin);
    d.refreshX_();
}

// ---- TdiaCdlg ------------------------------------------------------------------------------

TdiaCdlg::TdiaCdlg(QWidget* parent) : QDialog(parent) {
    pickColour = systemColourPicker();
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    // Row i edits colour(i), and only that row's swatch is redrawn after a pick.
    for (int32_t i = 0; i < kRows; ++i) {
        labels[i] = new QLabel(this);
        swatches[i] = newSwatch(this);
        changeButtons[i] = button("change", this);
        grid->addWidget(labels[i], i, 0);
        grid->addWidget(swatches[i], i, 1);
        grid->addWidget(changeButtons[i], i, 2);
        connect(changeButtons[i], &QPushButton::clicked, this, [this, i] {
            if (const auto c = pickColour(colour(i), this)) {
                colour(i) = *c;
                showSwatch(swatches[i], *c);
            }
        });
    }
    ButDefault = button("default", this);
    grid->addWidget(ButDefault, kRows, 2);
    connect(ButDefault, &QPushButton::clicked, this, [this] { setDefaultColours(); });
    top->addLayout(resultRow(this, ButOK, ButCancel, ButApply));
    setLang(69);
}

uint32_t& TdiaCdlg::colour(int32_t row) {
    switch (row) {
    case 0:
        return dColDia;
    case 1:
        return dColGrid;
    case 2:
        return dColmargin;
    case 3:
        return dColCurve;
    case 4:
        return dColFFTLine;
    case 5:
        return dColEchoLine;
    default:
        return dColInfText;
    }
}

// The language is stored, and all texts and swatches are redone at once.
void TdiaCdlg::setLang(int32_t la) {
    lang_ = la;
    setdiadata();
}

// In scope mode the labels are always English. Rows 2 and 3 are hidden in both modes, while their
// colours stay in the fields and are still applied.
void TdiaCdlg::setdiadata() {
    const bool de = lang_ == 68;
    setWindowTitle(de ? "Diagramm Optionen" : "Diagram Options");
    const char* time[] = {"Diagram color",  "Grid color",       "Margin color",       "Curve color",
                          "FFT line color", "Echo point color", "Measure Iinfo Color"};
    const char* timeDe[] = {"Diagrammfarbe",      "Gitterfarbe",     "Randfarbe",
                            "Kurvenfarbe",        "FFT-Linienfarbe", "Echo-Punktfarbe",
                            "Measure Iinfo Color"};
    const char* scope[] = {"Diagram color", "Grid color",  "Text color",        "Cursor/Text color",
                           "Cha.1 color",   "Cha.2 color", "Measure Info Color"};
    const bool shown[] = {true, true, false, false, true, true, true};
    for (int32_t i = 0; i < kRows; ++i) {
        labels[i]->setText(dOszi ? scope[i] : de ? timeDe[i] : time[i]);
        changeButtons[i]->setText(de ? "ändern" : "change");
        for (QWidget* w : {static_cast<QWidget*>(labels[i]), static_cast<QWidget*>(swatches[i]),
                           static_cast<QWidget*>(changeButtons[i])})
            w->setVisible(shown[i]);
        showSwatch(swatches[i], colour(i));
    }
    ButCancel->setText(de ? "Abbrechen" : "Cancel");
    ButApply->setText(de ? "Übernehmen" : "Apply");
}

void TdiaCdlg::showEvent(QShowEvent* e) {
    setdiadata();
    QDialog::showEvent(e);
}

// The defaults depend on the mode set by the last takeFrom call. The time-diagram margin takes
// programMargin, and the info-text colour is black in both modes.
void TdiaCdlg::setDefaultColours() {
    if (dOszi) {
        dColDia = 0x808000;
        dColGrid = 0x808080;
        dColmargin = 0x008000;
        dColCurve = 0x008000;
        dColFFTLine = 0x0000FF;
        dColEchoLine = 0xFF0000;
    } else {
        dColDia = 0xFFFFFF;
        dColGrid = 0xC0C0C0;
        dColmargin = programMargin;
        dColCurve = 0xFF0000;
        dColFFTLine = 0x008000;
        dColEchoLine = 0x0000FF;
    }
    dColInfText = 0x000000;
    for (int32_t i = 0; i < kRows; ++i)
        showSwatch(swatches[i], colour(i));
}

// Switches the dialog to time-diagram labels and defaults. The curve row edits the colour of the
// diagram's first line, and the info-text colour is not read.
void TdiaCdlg::takeFromTimeDiagram(const TDiagramm& z) {
    dOszi = false;
    dColDia = z.FColDia;
    dColGrid = z.FColGrid;
    dColmargin = z.FColmargin;
    dColCurve = z.aline[0]->FColLine;
    dColFFTLine = z.FColRangeL;
    dColEchoLine = z.FcolExtraL;
}

// The scope has no margin colour to read, so dColmargin keeps its previous value.
void TdiaCdlg::takeFromScope(const ScopeColours& c) {
    dOszi = true;
    dColDia = c.ColDia;
    dColGrid = c.ColGrid;
    dColCurve = c.ColCur;
    dColFFTLine = c.ColLine1;
    dColEchoLine = c.ColLine2;
    dColInfText = c.ColInfText;
}

void TdiaCdlg::applyToScope(ScopeColours& c) const {
    c.ColDia = dColDia;
    c.ColGrid = dColGrid;
    // The scope's text colour has no row of its own and follows the curve/cursor colour.
    c.ColCur = c.ColText = dColCurve;
    c.ColLine1 = dColFFTLine;
    c.ColLine2 = dColEchoLine;
    c.ColInfText = dColInfText;
}

// The margin goes through its setter; the info-text colour is not written to a time diagram.
void TdiaCdlg::applyToTimeDiagram(TDiagramm& z) const {
    z.FColDia = dColDia;
    z.FColGrid = dColGrid;
    z.aline[0]->FColLine = dColCurve;
    z.FColRangeL = dColFFTLine;
    z.FcolExtraL = dColEchoLine;
    z.setColor_Margin(dColmargin);
}

} // namespace tonalyx
