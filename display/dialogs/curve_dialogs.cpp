/*
 * Builds and drives two dialogs: TCrvdia, which edits the curve copy held in dlgCurve, and
 * TFormAddCurve, a yes/no question before one curve is added to another. The TCrvdia constructor
 * lays out the controls and connects each one so that it writes straight into dlgCurve or into a
 * dialog field. fillControls goes the other way and pushes the copy into the controls with
 * filling_ set, so the signals it fires write nothing back. fillControls runs on every showing,
 * after a group step, and after a load or save. OK and Apply go through finish, which adds a
 * pending offset to the copy before closing; Cancel closes at once.
 */
#include "display/dialogs/curve_dialogs.h"

#include "display/curves/octave_smoothing.h"
#include "display/diagram/axis_input.h"
#include "display/diagram/diagram.h"
#include "platform/colour.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace tonalyx {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Every button is made with autoDefault off, so Return triggers only the button explicitly marked
// default (OK, or No in TFormAddCurve) and not whichever button has focus.
QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

// Only the button's text is tinted with the curve colour; the button background keeps the style's
// colour.
void colourButton(QPushButton* b, uint32_t colour) {
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, toQColor(colour));
    b->setPalette(p);
}

} // namespace

TCrvdia::TCrvdia(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Curve Dialog");
    dlgCurve = std::make_unique<Tcurve>(0);
    // The colour picker and both file-name prompts are replaceable members; these are the
    // defaults. The Qt file dialogs return an empty string on cancel, which the save and load
    // handlers treat as "do nothing".
    pickColour = systemColourPicker();
    askSaveName = [this](const std::string& preset) {
        return QFileDialog::getSaveFileName(this, "Save Curve", qs(preset),
                                            "Curve (*.cur);;all Files (*)")
            .toStdString();
    };
    askLoadName = [this](const std::string& preset) {
        return QFileDialog::getOpenFileName(this, "Load Curve", qs(preset),
                                            "Curves (*.cur);;all Files (*)")
            .toStdString();
    };

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    EdName = new QLineEdit(this);
    EdComment = new QLineEdit(this);
    grid->addWidget(new QLabel("Name", this), 0, 0);
    grid->addWidget(EdName, 0, 1, 1, 3);
    grid->addWidget(new QLabel("Comment", this), 1, 0);
    grid->addWidget(EdComment, 1, 1, 1, 3);
    CBvisible = new QCheckBox("visible", this);
    CBselected = new QCheckBox("selected", this);
    CBselected->setToolTip("the next measurement writes into the selected slots");
    ButColour = button("Curve color", this);
    ButColour->setToolTip("Change Color");
    grid->addWidget(CBvisible, 2, 0);
    grid->addWidget(CBselected, 2, 1);
    grid->addWidget(ButColour, 2, 2);

    auto* groupRow = new QHBoxLayout;
    LaGroup = new QLabel(this);
    GroupUp = new QToolButton(this);
    GroupUp->setArrowType(Qt::UpArrow);
    GroupDown = new QToolButton(this);
    GroupDown->setArrowType(Qt::DownArrow);
    GroupUp->setToolTip("scroll group");
    GroupDown->setToolTip("scroll group");
    EdUnit = new QLineEdit(this);
    // The unit edit is read-only here; fillControls fills it from the diagram's unit for the
    // curve's current y group.
    EdUnit->setEnabled(false);
    EdUnit->setFixedWidth(70);
    CBylog = new QCheckBox("y-Axis log.", this);
    groupRow->addWidget(LaGroup);
    groupRow->addWidget(GroupUp);
    groupRow->addWidget(GroupDown);
    groupRow->addWidget(new QLabel("Unit (text only)", this));
    groupRow->addWidget(EdUnit);
    groupRow->addWidget(CBylog);
    groupRow->addStretch();
    top->addLayout(groupRow);

    auto* look = new QGridLayout;
    top->addLayout(look);
    // The index of each entry is stored unchanged in FDFilter, and fillControls clamps the stored
    // value to 0..4 for display, so the items must keep this order.
    CoFilter = new QComboBox(this);
    CoFilter->addItems(
        {"none", "smooth 1/4 octave", "smooth 1/2 octave", "strong smooth", "steps 1/3 octave"});
    // The combo index is cast to LineStyle. fillControls shows only modes 1..4 as such and shows
    // any other value as solid (index 0).
    CoLineMode = new QComboBox(this);
    CoLineMode->addItems({"solid", "dashed", "dotted", "dash-dot", "dash-dot-dot"});
    SpLineWidth = new QSpinBox(this);
    SpLineWidth->setRange(1, 20);
    // The index selects an entry of kSmoothingFractions directly, so these items must keep the
    // table's order and must not outnumber its entries.
    CoSmoothing = new QComboBox(this);
    CoSmoothing->addItems({"off", "1/1 octave", "1/3 octave", "1/6 octave", "1/12 octave",
                           "1/24 octave", "1/48 octave"});
    CoSmoothing->setToolTip("power average over the band; the measured values are kept");
    look->addWidget(new QLabel("Display Filter", this), 0, 0);
    look->addWidget(CoFilter, 0, 1);
    look->addWidget(new QLabel("Octave smoothing", this), 0, 2);
    look->addWidget(CoSmoothing, 0, 3);
    look->addWidget(new QLabel("Line Mode", this), 1, 0);
    look->addWidget(CoLineMode, 1, 1);
    look->addWidget(new QLabel("Line Width", this), 2, 0);
    look->addWidget(SpLineWidth, 2, 1);

    auto* opBox = new QGroupBox("Operation", this);
    auto* ol = new QHBoxLayout(opBox);
    CoOperation = new QComboBox(opBox);
    // The index is cast to enumOpTyp. showOperands treats 0 as measure and 1 as peak, and uses
    // 2..5 to pick the operator sign shown between the two operand boxes.
    CoOperation->addItems(
        {"Measure (def.)", "Peak", "Addition", "Subtraction ", "Multiplication", "Division"});
    LaWith = new QLabel("with curve(s)", opBox);
    CoOp1 = new QComboBox(opBox);
    CoOp2 = new QComboBox(opBox);
    // The boxes show slots 1..8, but Fop1 and Fop2 store the zero-based index 0..7.
    for (int i = 1; i <= 8; ++i) {
        CoOp1->addItem(QString::number(i));
        CoOp2->addItem(QString::number(i));
    }
    LaOperator = new QLabel(opBox);
    ButReset = button("Reset", opBox);
    ButReset->setToolTip("clear the peak memory now");
    for (QWidget* w : {static_cast<QWidget*>(CoOperation), static_cast<QWidget*>(LaWith),
                       static_cast<QWidget*>(CoOp1), static_cast<QWidget*>(LaOperator),
                       static_cast<QWidget*>(CoOp2), static_cast<QWidget*>(ButReset)})
        ol->addWidget(w);
    top->addWidget(opBox);

    auto* files = new QGroupBox("Curve files", this);
    auto* fl = new QHBoxLayout(files);
    ButSave = button("save", files);
    ButSave->setToolTip("Save curve");
    ButLoad = button("load", files);
    ButLoad->setToolTip("Load curve");
    EdFile = new QLineEdit(files);
    EdFile->setEnabled(false);
    fl->addWidget(ButSave);
    fl->addWidget(ButLoad);
    fl->addWidget(EdFile);
    top->addWidget(files);

    auto* offsetRow = new QHBoxLayout;
    LaOffset = new QLabel("Add Offset", this);
    EdOffset = new QLineEdit("0", this);
    // The offset row is hidden from the start and nothing here shows it again. OffsetY is still a
    // public field that the owner can set, and finish applies it.
    LaOffset->hide();
    EdOffset->hide();
    offsetRow->addWidget(LaOffset);
    offsetRow->addWidget(EdOffset);
    top->addLayout(offsetRow);

    auto* row = new QHBoxLayout;
    ButOK = button("OK", this);
    ButCancel = button("Cancel", this);
    ButApply = button("Apply", this);
    ButOK->setDefault(true);
    row->addStretch();
    for (QPushButton* b : {ButOK, ButCancel, ButApply})
        row->addWidget(b);
    top->addLayout(row);
    // OK and Apply pass through finish so that a pending offset reaches the copy. Cancel calls
    // done directly, so OffsetY is neither added nor reset.
    connect(ButOK, &QPushButton::clicked, this, [this] { finish(kDlgOK); });
    connect(ButApply, &QPushButton::clicked, this, [this] { finish(kDlgApply); });
    connect(ButCancel, &QPushButton::clicked, this, [this] { done(kDlgCancel); });

    // The filling_ guard is needed because fillControls sets these texts, which emits textChanged;
    // without it every refill would write the same values back into the copy.
    connect(EdName, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!filling_) dlgCurve->Name = t.toStdString();
    });
    connect(EdComment, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!filling_) dlgCurve->Comment = t.toStdString();
    });
    // The selection box is enabled to match visibility even while filling. Unticking "visible"
    // clears the selection in the copy and in the box. Clearing the box emits toggled for
    // CBselected, whose handler writes false once more.
    connect(CBvisible, &QCheckBox::toggled, this, [this](bool on) {
        CBselected->setEnabled(on);
        if (filling_) return;
        dlgCurve->Fcvis = on;
        if (!on) {
            dlgCurve->Fsel = false;
            CBselected->setChecked(false);
        }
    });
    // A curve only counts as selected while it is visible, so a tick on a hidden curve stores
    // false.
    connect(CBselected, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) dlgCurve->Fsel = on && CBvisible->isChecked();
    });
    connect(ButColour, &QPushButton::clicked, this, [this] {
        if (const auto col = pickColour(dlgCurve->FColLine, this)) {
            dlgCurve->FColLine = *col;
            colourButton(ButColour, *col);
        }
    });
    // The group is clamped to 0..11 (labels "y-Axis A" to "y-Axis L") and written to the copy at
    // once. The refill then updates the label and the unit. For example, group 11 stepped up stays
    // 11.
    auto stepGroup = [this](int d) {
        dlgCurve->Cygroup = std::clamp(dlgCurve->Cygroup + d, 0, 11);
        fillControls();
    };
    connect(GroupUp, &QToolButton::clicked, this, [stepGroup] { stepGroup(+1); });
    connect(GroupDown, &QToolButton::clicked, this, [stepGroup] { stepGroup(-1); });
    // The log flag belongs to the dialog and not to the curve copy; the owner reads dYaxlog.
    connect(CBylog, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) dYaxlog = on;
    });
    connect(CoFilter, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An index of -1, sent when a combo is emptied, is ignored.
        if (!filling_ && i >= 0) dlgCurve->FDFilter = i;
    });
    connect(CoSmoothing, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_ && i >= 0) dlgCurve->smoothOctave = kSmoothingFractions[i];
    });
    connect(CoLineMode, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_ && i >= 0) dlgCurve->FlineMode = static_cast<LineStyle>(i);
    });
    connect(SpLineWidth, &QSpinBox::valueChanged, this, [this](int v) {
        // The spin box already limits the width to 1..20; the clamp keeps the stored width in that
        // range as well.
        if (!filling_) dlgCurve->FlineWidth = std::clamp(v, 1, 20);
    });
    connect(CoOperation, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_ || i < 0) return;
        dlgCurve->Foperation = static_cast<enumOpTyp>(i);
        // The operand widgets are shown or hidden as soon as the operation changes, not only on
        // the next refill.
        showOperands();
    });
    connect(CoOp1, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_ && i >= 0) dlgCurve->Fop1 = i;
    });
    connect(CoOp2, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_ && i >= 0) dlgCurve->Fop2 = i;
    });
    connect(ButReset, &QPushButton::clicked, this, [this] {
        // The reset is passed to the owner with the slot number (dlgCurve->line); with no handler
        // set, the button does nothing.
        if (onReset) onReset(dlgCurve->line);
    });
    connect(EdOffset, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!filling_) OffsetY = dialogNumber(t.toStdString(), OffsetY);
    });
    connect(ButSave, &QPushButton::clicked, this, [this] {
        // The dialogs open at the curve's current file name, and the handlers ignore an empty
        // result.
        const std::string f = askSaveName(dlgCurve->FileName);
        if (!f.empty()) saveCurveFile(f);
    });
    connect(ButLoad, &QPushButton::clicked, this, [this] {
        const std::string f = askLoadName(dlgCurve->FileName);
        if (!f.empty()) loadCurveFile(f);
    });
}

