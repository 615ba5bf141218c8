// SDSoundDlg through the loaded library inside this process's QApplication: which dialog a kind
// shows, what OK applies, and the format grid over a bench that accepts few formats.
#include "tests/support/gui.h"
#include "varnel_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

using namespace varneltest;
using tonalyx::test::guiApp;
using tonalyx::test::saveScreen;

namespace {

Varnel& V() {
    return Varnel::get();
}

// Runs `act` on the modal dialog once it is up (or gives up after a few seconds). The polling
// timer belongs to the application and stops itself.
void whenModal(std::function<void(QDialog&)> act) {
    auto* timer = new QTimer(&guiApp());
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, tries] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d && d->isVisible()) {
            timer->stop();
            act(*d);
        } else if (++*tries > 300) {
            timer->stop();
        }
    });
    timer->start();
}

class SoundDlg : public ::testing::Test {
  protected:
    void SetUp() override {
        guiApp();
        ASSERT_NE(V().handle, nullptr) << dlerror();
        writeBench("");
        std::filesystem::remove(settingsFile());
    }
    void TearDown() override { V().SDDeInitSound(1); }
};

} // namespace

TEST_F(SoundDlg, NeedsEnginesAndAKnownKind) {
    EXPECT_EQ(V().SDSoundDlg(0), 0); // no engines yet
    ASSERT_EQ(V().init(), 0);
    // A dialog shown by mistake would be closed by this guard and noted; the guard dies with
    // the test, so it cannot touch a later test's dialog.
    bool shown = false;
    QTimer guard;
    guard.setInterval(50);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            d->reject();
        }
    });
    guard.start();
    EXPECT_EQ(V().SDSoundDlg(7), 0);
    EXPECT_EQ(V().SDSoundDlg(4), 0);
    EXPECT_EQ(V().SDSoundDlg(0xFFFFFFFFu), 0);
    QApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST_F(SoundDlg, DeviceChoiceForOutputAlsoSetsTheInput) {
    ASSERT_EQ(V().init(), 0);
    QString title;
    whenModal([&](QDialog& d) {
        title = d.windowTitle();
        auto* list = d.findChild<QListWidget*>("ListBox1");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 2);
        list->setCurrentRow(1);
        emit list->itemClicked(list->item(1));
        d.findChild<QPushButton*>("BitBtn1")->click();
    });
    EXPECT_EQ(V().SDSoundDlg(12), 1);
    EXPECT_EQ(title, "Select output device");
    EXPECT_EQ(V().SDgetwaveFormatOut().dDevNum, 1);
    EXPECT_EQ(V().SDgetwaveFormatIn().dDevNum, 1);
    EXPECT_EQ(narrow(V().SDgetwaveFormatIn().sDevName), "Virtual Bench 2");

    // Cancel applies nothing.
    whenModal([](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("ListBox1");
        list->setCurrentRow(0);
        emit list->itemClicked(list->item(0));
        d.findChild<QPushButton*>("BitBtn2")->click();
    });
    EXPECT_EQ(V().SDSoundDlg(0), 0);
    EXPECT_EQ(V().SDgetwaveFormatIn().dDevNum, 1);
}

TEST_F(SoundDlg, FormatGridOverARestrictedBench) {
    // Only 44100 and 48000 Hz at 16 bits.
    writeBench("[Bench]\nRefusedRates=8000,11025,22050,32000,96000,192000,55200\n"
               "RefusedBits=8,24,32\n");
    ASSERT_EQ(V().init(), 0);
    std::set<std::string> enabled;
    QString title;
    whenModal([&](QDialog& d) {
        title = d.windowTitle();
        for (QRadioButton* b : d.findChildren<QRadioButton*>())
            if (b->isEnabled()) enabled.insert(b->objectName().toStdString());
        saveScreen(d, "varnel_sounddlg_format_bench.png");
        // Choose 48000 Hz and a shorter buffer.
        d.findChild<QRadioButton*>("b4816")->click();
        d.findChild<QPushButton*>("BTok")->click();
    });
    EXPECT_EQ(V().SDSoundDlg(1), 1);
    EXPECT_EQ(enabled, (std::set<std::string>{"b4416", "b4816"}));
    EXPECT_EQ(title, "Wave input options for Virtual Bench 1");
    EXPECT_EQ(V().SDgetwaveFormatIn().Wf.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(V().SDgetwaveFormatOut().Wf.Format.nSamplesPerSec, 44100u);

    // Kind 11 applies the input choice to the output without the input-only options.
    whenModal([](QDialog& d) {
        d.findChild<QWidget*>("CBmono")->setProperty("checked", false);
        qobject_cast<QAbstractButton*>(d.findChild<QWidget*>("CBmono"))->click();
        d.findChild<QPushButton*>("BTok")->click();
    });
    EXPECT_EQ(V().SDSoundDlg(11), 1);
    EXPECT_TRUE(V().SDgetwaveFormatIn().mono);
    EXPECT_FALSE(V().SDgetwaveFormatOut().mono);
    EXPECT_EQ(V().SDgetwaveFormatOut().Wf.Format.nSamplesPerSec, 48000u);
}

namespace {
std::atomic<int> outRunCalls{0};
void onOutRun(void*, void*) {
    outRunCalls.fetch_add(1);
}
} // namespace

TEST_F(SoundDlg, OutputNotificationsComeBackAfterTheDialog) {
    ASSERT_EQ(V().init(), 0);
    V().SDSetCallBack(2, reinterpret_cast<void*>(&onOutRun));
    whenModal([](QDialog& d) { d.reject(); });
    EXPECT_EQ(V().SDSoundDlg(3), 0);
    EXPECT_EQ(V().SDSetCallBack(102, nullptr), reinterpret_cast<intptr_t>(&onOutRun));
    // The engine has its run notification back: a start fires it.
    outRunCalls = 0;
    EXPECT_EQ(V().SDStartSoundOut(1), 2);
    EXPECT_TRUE(waitFor([] { return outRunCalls.load() > 0; }, std::chrono::seconds(5)));
    V().SDStartSoundOut(0);
}
