/*
 * Two Qt dialogs that edit the Twfs record dTheSound in place. TSCdia2 lists the devices of the
 * direction given by winput and stores the chosen index and listed name. TIOdialog3 edits rate,
 * width, format type, latency and channel options. Both reach the devices only through
 * DeviceAccess, and activate() fills their widgets from dTheSound and winput. Clicks write to
 * dTheSound at once, before OK or Cancel is pressed.
 */
#include "soundservice/varnel/varnel_dialogs.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "soundservice/varnel/varnel_core.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

namespace tonalyx::varnel {

namespace {
QString toQ(std::u16string_view s) {
    // The explicit length means the view need not be terminated.
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

void askHelp(void* helpApp, int32_t topic) {
    // A null helpApp means no help is offered.
    if (helpApp) reinterpret_cast<HelpProc>(helpApp)(topic);
}

// Row and column names are concatenated into the radio buttons' object names, so the 44100 Hz,
// 16-bit button is "b4416".
constexpr const char* kRowNames[TIOdialog3::kRows] = {"b8",  "b11", "b22",  "b32", "b44",
                                                      "b48", "b96", "b192", "bu"};
constexpr const char* kColNames[TIOdialog3::kCols] = {"8", "16", "24"};
constexpr const char* kRowLabels[TIOdialog3::kRows] = {"8000 Hz",  "11025 Hz",  "22050 Hz",
                                                       "32000 Hz", "44100 Hz",  "48000 Hz",
                                                       "96000 Hz", "192.0 kHz", "User"};
} // namespace

// ---------------------------------------------------------------------------------------------
// Device choice

TSCdia2::TSCdia2(DeviceAccess& devices, QWidget* parent) : QDialog(parent), devices_(devices) {
    setObjectName("TSCdia2");
    auto* layout = new QVBoxLayout(this);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setMinimumSize(340, 160);
    layout->addWidget(ListBox1);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn3 = new QPushButton(this);
    BitBtn3->setObjectName("BitBtn3");
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    buttons->addWidget(BitBtn3);
    layout->addLayout(buttons);

    // A single click takes the entry at once. A double click takes it and accepts.
    connect(ListBox1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { takeEntry(ListBox1->row(item)); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        takeEntry(ListBox1->row(item));
        done(QDialog::Accepted);
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // Without a selection OK keeps the record as it is.
        if (ListBox1->currentRow() >= 0 && ListBox1->currentItem() &&
            ListBox1->currentItem()->isSelected())
            takeEntry(ListBox1->currentRow());
        done(QDialog::Accepted);
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { askHelp(dHelpApp, 114); });
    // Runs after the buttons exist because it sets their texts.
    setLang('E');
}

void TSCdia2::setLang(int la) {
    // Only 'D' and 'E' are recognised. Any other letter leaves texts and title unchanged.
    if (la == 'D') {
        capIstr = "Auswahl Input-Soundkarte";
        capOstr = "Auswahl Output-Soundkarte";
        MB1str = "Nur die ersten ";
        MB2str = " Sounddevices werden unterstützt";
        BitBtn2->setText("Abbrechen");
        BitBtn3->setText("Hilfe");
    } else if (la == 'E') {
        capIstr = "Select input device";
        capOstr = "Select output device";
        MB1str = "Support for only ";
        MB2str = " sounddevices";
        BitBtn2->setText("Cancel");
        BitBtn3->setText("Help");
    } else {
        return;
    }
    setWindowTitle(winput ? capIstr : capOstr);
}

void TSCdia2::activate() {
    ListBox1->clear();
    setWindowTitle(winput ? capIstr : capOstr);
    // The list is rebuilt on each activation, so it follows the current device count.
    const int32_t n = devices_.count(winput);
    for (int32_t i = 0; i < n; ++i)
        ListBox1->addItem(toQ(devices_.name(winput, i)));
    if (dTheSound.dDevNum >= 0 && dTheSound.dDevNum < n && dTheSound.dDevNum < ListBox1->count()) {
        ListBox1->setCurrentRow(dTheSound.dDevNum);
    } else {
        ListBox1->setCurrentRow(-1);
        ListBox1->clearSelection();
    }
}

void TSCdia2::takeEntry(int row) {
    // The stored name is the list item's text, that is, the listed name.
    if (row < 0 || row >= ListBox1->count()) return;
    dTheSound.dDevNum = row;
    setDeviceName(dTheSound, ListBox1->item(row)->text().toStdU16String());
}

// ---------------------------------------------------------------------------------------------
// Format choice

TIOdialog3::TIOdialog3(DeviceAccess& devices, QWidget* parent)
    : QDialog(parent), devices_(devices) {
    setObjectName("TIOdialog3");
    auto* top = new QHBoxLayout(this);

    auto* gridBox = new QGroupBox("Sample rate", this);
    auto* grid = new QGridLayout(gridBox);
    auto* bitsHeader = new QLabel("Bits/Sample", gridBox);
    // The header spans the kCols radio columns, starting at column 1.
    grid->addWidget(bitsHeader, 0, 1, 1, kCols, Qt::AlignHCenter);
    for (int c = 0; c < kCols; ++c)
        grid->addWidget(new QLabel(c == 2 ? "24/32" : kColNames[c], gridBox), 1, c + 1,
                        Qt::AlignHCenter);
    group = new QButtonGroup(this);
    group->setExclusive(true);
    // Button ids are r × kCols + c. For example, the user row (8) in column 2 gets id 26.
    for (int r = 0; r < kRows; ++r) {
        // The user row gets no label here. Its label, edit and unit are added at grid row kRows +
        // 1 further down.
        if (r < kRows - 1) {
            grid->addWidget(new QLabel(kRowLabels[r], gridBox), r + 2, 0);
        }
        for (int c = 0; c < kCols; ++c) {
            auto* b = new QRadioButton(gridBox);
            b->setObjectName(QString(kRowNames[r]) + kColNames[c]);
            grid->addWidget(b, r + 2, c + 1, Qt::AlignHCenter);
            group->addButton(b, r * kCols + c);
            radio[r][c] = b;
            connect(b, &QRadioButton::clicked, this, [this, r, c] { radioClicked(r, c); });
        }
    }
    // The user row: label, edit and unit.
    auto* userBox = new QHBoxLayout;
    userBox->addWidget(new QLabel("User", gridBox));
    EuserSF = new QLineEdit(gridBox);
    EuserSF->setObjectName("EuserSF");
    EuserSF->setStyleSheet("QLineEdit { background-color: yellow; }");
    EuserSF->setMaximumWidth(80);
    userBox->addWidget(EuserSF);
    userBox->addWidget(new QLabel("Hz", gridBox));
    // kRows + 1 equals r + 2 for the last r, so the label, edit and unit sit in column 0 beside
    // the user row's buttons.
    grid->addLayout(userBox, kRows + 1, 0);
    top->addWidget(gridBox);

    auto* right = new QVBoxLayout;
    auto* latRow = new QHBoxLayout;
    latRow->addWidget(new QLabel("Latency (ms)", this));
    SELatency = new QSpinBox(this);
    SELatency->setObjectName("SELatency");
    // 1 .. 2000 matches kMaxLatency and the check in the valueChanged handler.
    SELatency->setRange(1, 2000);
    latRow->addWidget(SELatency);
    right->addLayout(latRow);
    auto* bufRow = new QHBoxLayout;
    bufRow->addWidget(new QLabel("Buffersize (Bytes)", this));
    Lverzeit = new QLabel(this);
    Lverzeit->setObjectName("Lverzeit");
    bufRow->addWidget(Lverzeit);
    right->addLayout(bufRow);

    auto makeBox = [this, right](QCheckBox*& box, const char* name, const char* text) {
        box = new QCheckBox(text, this);
        box->setObjectName(name);
        right->addWidget(box);
    };
    // The historic box chose the extensible wave format; on this platform that is what it does
    // (the format record with its channel mask and sample type), so it says so.
    makeBox(cbWDM, "cbWDM", "extensible format");
    cbWDM->setToolTip("Describe the format with channel mask and valid bits (24-bit and "
                      "multichannel devices)");
    makeBox(CBonL, "CBonL", "On L");
    makeBox(CBonR, "CBonR", "On R");
    makeBox(cbInvPhaseL, "cbInvPhaseL", "inv. Phase L");
    makeBox(cbInvPhaseR, "cbInvPhaseR", "inv. Phase R");
    makeBox(CBchangeCha, "CBchangeCha", "flip channels");
    makeBox(CBmono, "CBmono", "mono");
    right->addStretch();
    auto* buttons = new QHBoxLayout;
    BTok = new QPushButton("OK", this);
    BTok->setObjectName("BTok");
    BTok->setDefault(true);
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn3 = new QPushButton(this);
    BitBtn3->setObjectName("BitBtn3");
    buttons->addWidget(BTok);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    right->addLayout(buttons);
    top->addLayout(right);

    connect(EuserSF, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only on user typing, not on fill()'s setText. A typed 5000 is stored,
        // but userRate() still shows 55200 for it.
        auto v = parseInteger(text.toStdString());
        // Rates a device could be asked for; other numbers leave the value unchanged.
        if (v && *v >= 1 && *v <= 1000000) dTheSound.usersf = static_cast<uint32_t>(*v);
    });
    connect(SELatency, &QSpinBox::valueChanged, this, [this](int v) {
        // Together with the signal blocker in fill(), this guard keeps programmatic value changes
        // from writing the record.
        if (filling_ || v < 1 || v > 2000) return;
        dTheSound.Latency = v;
        showBufferSize();
    });
    connect(cbWDM, &QCheckBox::clicked, this, [this](bool on) {
        // The whole format follows the type so tag, size field and sub-format stay consistent.
        const bool wasExt = dTheSound.Wf.Format.wFormatTag == kWaveFormatExtensible;
        // Keeps rate and width while the type switches. fill() then queries the grid again under
        // the new type.
        const uint16_t bits = wasExt ? dTheSound.Wf.samples : dTheSound.Wf.Format.wBitsPerSample;
        dTheSound.Wf = makeWaveFormat(dTheSound.Wf.Format.nSamplesPerSec, bits, on);
        fill();
    });
    connect(CBonL, &QCheckBox::clicked, this, [this](bool on) { dTheSound.oniL = on; });
    connect(CBonR, &QCheckBox::clicked, this, [this](bool on) { dTheSound.oniR = on; });
    connect(cbInvPhaseL, &QCheckBox::clicked, this, [this](bool on) { dTheSound.cpL = on; });
    connect(cbInvPhaseR, &QCheckBox::clicked, this, [this](bool on) { dTheSound.cpR = on; });
    connect(CBchangeCha, &QCheckBox::clicked, this, [this](bool on) {
        // Flip and mono exclude each other. Checking one clears the other, both in the widget and
        // in the record.
        dTheSound.chch = on;
        if (on) {
            CBmono->setChecked(false);
            dTheSound.mono = false;
        }
    });
    connect(CBmono, &QCheckBox::clicked, this, [this](bool on) {
        dTheSound.mono = on;
        if (on) {
            CBchangeCha->setChecked(false);
            dTheSound.chch = false;
        }
    });
    connect(BTok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(BitBtn3, &QPushButton::clicked, this,
            [this] { askHelp(dHelpApp, winput ? 116 : 115); });
    setLang('E');
}

void TIOdialog3::setLang(int la) {
    if (la == 'D') {
        BitBtn2->setText("Abbrechen");
        BitBtn3->setText("Hilfe");
        CBchangeCha->setText("vertausche Kanäle");
        Sverz = "Verzögerung: ";
    } else if (la == 'E') {
        BitBtn2->setText("Cancel");
        BitBtn3->setText("Help");
        CBchangeCha->setText("flip channels");
        Sverz = "Latency: ";
    }
}

uint32_t TIOdialog3::userRate() const {
    // Rates below 8000 show as 55200, the same default as the userSF settings key.
    return dTheSound.usersf < 8000 ? 55200u : dTheSound.usersf;
}

void TIOdialog3::showBufferSize() {
    Lverzeit->setText(QString::number(deviceBufferBytes(dTheSound)));
}

void TIOdialog3::activate() {
    const std::u16string name = devices_.name(winput, dTheSound.dDevNum);
    setWindowTitle(
        (winput ? QString("Wave input options for ") : QString("Wave output options for ")) +
        toQ(name));
    // setChecked below does not emit clicked, so activating does not rebuild the format.
    SELatency->setRange(1, 2000);
    cbWDM->setChecked(dTheSound.Wf.Format.wFormatTag == kWaveFormatExtensible);
    fill();
}

void TIOdialog3::fill() {
    // Set for the whole refill, so widget updates here do not write back into the record.
    filling_ = true;
    showBufferSize();
    {
        QSignalBlocker block(SELatency);
        SELatency->setValue(dTheSound.Latency);
    }
    CBonL->setVisible(true);
    CBonR->setVisible(true);
    // Phase, flip and mono boxes are shown only for input.
    cbInvPhaseL->setVisible(winput);
    cbInvPhaseR->setVisible(winput);
    CBchangeCha->setVisible(winput);
    CBmono->setVisible(winput);
    cbInvPhaseL->setChecked(dTheSound.cpL);
    cbInvPhaseR->setChecked(dTheSound.cpR);
    CBchangeCha->setChecked(dTheSound.chch);
    CBmono->setChecked(dTheSound.mono);
    CBonR->setChecked(dTheSound.oniR);
    CBonL->setChecked(dTheSound.oniL);

    const uint32_t u = userRate();
    EuserSF->setText(QString::number(u));

    const bool extensible = dTheSound.Wf.Format.wFormatTag == kWaveFormatExtensible;
    // Every button starts disabled. Each fixed rate, plus the user rate, is then queried with each
    // width under the current format type, giving 27 queries. Only the formats the device accepts
    // are enabled.
    for (auto& row : radio)
        for (QRadioButton* b : row)
            b->setEnabled(false);
    for (int r = 0; r < kRows; ++r) {
        const uint32_t rate = r < kRows - 1 ? kRates[static_cast<size_t>(r)] : u;
        for (int c = 0; c < kCols; ++c) {
            const auto format = makeWaveFormat(rate, kWidths[static_cast<size_t>(c)], extensible);
            const bool ok = devices_.query(winput, dTheSound.dDevNum, format) == 0;
            // Yields the thread between successive queries.
            QThread::yieldCurrentThread();
            radio[r][c]->setEnabled(ok);
        }
    }

    // Check the button of the record's rate and width; none when it has no place in the grid.
    const uint16_t width = extensible ? dTheSound.Wf.samples : dTheSound.Wf.Format.wBitsPerSample;
    // 8 bits maps to column 0, 16 to column 1, and 24 or 32 to column 2. Other widths give -1.
    const int col = width == 8 ? 0 : width == 16 ? 1 : (width == 24 || width == 32) ? 2 : -1;
    const uint32_t rate = dTheSound.Wf.Format.nSamplesPerSec;
    int row = -1;
    for (int r = 0; r < kRows - 1; ++r)
        if (kRates[static_cast<size_t>(r)] == rate) row = r;
    // The user row is chosen only when no fixed row matches. A rate of 44100 selects row 4 even if
    // the user rate is also 44100.
    if (row < 0 && rate == u) row = kRows - 1;
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while all buttons are cleared.
    group->setExclusive(false);
    for (auto& rr : radio)
        for (QRadioButton* b : rr)
            b->setChecked(false);
    group->setExclusive(true);
    if (row >= 0 && col >= 0) radio[row][col]->setChecked(true);
    filling_ = false;
}

void TIOdialog3::radioClicked(int row, int col) {
    // The user row takes the rate the edit shows, which is also what the queries used.
    const uint32_t rate = row < kRows - 1 ? kRates[static_cast<size_t>(row)] : userRate();
    // Stores the shown rate, so a user rate that displayed as 55200 is written as 55200.
    if (row == kRows - 1) dTheSound.usersf = rate;
    const bool extensible = dTheSound.Wf.Format.wFormatTag == kWaveFormatExtensible;
    // The format type stays as it was; only rate and width change.
    dTheSound.Wf = makeWaveFormat(rate, kWidths[static_cast<size_t>(col)], extensible);
    showBufferSize();
}

} // namespace tonalyx::varnel
