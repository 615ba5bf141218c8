// What Quarvel does before its main window exists: it shows notices in message boxes, finds its
// data folder and locks it against a second instance.
//
// Two instances on one folder would each save their settings at close, the later one silently
// undoing the other's, and the sound library's Varnel.ini is written by each on its own. Opening
// the second read-only would still leave the library writing, so a second instance is refused
// with a message naming the process that holds the folder. A lock left behind by a process that
// no longer runs (killed, crashed) is taken over.
#pragma once

#include "display/gui_notifier.h"

#include <QLockFile>

#include <filesystem>
#include <memory>
#include <string>

namespace tonalyx {

class ProgramStart {
  public:
    // Installs the message-box notifier; the destructor puts the previous one back.
    explicit ProgramStart(std::string folderName);
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // Finds the data folder and locks it. False, after telling the user which process holds
    // it, when another instance runs on the same folder.
    bool begin();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path settingsFile() const { return folder_ / (folderName_ + ".ini"); }
    // The lock file beside the settings file.
    std::filesystem::path lockFile() const { return folder_ / (folderName_ + ".lock"); }

  private:
    std::string folderName_;
    GuiNotifier notifier_;
    Notifier* previous_ = nullptr;
    std::filesystem::path folder_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace tonalyx
