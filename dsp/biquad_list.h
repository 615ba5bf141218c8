// The digital sections of one equaliser chain as a list, and the export of its first twelve
// sections as 2.22 fixed-point words for a signal processor.
#pragma once

#include "dsp/dsp_fixed_point.h"
#include "dsp/iir_filter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tonalyx {

class tFilterBlock;

struct BiquadRow {
    int slot = 0;    // 0 .. 19
    int section = 1; // 1 .. the filter's section count
    TDCoeff c;       // feedback coefficients with the sign with which they are added
};

// Every section of every slot in order; a Flat filter contributes one identity section.
std::vector<BiquadRow> listBiquads(const tFilterBlock& block);

// Row label of the list: "Eq:<slot>  Biq:<section>".
std::string biquadRowLabel(const BiquadRow& row);

inline constexpr int kExportSections = 12;
inline constexpr const char* kDefaultBiquadFile = "Biquads12.txt";

// One coefficient as an export word: the three low bytes of its 2.22 value, least significant
// first, each as two hexadecimal digits, then "00" (eight characters).
std::string exportWord(double v);

struct BiquadExport {
    // Twelve lines of b0 b1 b2 a1 a2 (forty characters each), the processor's convention
    // y = b0 x0 + b1 x1 + b2 x2 - a1 y1 - a2 y2. A short chain is filled with identity sections.
    std::vector<std::string> lines;
    int saturated = 0; // coefficients outside the 2.22 range, written as the nearest limit
};
BiquadExport buildBiquadExport(const tFilterBlock& block);

// Writes the lines with CR LF ends, replacing the file only once the new text is complete (a
// failed write leaves an existing file as it was). On failure a warning goes through the
// notifier and the result is false; when coefficients had to be limited a warning says so.
bool writeBiquadExport(const std::filesystem::path& file, const tFilterBlock& block);

} // namespace tonalyx
