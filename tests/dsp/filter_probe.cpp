// Test tool for the scipy checks of the filter blocks: loads the "Outleft" and "Outright"
// blocks from an INI file, reads "left right" sample pairs from standard input and prints, per
// pair, the block path (newCycle then DoDelay, as the input filtering runs it) and the output
// hook path (a compiled set published to an OutputFilterRunner), both channels.
#include "dsp/filter_block.h"
#include "dsp/output_filter_hook.h"
#include "platform/ini_store.h"
#include "platform/numbers.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    using namespace tonalyx;
    if (argc != 3) {
        std::fprintf(stderr, "usage: filter_probe FILE.ini RATE < pairs\n");
        return 2;
    }
    const auto rate = parseReal(argv[2]);
    if (!rate || !(*rate > 0)) {
        std::fprintf(stderr, "filter_probe: bad rate\n");
        return 2;
    }
    setIirLimitSet(IirLimitSet::DesignWindow);
    setFilterSampleRate(*rate);
    auto ini = IniDocument::open(argv[1]);
    auto left = std::make_unique<tFilterBlock>();
    auto right = std::make_unique<tFilterBlock>();
    left->LoadfromIniMem(*ini, kTopicOutLeft);
    right->LoadfromIniMem(*ini, kTopicOutRight);
    auto runner = std::make_unique<OutputFilterRunner>();
    runner->publish(*left, *right, *rate);
    double l = 0, r = 0;
    while (std::scanf("%lf %lf", &l, &r) == 2) {
        const double bl = left->DoDelay(left->newCycle(l));
        const double br = right->DoDelay(right->newCycle(r));
        double hl = l, hr = r;
        runner->process(&hl, &hr);
        std::printf("%.17g %.17g %.17g %.17g\n", bl, br, hl, hr);
    }
    return 0;
}
