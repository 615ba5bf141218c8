// Console reporter that also keeps the median of each repeated benchmark (wall and CPU time, in
// the benchmark's unit) under its name without the "/repeats:N" suffix, for the ratio lines a
// benchmark prints after its run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tonalyx {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                std::string name = r.run_name.str();
                name = name.substr(0, name.find("/repeats"));
                median[name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> median; // wall, CPU
};

} // namespace tonalyx
