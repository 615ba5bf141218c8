// TFilterForm: the filter design window over two equaliser chains (left and right). Its rules
// live in FilterFormController; the window shows a side's SideView, forwards every user action,
// and draws the combined response of both chains (magnitude and phase) with the filter under
// the mouse in the list, or else the one shown, highlighted. The response is redrawn with every
// change event the owner receives, so a slider drag redraws once, 150 ms after its last move.
//
// Entry point for an owner: `edit(request)` shows the window modally over the given chains.
#pragma once

#include "display/filter_design/filter_form_controller.h"
#include "display/filter_design/filter_response.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;

namespace tonalyx {

class DiagramWidget;
class TshowBiQuadF;

// Window captions of the two owners.
QString inputFilterCaption(int lang);
QString outputFilterCaption(int lang);

class TFilterForm : public QDialog {
    Q_OBJECT
  public:
    explicit TFilterForm(QWidget* parent = nullptr);
    ~TFilterForm() override;

    // What an owner hands over before the window is shown.
    struct Request {
        double sampleRate = 48000;
        QString caption;
        // Chains edited in place (the owner keeps them alive while the window is open); null
        // edits the window's own chains, into which an owner may copy its chains first.
        tFilterBlock* left = nullptr;
        tFilterBlock* right = nullptr;
        bool link = false;
        bool setLink = false;                          // the output chains leave the link as it is
        uint32_t colorL = 0xFFFFFF, colorR = 0xFFFFFF; // list backgrounds, 0x00BBGGRR
        // Called at every change: the owner puts the chains into effect at once.
        std::function<void()> onChange;
    };
    // Shows the window modally over the request's chains; the dialog's result.
    int edit(const Request& r);
    // The same set-up without showing (tests; the window is then shown by the caller).
    void prepare(const Request& r);

    FilterFormController& controller() { return ctl_; }
    bool linked() const { return ctl_.dLinkFromEQL; }
    void setLang(int code);
    int lang() const { return lang_; }

    // The response the diagram shows (left and right chain, the highlighted filter).
    const FilterResponse& response(int side) const { return response_[static_cast<size_t>(side)]; }
    const FilterResponse& highlightResponse() const { return highlight_; }
    int highlightedSlot() const { return highlightSlot_; }
    int highlightedSide() const { return highlightSide_; }
    DiagramWidget& diagram() { return *diagram_; }
    // Highlights a slot of a side (the list's hover does this); -1 returns to the shown filter.
    void highlight(int side, int slot);
    // Recomputes and redraws the response.
    void redrawResponse();

    static constexpr int kHelpContext = 92;
    static constexpr int kResponseCurves = 5; // magnitude L, R, phase L, R, highlighted filter

    struct SideControls {
        QGroupBox* group = nullptr;
        QListWidget* list = nullptr;
        QComboBox* typ = nullptr;
        QComboBox* order = nullptr;
        QComboBox* chr = nullptr;
        QSlider* freq = nullptr;
        QLineEdit* freqEdit = nullptr;
        QSlider* gain = nullptr;
        QLabel* gainLabel = nullptr;
        QSlider* q = nullptr;
        QLabel* qLabel = nullptr;
        QCheckBox* bypassAll = nullptr;
        QCheckBox* bypassThis = nullptr;
        QPushButton* clear = nullptr;
        QPushButton* biquad = nullptr;
        QLabel* used = nullptr;
        QLabel* time = nullptr;
        std::array<QLabel*, 8> captions{}; // Type, Order, Char, Freq., Hz, Gain, dB, Quality
    };
    std::array<SideControls, 2> side{};
    QCheckBox* CBlink = nullptr;
    QPushButton* BBclose = nullptr;
    QPushButton* ButHelp = nullptr;
    TshowBiQuadF* biquadList() const { return biquads_; }

  signals:
    void helpRequested(int context);

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void buildSide(int s);
    void showSide(int s);
    void applyLink();
    void applyTexts();
    void configureDiagram();

    FilterFormController ctl_;
    std::function<void()> ownerChange_;
    DiagramWidget* diagram_ = nullptr;
    TshowBiQuadF* biquads_ = nullptr;
    std::array<FilterResponse, 2> response_;
    FilterResponse highlight_;
    int highlightSide_ = 0;
    int highlightSlot_ = -1; // -1: the shown filter
    int hoverSlot_ = -1;
    int lang_ = 69;
    uint32_t colorL_ = 0xFFFFFF, colorR_ = 0xFFFFFF;
};

// The main window's "Time Domain Filter [Input]": the window edits copies of the two input
// chains at the input rate; at every change and after OK the input chains take them (the right
// one the left copy while linked) and `applied` runs (the owner shows the new filter state).
// `link` is read before and written back after. Returns the window's result.
struct InputFilterRequest {
    tFilterBlock* left = nullptr;
    tFilterBlock* right = nullptr;
    bool* link = nullptr;
    double inputRate = 48000;
    uint32_t colorL = 0xFFFFFF, colorR = 0xFFFFFF;
    std::function<void()> applied;
};
int editInputFilters(TFilterForm& form, const InputFilterRequest& r);

} // namespace tonalyx
