// The device and format dialogs over a scripted device list: what they show, what each control
// does to the working record, both languages. Screenshots go to <build>/screens/.
#include "soundservice/varnel/varnel_dialogs.h"

#include "platform/text.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace tonalyx;
using tonalyx::test::guiApp;
using tonalyx::test::saveScreen;
using namespace tonalyx::varnel;

namespace {

// Devices that accept a given set of (rate, valid bits) pairs, with a query log.
class ScriptedDevices final : public DeviceAccess {
  public:
    // names feeds count and name, accepted lists the (rate, valid bits) pairs that query passes,
    // and asked logs every query made, rejected ones included.
    std::vector<std::u16string> names = {u"Card A", u"Card B", u"Card C"};
    std::set<std::pair<uint32_t, uint16_t>> accepted;
    bool acceptExtensible = true;
    std::vector<std::pair<uint32_t, uint16_t>> asked;

    int32_t count(bool) override { return static_cast<int32_t>(names.size()); }
    std::u16string name(bool, int32_t n) override {
        // An out-of-range index gives the same placeholder name the library uses when there is no
        // card.
        if (n < 0 || n >= count(true)) return kNoSoundCard;
        return names[static_cast<size_t>(n)];
    }
    int32_t query(bool, int32_t device, const TWAVEFORMATEXTENSIBLE& f) override {
        asked.emplace_back(f.Format.nSamplesPerSec, f.samples);
        // Query results use the error texts' codes: 2 for a device number out of range and 32 for
        // a format that isn't supported.
        if (device < 0 || device >= count(true)) return 2;
        // While acceptExtensible is false, every extensible format is refused, even one listed in
        // accepted.
        if (f.Format.wFormatTag == kWaveFormatExtensible && !acceptExtensible) return 32;
        return accepted.count({f.Format.nSamplesPerSec, f.samples}) ? 0 : 32;
    }
};

// Collects the object names of the enabled buttons across all rows of the dialog's radio grid.
std::set<std::string> enabledRadios(TIOdialog3& d) {
    std::set<std::string> out;
    for (auto& row : d.radio)
        for (QRadioButton* b : row)
            if (b->isEnabled()) out.insert(b->objectName().toStdString());
    return out;
}

// Gives the first checked button found, or "" when none is checked.
std::string checkedRadio(TIOdialog3& d) {
    for (auto& row : d.radio)
        for (QRadioButton* b : row)
            if (b->isChecked()) return b->objectName().toStdString();
    return "";
}

class Dialogs : public ::testing::Test {
  protected:
    // guiApp is called before each test, so a QApplication exists before any widget is built.
    void SetUp() override { guiApp(); }
};

} // namespace

TEST_F(Dialogs, FormatGridEnablesOnlyAcceptedFormats) {
    ScriptedDevices dev;
    dev.accepted = {{44100, 16}, {48000, 16}};
    TIOdialog3 d(dev);
    d.winput = true;
    d.dTheSound = defaultTwfs();
    d.activate();
    EXPECT_EQ(enabledRadios(d), (std::set<std::string>{"b4416", "b4816"}));
    // asked holds 27 queries even though only two formats are accepted, because query logs
    // rejected formats too.
    EXPECT_EQ(dev.asked.size(), 27u);
    EXPECT_EQ(checkedRadio(d), "b4416");
    // The delay label shows deviceBufferBytes for the default record, 10592.
    EXPECT_EQ(d.Lverzeit->text(), "10592");
    // The title names Card A, the default device 0.
    EXPECT_EQ(d.windowTitle(), "Wave input options for Card A");
    d.show();
    saveScreen(d, "varnel_format_dialog_en.png");

    // The user row follows the user rate when it is one of the accepted ones.
    d.dTheSound.usersf = 48000;
    // fill rebuilds the grid from the record without activate, so changing usersf alone is enough
    // to enable the user row at 16 bits.
    d.fill();
    EXPECT_EQ(enabledRadios(d), (std::set<std::string>{"b4416", "b4816", "bu16"}));
}

