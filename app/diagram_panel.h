// The frequency diagram inside the main window with its level meter beside it: the 2D diagram
// as the measurements see it (DiagramSink). It draws a hand-over from its own queued call and
// answers it there.
#pragma once

#include "measure/core/sinks.h"

#include <QWidget>

#include <string>
#include <vector>

namespace tonalyx {

class DiagramWidget;
class TLevelBarGraph;

class DiagramPanel final : public QWidget, public DiagramSink {
    Q_OBJECT
  public:
    explicit DiagramPanel(QWidget* parent = nullptr);

    void PutDiaData(HandOver handOver) override;
    void loadDia(const std::filesystem::path& file, std::string_view topic) override;
    bool saveDia(const std::filesystem::path& file, std::string_view topic) override;
    void setUnit2selCurves(const std::string& unit1, const std::string& unit2) override;
    void setYUnitText(const std::string& unit) override { yUnit_ = unit; }
    void setFFTpoints(int32_t points) override { points_ = points; }
    void setSF(int32_t rate) override;
    void setMarker(double, double, double, double, bool, bool) override {}
    void setMarkerOn(bool, bool) override {}
    void newcurves(int32_t) override {}
    void setInputNames2CurveComments(const std::vector<std::string>& names) override;
    void setLcomment(const std::vector<std::string>& lines, int32_t fontSize) override;
    void reset() override;
    void showWindow() override { show(); }
    void hideWindow() override { hide(); }

    DiagramWidget& diagramWidget() { return *dia_; }
    TLevelBarGraph& meter() { return *meter_; }
    int drawn() const { return drawn_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void drawOne();
    void repaintDiagram();

    DiagramWidget* dia_;
    TLevelBarGraph* meter_;
    std::vector<HandOver> waiting_;
    std::vector<std::string> lines_;
    std::string yUnit_ = "dB";
    int32_t points_ = 0;
    int drawn_ = 0;
};

} // namespace tonalyx
