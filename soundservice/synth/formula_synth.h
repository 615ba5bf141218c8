// Formula synthesis (signal kind 12): the output engine's evaluator behind the TformulaSynth seam.
// prepare runs on the worker thread between two buffers when the host has marked the formula
// new; it works in storage reserved at construction, so it neither allocates nor blocks.
#pragma once

#include "dsp/calc_express.h"
#include "soundservice/synth/out_synthesis.h"

namespace tonalyx {

class TformulaSynthesis final : public TformulaSynth {
  public:
    // Parses the record's variable names, values and formula for the rate; false (the formula
    // plays silence) when any of them is unusable.
    bool prepare(const TrecWaf& formula, double rate) override;
    // calc, then one phase step; never throws (faults give infinities or NaN, which the
    // synthesis turns into silence).
    double next(int32_t frame) override;

    TCalcExpress& CalcExpress() { return CalcExpress_; }

  private:
    TCalcExpress CalcExpress_;
    double args[kCalcMaxArgs] = {};
    bool prepared_ = false;
};

} // namespace tonalyx