TEST_F(Dialogs, UserRateBelowMinimumShowsTheDefault) {
    ScriptedDevices dev;
    dev.accepted = {{55200, 16}};
    TIOdialog3 d(dev);
    d.winput = true;
    d.dTheSound = defaultTwfs();
    d.dTheSound.usersf = 0;
    d.activate();
    // A user rate of 0 is shown as the default 55200, and that rate is what the device is queried
    // with.
    EXPECT_EQ(d.EuserSF->text(), "55200");
    EXPECT_EQ(enabledRadios(d), (std::set<std::string>{"bu16"}));
    EXPECT_EQ(d.dTheSound.usersf, 0u); // the record keeps its value until the row is chosen
    // Row 8 is the user row, and column 1 gives 16 bits, as the expectations below show.
    d.radio[8][1]->click();
    EXPECT_EQ(d.dTheSound.Wf.Format.nSamplesPerSec, 55200u);
    EXPECT_EQ(d.dTheSound.Wf.Format.wBitsPerSample, 16);

    // Typed rates: whole numbers only.
    auto type = [&](const QString& t) {
        d.EuserSF->setText(t);
        // setText alone does not emit textEdited in Qt, so the signal is raised by hand, as typing
        // would raise it.
        emit d.EuserSF->textEdited(t);
    };
    type("55200x");
    EXPECT_EQ(d.dTheSound.usersf, 55200u);
    type(" 22000 ");
    EXPECT_EQ(d.dTheSound.usersf, 22000u);
    type("-4");
    // A negative number is refused and the previous rate of 22000 is kept.
    EXPECT_EQ(d.dTheSound.usersf, 22000u);
}

TEST_F(Dialogs, ThirtyTwoBitRecordUsesTheWideColumnAndBuilds24Bit) {
    ScriptedDevices dev;
    dev.accepted = {{96000, 24}, {96000, 16}};
    TIOdialog3 d(dev);
    d.winput = false;
    d.dTheSound = defaultTwfs();
    d.dTheSound.Wf = makeWaveFormat(96000, 32, true);
    d.activate();
    EXPECT_TRUE(d.cbWDM->isChecked());
    // A record with 32-bit containers is checked in the 24-bit column, b9624.
    EXPECT_EQ(checkedRadio(d), "b9624");
    // Row 6, column 2 is 96000 Hz at 24 bits; clicking it builds a 24-bit sample inside a 32-bit
    // container, and the format stays extensible.
    d.radio[6][2]->click();
    EXPECT_EQ(d.dTheSound.Wf.samples, 24);
    EXPECT_EQ(d.dTheSound.Wf.Format.wBitsPerSample, 32);
    EXPECT_EQ(d.dTheSound.Wf.Format.wFormatTag, kWaveFormatExtensible);
    EXPECT_EQ(d.windowTitle(), "Wave output options for Card A");

    // Plain format: the grid follows the type, and the format stays consistent.
    dev.acceptExtensible = false;
    dev.accepted = {{44100, 16}};
    // Clearing the extensible box turns the format into plain PCM with cbSize 0, and the grid is
    // queried again against the changed device script.
    d.cbWDM->click();
    EXPECT_EQ(d.dTheSound.Wf.Format.wFormatTag, kWaveFormatPcm);
    EXPECT_EQ(d.dTheSound.Wf.Format.cbSize, 0);
    EXPECT_EQ(d.dTheSound.Wf.samples, 24);
    EXPECT_EQ(enabledRadios(d), (std::set<std::string>{"b4416"}));
}

TEST_F(Dialogs, ChannelOptions) {
    ScriptedDevices dev;
    TIOdialog3 d(dev);
    d.winput = true;
    d.dTheSound = defaultTwfs();
    d.activate();
    d.show();
    EXPECT_TRUE(d.CBmono->isVisible());
    // Swap and mono are mutually exclusive: checking one clears the other in both the record and
    // the check box.
    d.CBchangeCha->click();
    EXPECT_TRUE(d.dTheSound.chch);
    d.CBmono->click();
    EXPECT_TRUE(d.dTheSound.mono);
    EXPECT_FALSE(d.dTheSound.chch);
    EXPECT_FALSE(d.CBchangeCha->isChecked());
    d.CBchangeCha->click();
    EXPECT_FALSE(d.dTheSound.mono);
    EXPECT_FALSE(d.CBmono->isChecked());
    d.CBonL->click();
    EXPECT_FALSE(d.dTheSound.oniL);
    d.cbInvPhaseR->click();
    EXPECT_TRUE(d.dTheSound.cpR);
    d.SELatency->setValue(120);
    EXPECT_EQ(d.dTheSound.Latency, 120);
    // 44100 Hz * 120 ms = 5292 frames * 4 bytes = 21168, plus 8 = 21176.
    EXPECT_EQ(d.Lverzeit->text(), "21176");

    // Output direction: inversion, swap and mono hidden, their values kept.
    d.winput = false;
    d.dTheSound.cpL = true;
    d.dTheSound.mono = true;
    d.activate();
    EXPECT_FALSE(d.cbInvPhaseL->isVisible());
    EXPECT_FALSE(d.CBmono->isVisible());
    EXPECT_FALSE(d.CBchangeCha->isVisible());
    EXPECT_TRUE(d.CBonR->isVisible());
    // Hiding the input-only controls leaves their record values untouched.
    EXPECT_TRUE(d.dTheSound.cpL && d.dTheSound.mono);
}

