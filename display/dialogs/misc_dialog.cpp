/*
 * Settings dialog for the text separator, text-export precision, digits and line count, the FFT
 * frame interval, automatic file naming and the language. The caller fills the public fields and
 * calls activate() to put them into the controls. OK runs takeFields() to copy the controls back
 * into the fields before the dialog closes, so the caller reads the fields after an accepted
 * exec(). Cancel closes without touching the fields.
 */
#include "display/dialogs/misc_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace tonalyx {

TmiscDLg::TmiscDLg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MiscDialog"));
    setModal(true);
    // Each addRow with a caption string creates a QLabel that setLang later finds again through
    // labelForField, so every labelled control must be added through the form.
    auto* form = new QFormLayout(this);
    EdSep = new QLineEdit(this);
    EdSep->setMaxLength(4);
    SEprec = new QSpinBox(this);
    SEprec->setRange(1, 20);
    SEdigits = new QSpinBox(this);
    SEdigits->setRange(0, 20);
    SElines = new QSpinBox(this);
    SElines->setRange(4, 8200);
    CBoriSize = new QCheckBox(this);
    // While "line count like measured points" is checked, the fixed line count has no meaning, so
    // its spin box is greyed out.
    connect(CBoriSize, &QCheckBox::toggled, SElines, &QWidget::setDisabled);
    SEframe = new QDoubleSpinBox(this);
    SEframe->setRange(21, 60000);
    SEframe->setDecimals(0);
    CBautoNamed = new QCheckBox(this);
    CBlanguage = new QComboBox(this);
    CBlanguage->addItem(QStringLiteral("English"), 69);
    CBlanguage->addItem(QStringLiteral("Deutsch"), 68);
    form->addRow(QStringLiteral("Text separator"), EdSep);
    form->addRow(QStringLiteral("Precision"), SEprec);
    form->addRow(QStringLiteral("Digits"), SEdigits);
    form->addRow(QStringLiteral("Lines"), SElines);
    form->addRow(QString(), CBoriSize);
    form->addRow(QStringLiteral("Frame resolution / ms"), SEframe);
    form->addRow(QString(), CBautoNamed);
    form->addRow(QStringLiteral("Language"), CBlanguage);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    form->addRow(buttons);
    // The dialog is accepted only when takeFields() returns true. The fields are therefore updated
    // before exec() returns Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (takeFields()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { emit helpRequested(kHelpTopic); });
    setLang(69);
}

// An empty field falls back to ";". A backslash escape is read only from the first two characters,
// and otherwise only the first character is kept. For example, "\t" gives a tab, "\\" gives one
// backslash, "\x" gives "\" and "abc" gives "a".
std::string TmiscDLg::decodeSeparator(const std::string& typed) {
    if (typed.empty()) return ";";
    if (typed.size() >= 2 && typed[0] == '\\') {
        if (typed[1] == 't') return "\t";
        if (typed[1] == '\\') return "\\";
    }
    return typed.substr(0, 1);
}

// This is the inverse of decodeSeparator for the two escaped characters: a tab shows as "\t" and a
// backslash as "\\". Any other separator is shown as stored.
std::string TmiscDLg::encodeSeparator(const std::string& sep) {
    if (sep == "\t") return "\\t";
    if (sep == "\\") return "\\\\";
    return sep;
}

// Any code other than 68 gives the English captions. The separator tooltip is the same in both
// languages.
void TmiscDLg::setLang(int code) {
    const bool de = code == 68;
    setWindowTitle(de ? QStringLiteral("Verschiedenes") : QStringLiteral("miscellaneous"));
    auto* form = static_cast<QFormLayout*>(layout());
    const auto label = [form](QWidget* field, const QString& text) {
        if (auto* l = qobject_cast<QLabel*>(form->labelForField(field))) l->setText(text);
    };
    label(EdSep, de ? QStringLiteral("Texttrennzeichen") : QStringLiteral("Text separator"));
    label(SEprec, de ? QStringLiteral("Genauigkeit") : QStringLiteral("Precision"));
    label(SEdigits, de ? QStringLiteral("Nachkommastellen") : QStringLiteral("Digits"));
    label(SElines, de ? QStringLiteral("Zeilen") : QStringLiteral("Lines"));
    label(SEframe, de ? QStringLiteral("Bildrate / ms") : QStringLiteral("Frame resolution / ms"));
    label(CBlanguage, de ? QStringLiteral("Sprache") : QStringLiteral("Language"));
    EdSep->setToolTip(QStringLiteral("Use \\t for Tab and \\\\ for \\"));
    CBoriSize->setText(de ? QStringLiteral("Zeilenzahl wie Messpunkte")
                          : QStringLiteral("Line count like measured points"));
    SEframe->setToolTip(de ? QStringLiteral("Bildrate f\u00fcr 2D-FFT und 3D-FFT")
                           : QStringLiteral("Frame resolution for 2D FFT and 3D FFT"));
    CBautoNamed->setText(de ? QStringLiteral("Text- und Bilddateien automatisch benennen")
                            : QStringLiteral("Auto named  txt and pic files"));
    CBautoNamed->setToolTip(
        de ? QStringLiteral("Text- und Bilddateien mit automatischem Namen speichern, siehe Hilfe")
           : QStringLiteral("Save txt and pics files with a automatic name, see help"));
}

void TmiscDLg::activate() {
    EdSep->setText(QString::fromStdString(encodeSeparator(textSep)));
    SEprec->setValue(FPrec);
    SEdigits->setValue(FDigits);
    SElines->setValue(FTlines);
    CBoriSize->setChecked(OriSizeLines);
    // toggled fires only when the check state actually changes, so the spin box's enabled state is
    // set here directly as well.
    SElines->setDisabled(OriSizeLines);
    SEframe->setValue(frameInterval_ms);
    CBautoNamed->setChecked(autoNamed);
    // The index follows the order of the items added in the constructor: English first and Deutsch
    // second. Any language other than 68 selects English.
    CBlanguage->setCurrentIndex(language == 68 ? 1 : 0);
}

bool TmiscDLg::takeFields() {
    // Returns true in every case. An empty separator field becomes ";" through decodeSeparator,
    // and the language is taken from the item data (69 or 68), not from the index.
    textSep = decodeSeparator(EdSep->text().toStdString());
    FPrec = SEprec->value();
    FDigits = SEdigits->value();
    FTlines = SElines->value();
    OriSizeLines = CBoriSize->isChecked();
    frameInterval_ms = SEframe->value();
    autoNamed = CBautoNamed->isChecked();
    language = CBlanguage->currentData().toInt();
    return true;
}

} // namespace tonalyx