void TCrvdia::showEvent(QShowEvent* e) {
    // The copy is pushed into the controls before the base class shows the dialog, so it never
    // appears with stale values.
    fillControls();
    QDialog::showEvent(e);
}

// Out-of-range fields are clamped for display only and are not written back. For example, a
// Cygroup of 14 shows "y-Axis L" and the unit of group 11, while the copy keeps 14.
void TCrvdia::fillControls() {
    filling_ = true;
    const Tcurve& c = *dlgCurve;
    EdName->setText(qs(c.Name));
    EdComment->setText(qs(c.Comment));
    CBvisible->setChecked(c.Fcvis);
    CBselected->setChecked(c.Fsel);
    CBselected->setEnabled(c.Fcvis);
    colourButton(ButColour, c.FColLine);
    const int32_t g = std::clamp(c.Cygroup, 0, 11);
    LaGroup->setText(QStringLiteral("y-Axis ") + QChar('A' + g));
    // Without a diagram (adia null) the unit field stays empty.
    EdUnit->setText(adia ? qs(adia->aYgroup[g].fEinh) : QString());
    CBylog->setChecked(dYaxlog);
    CoFilter->setCurrentIndex(std::clamp(c.FDFilter, 0, 4));
    // The last table entry equal to smoothOctave wins; a value not in the table shows as "off"
    // (index 0).
    int smooth = 0;
    for (int i = 0; i < int(std::size(kSmoothingFractions)); ++i)
        if (kSmoothingFractions[i] == c.smoothOctave) smooth = i;
    CoSmoothing->setCurrentIndex(smooth);
    const int mode = static_cast<int>(c.FlineMode);
    CoLineMode->setCurrentIndex(mode >= 1 && mode <= 4 ? mode : 0);
    SpLineWidth->setValue(std::clamp(c.FlineWidth, 1, 20));
    CoOperation->setCurrentIndex(static_cast<int>(c.Foperation));
    CoOp1->setCurrentIndex(std::clamp(c.Fop1, 0, 7));
    CoOp2->setCurrentIndex(std::clamp(c.Fop2, 0, 7));
    EdFile->setText(qs(c.FileName));
    showOperands();
    filling_ = false;
}

