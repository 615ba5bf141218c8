/*
 * Edits and checks a wave-synthesis formula and its variables, held in the dWaF record of
 * fixed-size UTF-16 buffers. Showing the dialog runs loadFromWaf, which fills the formula editor
 * and the name/value grid from dWaF and clears its New and Valid flags. check() rebuilds the
 * variable lists from the grid, validates them, and times one pass of evaluations at rate sfi.
 * Only when every step succeeds does check() write the lists back and set Valid and New. The OK,
 * Check and Apply buttons all go through check(); Check and Apply end the dialog with code 4.
 */
#include "display/wave_synthesis.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <string>

#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace tonalyx {

namespace {

// fromBuffer gives a view into the record's buffer, which QString::fromUtf16 copies with no
// re-encoding, since both sides are UTF-16.
QString fromWafText(const char16_t* text, size_t capacity) {
    const std::u16string_view v = fromBuffer(text, capacity);
    return QString::fromUtf16(v.data(), static_cast<qsizetype>(v.size()));
}

// Copies the QString's UTF-16 units one for one; size() counts units, so surrogate pairs come
// through whole.
std::u16string toU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<size_t>(s.size()));
}

// A cell that has never been written has no item and reads as empty text.
QString cellText(QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// The item is created on first write, and setItem hands it to the grid.
void setCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

// Only spaces are removed; other whitespace stays in the text.
QString withoutBlanks(QString s) {
    s.remove(QLatin1Char(' '));
    return s;
}

} // namespace

TFWaveSynthesis::TFWaveSynthesis(QWidget* parent) : QDialog(parent) {
    setObjectName("TFWaveSynthesis");
    setWindowTitle("Wave Synthesis");
    auto* layout = new QVBoxLayout(this);

    LaFormula = new QLabel("Function", this);
    EdFormula = new QLineEdit(this);
    // The record holds this many UTF-16 units: longer text would be cut without notice.
    EdFormula->setMaxLength(static_cast<int>(kFormulaCapacity) - 1);
    layout->addWidget(LaFormula);
    layout->addWidget(EdFormula);

    StringGrid1 = new QTableWidget(kRows, 3, this);
    StringGrid1->setHorizontalHeaderLabels({"Variable", "Value", "internal Value"});
    StringGrid1->setColumnHidden(2, true);
    StringGrid1->setColumnWidth(0, 86);
    StringGrid1->setColumnWidth(1, 86);
    StringGrid1->horizontalHeader()->setFixedHeight(20);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setFixedSize(2 * 86 + 2 * StringGrid1->frameWidth(),
                              20 * (kRows + 1) + 2 * StringGrid1->frameWidth());

    auto* results = new QVBoxLayout;
    Label1 = new QLabel("Check Results", this);
    LaResult = new QLabel("Calc Result:", this);
    LaTime = new QLabel("Calc Time:", this);
    results->addWidget(Label1);
    results->addWidget(LaResult);
    results->addWidget(LaTime);
    results->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(StringGrid1);
    middle->addLayout(results, 1);
    layout->addLayout(middle);

    auto* buttons = new QHBoxLayout;
    BitBtnOK = new QPushButton("OK", this);
    BitBtnCancel = new QPushButton("Cancel", this);
    BitBtnCheck = new QPushButton("&Check ", this);
    BitBtnHelp = new QPushButton("&Help", this);
    BitBtRetry = new QPushButton("&Apply", this);
    BitBtRetry->setVisible(false);
    for (QPushButton* b : {BitBtnOK, BitBtnCancel, BitBtnCheck, BitBtnHelp, BitBtRetry})
        buttons->addWidget(b);
    BitBtnOK->setDefault(true);
    layout->addLayout(buttons);

    // Each edit is copied into dWaF.functionStr at once, so the record follows the editor even
    // before any check.
    connect(EdFormula, &QLineEdit::textChanged, this, [this](const QString& text) {
        copyToBuffer(dWaF.functionStr, kFormulaCapacity, toU16(text));
    });
    // OK closes the dialog only when check() returns 1; any error keeps it open.
    connect(BitBtnOK, &QPushButton::clicked, this, [this] {
        if (check() == 1) accept();
    });
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The check ends the dialog with "retry" (4): the owner takes dWaF and shows it again.
    connect(BitBtnCheck, &QPushButton::clicked, this, [this] {
        check();
        done(4);
    });
    connect(BitBtRetry, &QPushButton::clicked, this, [this] {
        if (check() == 1) done(4);
    });
    connect(BitBtnHelp, &QPushButton::clicked, this, [this] { emit helpRequested(kHelpContext); });
}

void TFWaveSynthesis::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    loadFromWaf();
}

