// The choice of the sound library: a list of the usable libraries found beside the program.
#pragma once

#include "binding/sound_binding.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;
class QPushButton;

namespace tonalyx {

class TSelSoundDLL : public QDialog {
    Q_OBJECT
  public:
    explicit TSelSoundDLL(QWidget* parent = nullptr);

    QStringList dStringl;  // entries to show
    QString dPreSoundName; // selects the first entry containing it (any case)
    int dInd = 0;          // chosen index

    QListWidget* ListBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Cancel
    QPushButton* BitBtn3 = nullptr; // Help

  signals:
    void helpRequested(int context);

  protected:
    void showEvent(QShowEvent* event) override;
};

// Shows TSelSoundDLL for the binding's library choice. `help` receives the dialog's help
// context; without one, Help says that no help is installed.
class QtSoundLibraryChooser final : public SoundLibraryChooser {
  public:
    explicit QtSoundLibraryChooser(QWidget* parent = nullptr,
                                   std::function<void(int context)> help = {})
        : parent_(parent), help_(std::move(help)) {}
    int choose(const std::vector<std::string>& entries, const std::string& preselect) override;

  private:
    QWidget* parent_;
    std::function<void(int)> help_;
};

} // namespace tonalyx
