/*
 * Offers a list of sound libraries and returns the chosen index. The chooser copies the entries
 * and a preselect text into a TSelSoundDLL. It routes the dialog's help signal to its help
 * callback, or to a notice. When shown, the dialog fills the list and marks the first entry
 * containing the preselect text. Signal handlers keep dInd equal to the row the user settles on.
 * Accept returns dInd, and anything else returns -1.
 */
#include "display/sel_sound_dll_dialog.h"

#include "platform/notifier.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tonalyx {

namespace {
// The context number sent with helpRequested when Help is pressed.
constexpr int kHelpContext = 120;
}

TSelSoundDLL::TSelSoundDLL(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select Sound DLL"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setMinimumSize(360, 140);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QStringLiteral("&Help"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListBox1);
    layout->addLayout(buttons);
    // With SetFixedSize the dialog keeps its size hint, so the list's minimum size sets the window
    // size.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { emit helpRequested(kHelpContext); });
    // The current row is the choice however it was reached: a click, the arrow keys, typing.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the list reports row -1; ignoring it keeps the last real choice in dInd.
        if (row >= 0) dInd = row;
    });
    connect(ListBox1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { dInd = ListBox1->row(item); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        dInd = ListBox1->row(item);
        accept();
    });
}

// The list is rebuilt on each show, so changes to dStringl between shows appear. If no entry
// matches, no row is current and dInd keeps its previous value, 0 at first.
void TSelSoundDLL::showEvent(QShowEvent* event) {
    ListBox1->clear();
    ListBox1->addItems(dStringl);
    const QString wanted = dPreSoundName.toUpper();
    for (int i = 0; i < dStringl.size(); ++i) {
        if (dStringl[i].toUpper().contains(wanted)) {
            ListBox1->setCurrentRow(i);
            dInd = i;
            break;
        }
    }
    QDialog::showEvent(event);
}

int QtSoundLibraryChooser::choose(const std::vector<std::string>& entries,
                                  const std::string& preselect) {
    TSelSoundDLL dialog(parent_);
    for (const auto& e : entries)
        dialog.dStringl << QString::fromStdString(e);
    dialog.dPreSoundName = QString::fromStdString(preselect);
    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    QObject::connect(&dialog, &TSelSoundDLL::helpRequested, &dialog, [this](int context) {
        if (help_)
            help_(context);
        else
            notifier().information("No help is installed (topic " + std::to_string(context) + ").");
    });
    // Cancel, closing the window or Escape all give -1.
    if (dialog.exec() != QDialog::Accepted) return -1;
    return dialog.dInd;
}

} // namespace tonalyx