// Measure hides both operands. Peak shows one operand and the Reset button. The arithmetic
// operations show both operands and the sign between them; for example, operation 3 (subtraction)
// shows CoOp1 "-" CoOp2.
void TCrvdia::showOperands() {
    const enumOpTyp op = dlgCurve->Foperation;
    const bool measure = op == eMeasure, peak = op == ePeak;
    CoOp1->setVisible(!measure);
    LaWith->setVisible(!measure);
    CoOp2->setVisible(!measure && !peak);
    LaOperator->setVisible(!measure && !peak);
    ButReset->setVisible(peak);
    static const char* ops[] = {"", "", "+", "-", "*", "/"};
    // The clamp keeps the sign table's index in 0..5 whatever value Foperation holds.
    LaOperator->setText(ops[std::clamp<int>(op, 0, 5)]);
}

void TCrvdia::finish(int result) {
    // An offset of 0 would still mark the curve as offset and block every later one.
    if (OffsetY != 0) dlgCurve->AddOffset(OffsetY);
    // The offset is cleared and the edit is set back to "0" under filling_, so the reset does not
    // run the textChanged handler again and each OK or Apply adds an offset only once.
    OffsetY = 0;
    filling_ = true;
    EdOffset->setText("0");
    filling_ = false;
    done(result);
}

