// The tonalyx sub-commands. Each lives in its own file and gets the arguments after its name.
// A command returns the process exit status: 0 on success, 2 for bad arguments, 1 otherwise.
#pragma once

#include <string>
#include <vector>

namespace tonalyx::cli {

using Args = std::vector<std::string>;

int runDevices(const Args& args);
int runLoopback(const Args& args);
int runRecord(const Args& args);
int runGenerate(const Args& args);
int runFilter(const Args& args);
int runAnalyze(const Args& args);
int runPlot(const Args& args);
int runScope(const Args& args);
int runMeasure(const Args& args);
int runMeasureFFT(const Args& args);
int runMeasureSweep(const Args& args);
int runMeasurePower(const Args& args);
int runMeasureIR(const Args& args);
int runMeasureTs(const Args& args);

} // namespace tonalyx::cli
