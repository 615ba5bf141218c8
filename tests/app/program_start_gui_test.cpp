// Quarvel's start-up before the main window: the folder lock against a second instance and the
// notices that must reach the user in a box, not only on standard error.
#include "app/program_start.h"

#include "app/main_form.h"
#include "app/program_sound.h"
#include "measure/fft/fft_measurement.h"
#include "platform/data_folder.h"

#include "platform/ini_store.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tonalyx;

namespace {

// The texts of the message boxes open now; closes them, so that each check sees its own.
std::vector<std::string> takeBoxes() {
    std::vector<std::string> texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        texts.push_back(box->text().toStdString());
        box->close();
    }
    QCoreApplication::processEvents();
    return texts;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

class ProgramStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::guiApp();
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        takeBoxes();
    }
    test::TempFolder config{"program_start"};
};

} // namespace

TEST_F(ProgramStartTest, ASecondInstanceOnTheFolderIsRefusedNamingTheFirstsProcess) {
    auto first = std::make_unique<ProgramStart>("quarvel10");
    ASSERT_TRUE(first->begin());
    EXPECT_TRUE(takeBoxes().empty());
    EXPECT_EQ(first->settingsFile(), config / "quarvel10" / "quarvel10.ini");
    {
        ProgramStart second("quarvel10");
        EXPECT_FALSE(second.begin());
        const auto boxes = takeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(anyContains(boxes, "process " + std::to_string(::getpid())));
        EXPECT_TRUE(anyContains(boxes, (config / "quarvel10").string()));
    }
    // Another program version has its own folder and runs beside it.
    ProgramStart other("quarvel11");
    EXPECT_TRUE(other.begin());
    // Once the first has ended, the folder is free again.
    first.reset();
    ProgramStart third("quarvel10");
    EXPECT_TRUE(third.begin());
    EXPECT_TRUE(takeBoxes().empty());
}

// The program itself: started on a folder another instance holds, it ends at once with a
// message naming that instance's process, before any window or sound.
TEST_F(ProgramStartTest, QuarvelOnAFolderInUseEndsNamingTheOtherProcess) {
    ProgramStart holder(programFolderName("quarvel", buildVersionText()));
    ASSERT_TRUE(holder.begin());
    QProcess quarvel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TONALYX_AUDIO", "bench");
    quarvel.setProcessEnvironment(env);
    quarvel.start(QStringLiteral(TONALYX_BINARY_DIR "/bin/quarvel"), {});
    ASSERT_TRUE(quarvel.waitForStarted(10000));
    const bool ended = quarvel.waitForFinished(60000);
    if (!ended) quarvel.kill();
    ASSERT_TRUE(ended) << "quarvel ran on a folder in use";
    EXPECT_EQ(quarvel.exitCode(), 1);
    const std::string err = quarvel.readAllStandardError().toStdString();
    EXPECT_NE(err.find("process " + std::to_string(::getpid())), std::string::npos) << err;
}

TEST_F(ProgramStartTest, TheLockOfAKilledInstanceIsTakenOver) {
    std::string lockPath;
    {
        ProgramStart probe("quarvel10");
        ASSERT_TRUE(probe.begin());
        lockPath = probe.lockFile().string();
    }

    // A child takes the lock as Quarvel would and is killed holding it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(QString::fromStdString(lockPath));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) ::_exit(3);
        ::kill(::getpid(), SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not take the lock: " << status;
    ASSERT_TRUE(std::filesystem::exists(lockPath)); // left behind

    ProgramStart next("quarvel10");
    EXPECT_TRUE(next.begin());
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(ProgramStartTest, NoticesOfTheStartReachTheUserInABox) {
    ProgramStart start("quarvel10");
    ASSERT_TRUE(start.begin());
    // A settings file that is a folder is refused on reading and never written over.
    std::filesystem::create_directories(start.settingsFile());
    auto ini = IniDocument::open(start.settingsFile());
    EXPECT_TRUE(anyContains(takeBoxes(), "Settings file not used"));
}

// The main window's own notices: a settings file it may not use at start, and one it cannot
// write at close.
TEST_F(ProgramStartTest, TheMainWindowsSettingsNoticesReachTheUserInABox) {
    ProgramStart start("quarvel10");
    ASSERT_TRUE(start.begin());
    std::filesystem::create_directories(start.settingsFile());
    ::setenv("TONALYX_AUDIO", "bench", 1);
    BindingProgramSound sound(mainDataProc());
    MeasurementRegistry registry;
    registerFFTMeasurement(registry);
    TMainForm form(sound, start.settingsFile(), registry);
    ASSERT_TRUE(form.FormCreate());
    EXPECT_TRUE(anyContains(takeBoxes(), "Settings file not used"));
    EXPECT_FALSE(form.mainClose());
    EXPECT_TRUE(
        anyContains(takeBoxes(), "Error writing Ini-File " + start.settingsFile().string()));
}

// Last in this program: the data folder warns about its fallback once per process.
TEST_F(ProgramStartTest, TheDataFolderFallbackReachesTheUserInABox) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    {
        ProgramStart start("quarvel10");
        EXPECT_TRUE(start.begin());
        EXPECT_TRUE(anyContains(takeBoxes(), "program uses"));
    }
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
}

// A logout, Ctrl+C or kill ends the program the normal way: each signal leaves the settings and
// the sound library's own file behind and exits 0.
TEST_F(ProgramStartTest, TerminationSignalsCloseQuarvelWithItsSettingsSaved) {
    const std::filesystem::path folder = config / programFolderName("quarvel", buildVersionText());
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::filesystem::remove_all(folder);
        QProcess quarvel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TONALYX_AUDIO", "bench");
        quarvel.setProcessEnvironment(env);
        quarvel.start(QStringLiteral(TONALYX_BINARY_DIR "/bin/quarvel"), {});
        ASSERT_TRUE(quarvel.waitForStarted(10000));
        // The handler is set before the folder is locked; a signal that comes before the
        // window exists waits for it.
        const auto lock = folder / (programFolderName("quarvel", buildVersionText()) + ".lock");
        ASSERT_TRUE(test::runEventsUntil([&] { return std::filesystem::exists(lock); }, 30000));
        ::kill(static_cast<pid_t>(quarvel.processId()), sig);
        const bool ended = quarvel.waitForFinished(60000);
        if (!ended) quarvel.kill();
        ASSERT_TRUE(ended) << "signal " << sig;
        EXPECT_EQ(quarvel.exitStatus(), QProcess::NormalExit) << "signal " << sig;
        EXPECT_EQ(quarvel.exitCode(), 0) << "signal " << sig;
        const auto ini = folder / (programFolderName("quarvel", buildVersionText()) + ".ini");
        EXPECT_TRUE(std::filesystem::exists(ini)) << "signal " << sig;
        EXPECT_TRUE(std::filesystem::exists(folder / "Varnel.ini")) << "signal " << sig;
        EXPECT_FALSE(
            IniDocument::fromText(test::readAll(ini))->readBool("MAIN", "bFirstStart", true))
            << "signal " << sig;
    }
}