TEST_F(Dialogs, GermanTexts) {
    ScriptedDevices dev;
    dev.accepted = {{44100, 16}, {48000, 16}, {48000, 24}};
    TIOdialog3 f(dev);
    // 68 and 69 are the character codes of 'D' and 'E', so the number form and the letter form of
    // setLang both work.
    f.setLang(68);
    f.winput = true;
    f.dTheSound = defaultTwfs();
    f.activate();
    EXPECT_EQ(f.CBchangeCha->text(), QString::fromUtf8("vertausche Kanäle"));
    EXPECT_EQ(f.BitBtn2->text(), "Abbrechen");
    EXPECT_EQ(f.Sverz, QString::fromUtf8("Verzögerung: "));
    f.show();
    saveScreen(f, "varnel_format_dialog_de.png");
    // After an unknown letter, the German texts remain in place.
    f.setLang('X'); // unknown letters change nothing
    EXPECT_EQ(f.BitBtn3->text(), "Hilfe");
    f.setLang(69);
    EXPECT_EQ(f.CBchangeCha->text(), "flip channels");

    TSCdia2 s(dev);
    s.setLang('D');
    s.winput = false;
    s.dTheSound = defaultTwfs();
    s.activate();
    EXPECT_EQ(s.windowTitle(), "Auswahl Output-Soundkarte");
    EXPECT_EQ(s.BitBtn2->text(), "Abbrechen");
    s.show();
    saveScreen(s, "varnel_device_dialog_de.png");
}

TEST_F(Dialogs, DeviceListSelection) {
    ScriptedDevices dev;
    TSCdia2 s(dev);
    s.winput = true;
    s.dTheSound = defaultTwfs();
    s.dTheSound.dDevNum = 1;
    s.activate();
    EXPECT_EQ(s.windowTitle(), "Select input device");
    ASSERT_EQ(s.ListBox1->count(), 3);
    // The current row follows dDevNum from the record.
    EXPECT_EQ(s.ListBox1->currentRow(), 1);
    s.show();
    saveScreen(s, "varnel_device_dialog_en.png");

    // A click takes number and name.
    s.ListBox1->setCurrentRow(2);
    // setCurrentRow does not emit itemClicked, so the click is emitted by hand.
    emit s.ListBox1->itemClicked(s.ListBox1->item(2));
    EXPECT_EQ(s.dTheSound.dDevNum, 2);
    EXPECT_EQ(utf16ToUtf8(fromBuffer(s.dTheSound.sDevName, kDeviceNameCapacity)), "Card C");

    // Device 5 of three: nothing selected, OK keeps the record.
    s.dTheSound.dDevNum = 5;
    s.activate();
    // A device number beyond the list selects no row, and OK accepts the dialog without changing
    // the record.
    EXPECT_TRUE(s.ListBox1->selectedItems().isEmpty());
    s.BitBtn1->click();
    EXPECT_EQ(s.result(), QDialog::Accepted);
    EXPECT_EQ(s.dTheSound.dDevNum, 5);
}

namespace {
// Shared by the help tests and starts at 0; helpProc stores the topic it is called with.
int32_t lastHelpTopic = 0;
void helpProc(int32_t topic) {
    lastHelpTopic = topic;
}
} // namespace

TEST_F(Dialogs, HelpTopics) {
    ScriptedDevices dev;
    TSCdia2 s(dev);
    TIOdialog3 f(dev);
    // While dHelpApp is still null, no help function is called.
    s.BitBtn3->click(); // no host help: nothing happens
    EXPECT_EQ(lastHelpTopic, 0);
    // The help hook is a plain function pointer stored as void*.
    s.dHelpApp = reinterpret_cast<void*>(&helpProc);
    f.dHelpApp = reinterpret_cast<void*>(&helpProc);
    s.BitBtn3->click();
    // Topic 114 belongs to the device dialog; the format dialog uses 116 for input and 115 for
    // output, following winput at the time of the click.
    EXPECT_EQ(lastHelpTopic, 114);
    f.winput = true;
    f.BitBtn3->click();
    EXPECT_EQ(lastHelpTopic, 116);
    f.winput = false;
    f.BitBtn3->click();
    EXPECT_EQ(lastHelpTopic, 115);
}