void TFWaveSynthesis::loadFromWaf() {
    if (outputRate) sfi = outputRate();
    const QString formula = fromWafText(dWaF.functionStr, kFormulaCapacity);
    {
        // The blocker keeps the textChanged handler from copying the loaded text back into the
        // record.
        const QSignalBlocker block(EdFormula);
        EdFormula->setText(formula);
    }
    StringGrid1->setHorizontalHeaderLabels({"Variable", "Value", "internal Value"});
    CalcExpress.parseValueString(utf16ToUtf8(fromBuffer(dWaF.VvalueStr, kVariableTextCapacity)));
    CalcExpress.parseVariString(utf16ToUtf8(fromBuffer(dWaF.VnameStr, kVariableTextCapacity)));
    // Rows past the end of the lists get empty cells, which clears anything left from an earlier
    // record.
    for (int r = 0; r < kRows; ++r) {
        const bool hasName = r < CalcExpress.FVariables.count();
        const bool hasValue = r < CalcExpress.FValues.count();
        const std::string_view name = hasName ? CalcExpress.FVariables[r] : std::string_view();
        const std::string_view value = hasValue ? CalcExpress.FValues[r] : std::string_view();
        setCell(StringGrid1, r, 0,
                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        setCell(StringGrid1, r, 1,
                QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    // A record that has just been loaded is neither new nor valid until a check passes.
    dWaF.New = false;
    dWaF.Valid = false;
}

// Returns check()'s result, 1 or 0, as a double.
double TFWaveSynthesis::CheckWaf(const TrecWaf& WaF) {
    dWaF = WaF;
    loadFromWaf();
    return check();
}

int TFWaveSynthesis::check() {
    dWaF.New = false;
    dWaF.Valid = false;
    CalcExpress.FVariables.clear();
    CalcExpress.FValues.clear();
    QString names, values; // written back, each entry followed by ";"
    for (int r = 0; r < kRows; ++r) {
        const QString name = withoutBlanks(cellText(StringGrid1, r, 0));
        if (!name.isEmpty()) {
            // Upper case, so a name typed as "freq" is a frequency too.
            const QString upper = name.toUpper();
            CalcExpress.FVariables.add(upper.toStdString());
            names += upper + ";";
        }
        const QString value = withoutBlanks(cellText(StringGrid1, r, 1));
        // A value is kept only if it parses as a real once commas become points; the stored text
        // keeps its comma. A rejected value is dropped, so names A and B with values "1,5" and "x"
        // leave one value against two names, and the count test below fails.
        if (!value.isEmpty() && parseReal(QString(value).replace(',', '.').toStdString())) {
            CalcExpress.FValues.add(value.toStdString());
            values += value + ";";
        }
    }
    // Checked first: an entry the lists cannot hold would otherwise show up as a count mismatch.
    if (static_cast<size_t>(names.size()) >= kVariableTextCapacity ||
        static_cast<size_t>(values.size()) >= kVariableTextCapacity) {
        notifier().error("Too many characters in the variables");
        return 0;
    }
    if (CalcExpress.FVariables.count() != CalcExpress.FValues.count()) {
        notifier().error("Variable count must be equal thenvalue count");
        return 0;
    }
    // The trimmed text is used only to test for emptiness; prepareFreqArgs receives the untrimmed
    // text.
    const std::string formula = EdFormula->text().trimmed().toStdString();
    if (formula.empty()) {
        notifier().error("No Function formula");
        return 1;
    }
    if (CalcExpress.FValues.count() == 0) {
        notifier().error("No Variable found");
        return 0;
    }
    // Zeroed here; prepareFreqArgs fills these slots from the formula and sfi.
    double args[kCalcMaxArgs] = {};
    if (CalcExpress.prepareFreqArgs(args, EdFormula->text().toStdString(), sfi) != 1) {
        std::string text = "Error in formula";
        if (CalcExpress.Err) {
            const std::string_view why = CalcExpress.errorText();
            // An error with no text of its own is reported as an unexpected token.
            text += "\n" + std::string(why.empty() ? "unexpected token" : why) + " at position " +
                    std::to_string(CalcExpress.errorPos());
        }
        notifier().error(text);
        return 0;
    }
    // One second of output and one sample.
    double last = 0.0;
    const auto start = std::chrono::steady_clock::now();
    // The loop runs sfi + 1 times; at sfi = 44100 that is 44101 evaluations. doFreqInc advances
    // args after each one, and only the last result is shown.
    for (int k = 0; k <= sfi; ++k) {
        last = CalcExpress.calc(args);
        CalcExpress.doFreqInc(args);
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    LaResult->setText(QString::fromStdString(formatReal("Calc Result: %1.4f", last)));
    // The total time is divided by 2·sfi; 88200 µs at sfi = 44100 is shown as 1.000000µs.
    LaTime->setText(QString::fromStdString("Calc Time  : " + formatFixed(us / (2.0 * sfi), 6)) +
                    QString::fromUtf8("µs"));
    // The lists are written back only after every check has passed, each entry followed by ";",
    // which is the form loadFromWaf parses.
    copyToBuffer(dWaF.VnameStr, kVariableTextCapacity, toU16(names));
    copyToBuffer(dWaF.VvalueStr, kVariableTextCapacity, toU16(values));
    // This is the only path that sets Valid and New, so the owner can take them as proof of a
    // passed check.
    dWaF.Valid = true;
    dWaF.New = true;
    return 1;
}

} // namespace tonalyx
