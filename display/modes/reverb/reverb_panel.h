// The reverberation-time panel above the diagram in the RT60 mode: the times per octave band in
// a table and the bands' decay curves (backward-integrated energy in dB over seconds) beside it.
#pragma once

#include "display/modes/mode_displays.h"
#include "measure/core/sinks.h"

#include <QFrame>

class QTableWidget;

namespace tonalyx {

// The decay curves: one colour per band, 0 dB at the top, the x axis in the curves' unit.
class DecayPlot final : public QWidget {
    Q_OBJECT
  public:
    explicit DecayPlot(QWidget* parent = nullptr);
    void setCurves(std::vector<ResultTableSink::Curve> curves, std::string xUnit,
                   std::string yUnit);
    const std::vector<ResultTableSink::Curve>& curves() const { return curves_; }
    // The x range drawn: up to where the slowest curve falls below the plot's floor.
    double xEnd() const;
    static constexpr double kFloor_dB = -70;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    std::vector<ResultTableSink::Curve> curves_;
    std::string xUnit_, yUnit_;
};

class ReverbPanel final : public QFrame, public ResultTableSink {
    Q_OBJECT
  public:
    explicit ReverbPanel(QWidget* parent = nullptr);
    void showResults(const std::vector<std::string>& header,
                     const std::vector<std::vector<std::string>>& rows,
                     const std::vector<Curve>& curves, const std::string& xUnit,
                     const std::string& yUnit) override;
    void clearResults() override;
    QTableWidget* table() const { return table_; }
    DecayPlot* plot() const { return plot_; }

  private:
    QTableWidget* table_;
    DecayPlot* plot_;
};

void registerReverbDisplays(ModeDisplays& displays);

} // namespace tonalyx