bool TCrvdia::loadCurveFile(const std::string& file, std::string* error) {
    // The whole copy is kept first because loadfromFile overwrites the curve. Afterwards the slot
    // number, colour and selection are taken back from the kept copy, so a file never moves the
    // curve to another slot or recolours it.
    Tcurve kept(*dlgCurve);
    if (dlgCurve->loadfromFile(file, error) <= 0) return false;
    dlgCurve->FileName = file;
    dlgCurve->line = kept.line;
    dlgCurve->FColLine = kept.FColLine;
    dlgCurve->Fsel = kept.Fsel;
    dlgCurve->ValidData = true;
    // loading tells the owner that this copy now holds file data; ValidData marks the data as
    // usable.
    loading = true;
    fillControls();
    return true;
}

bool TCrvdia::saveCurveFile(const std::string& file) {
    // The file name is stored before writing, even when the write fails. savetoFile returns true
    // on failure, hence the negation. The refill shows the name in EdFile.
    dlgCurve->FileName = file;
    const bool failed = dlgCurve->savetoFile(file);
    fillControls();
    return !failed;
}

// ---- TFormAddCurve -------------------------------------------------------------------------

TFormAddCurve::TFormAddCurve(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Add Curves");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    LaCurve1 = new QLabel(this);
    LaCurve2 = new QLabel(this);
    row->addWidget(LaCurve1);
    row->addWidget(new QLabel("is added to ", this));
    row->addWidget(LaCurve2);
    top->addLayout(row);
    top->addWidget(new QLabel("Proceed ?", this));
    auto* buttons = new QHBoxLayout;
    ButYes = button("Yes", this);
    ButNo = button("No", this);
    // No is the default button, so pressing Return declines the addition; the dialog closes with
    // kYes or kNo.
    ButNo->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ButYes);
    buttons->addWidget(ButNo);
    top->addLayout(buttons);
    connect(ButYes, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(ButNo, &QPushButton::clicked, this, [this] { done(kNo); });
}

// Each curve's name is shown in that curve's colour by tinting the label's text through its
// palette.
void TFormAddCurve::fillControls() {
    LaCurve1->setText(qs(dTexCurve1));
    LaCurve2->setText(qs(dTexCurve2));
    for (auto [l, c] : {std::pair{LaCurve1, dColCurve1}, std::pair{LaCurve2, dColCurve2}}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, toQColor(c));
        l->setPalette(p);
    }
}

void TFormAddCurve::showEvent(QShowEvent* e) {
    fillControls();
    QDialog::showEvent(e);
}

} // namespace tonalyx
