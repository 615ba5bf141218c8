#include "app/program_start.h"

#include "platform/data_folder.h"

#include <QString>

namespace tonalyx {

ProgramStart::ProgramStart(std::string folderName)
    : folderName_(std::move(folderName)), previous_(setNotifier(&notifier_)) {}

ProgramStart::~ProgramStart() {
    lock_.reset(); // unlocks before the notifier goes
    setNotifier(previous_);
}

bool ProgramStart::begin() {
    folder_ = dataFolder(folderName_, &notifier());
    const std::filesystem::path path = lockFile();
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(path.string()));
    // The default would call a lock older than 30 s stale and take it from a running instance;
    // only a holder that no longer runs makes a lock stale.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return true;

    std::string text;
    qint64 pid = 0;
    QString host, app;
    if (lock_->error() == QLockFile::LockFailedError && lock_->getLockInfo(&pid, &host, &app)) {
        text = "Another Quarvel (process " + std::to_string(pid) +
               (app.isEmpty() ? std::string() : " \"" + app.toStdString() + "\"") +
               (host.isEmpty() ? std::string() : " on " + host.toStdString()) +
               ") uses the settings folder " + folder_.string() +
               ".\nTwo programs on one folder would overwrite each other's settings; this one "
               "ends. Close the other one first.";
    } else {
        const bool permission = lock_->error() == QLockFile::PermissionError;
        text = "The settings folder " + folder_.string() + " cannot be locked (" + path.string() +
               "): " + (permission ? "no permission" : "the lock file is unreadable") +
               ".\nThis Quarvel ends so that no second instance writes the same settings.";
    }
    lock_.reset();
    notifier().error(text, "Quarvel");
    return false;
}

} // namespace tonalyx
