/*
 * Lists and exports the digital sections of the equaliser slots in block.aEq. listBiquads walks
 * every slot and each of its sections in order. buildBiquadExport walks the same order with a
 * slot/section cursor but stops after kExportSections lines, turning five coefficients per section
 * into words through exportWord. writeBiquadExport writes those lines to a ".part" file beside the
 * target, renames it over the target, and reports failures and limited coefficients through the
 * notifier.
 */
#include "dsp/biquad_list.h"

#include "dsp/filter_block.h"
#include "platform/notifier.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace tonalyx {

namespace {

// A Flat filter counts as one section; any other count is clamped to 1 .. kMaxBiquads, so a filter
// reporting 0 still yields one row.
int sectionCount(const TIIRObj& f) {
    if (f.Typ() == iirFlat) return 1;
    const int n = f.Biquads();
    return n < 1 ? 1 : (n > kMaxBiquads ? kMaxBiquads : n);
}

// section is 1-based, hence the -1 when indexing digitalSections(); a Flat filter yields a
// default-constructed TDCoeff.
TDCoeff sectionOf(const TIIRObj& f, int section) {
    if (f.Typ() == iirFlat) return TDCoeff{};
    return f.digitalSections()[static_cast<size_t>(section - 1)];
}

} // namespace

std::vector<BiquadRow> listBiquads(const tFilterBlock& block) {
    std::vector<BiquadRow> rows;
    for (int i = 0; i < tFilterBlock::kSlots; ++i) {
        const TIIRObj& f = block.aEq[static_cast<size_t>(i)];
        for (int j = 1; j <= sectionCount(f); ++j)
            rows.push_back({i, j, sectionOf(f, j)});
    }
    return rows;
}

std::string biquadRowLabel(const BiquadRow& row) {
    return "Eq:" + std::to_string(row.slot) + "  Biq:" + std::to_string(row.section);
}

std::string exportWord(double v) {
    const std::string hex = hexDigits(Fix2_22(v), 6);
    // The six digits are reversed in pairs and padded: digits "123456" become "56341200".
    return hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2) + "00";
}

BiquadExport buildBiquadExport(const tFilterBlock& block) {
    BiquadExport out;
    int slot = 0, section = 1;
    // The cursor moves to the next slot once section passes that slot's count and restarts at
    // section 1, giving the same order as listBiquads but cut off after twelve lines.
    for (int line = 0; line < kExportSections; ++line) {
        while (slot < tFilterBlock::kSlots &&
               section > sectionCount(block.aEq[static_cast<size_t>(slot)])) {
            ++slot;
            section = 1;
        }
        // Twenty slots hold at least twenty sections, so the cursor never runs out; the
        // identity keeps the file complete should that ever change.
        const TDCoeff c = slot < tFilterBlock::kSlots
                              ? sectionOf(block.aEq[static_cast<size_t>(slot)], section)
                              : TDCoeff{};
        ++section;
        // The feedback terms are negated because the file holds a1 and a2 in the subtracted form
        // of the processor's equation, while TDCoeff keeps them with the sign with which they are
        // added.
        const double v[5] = {c.b[0], c.b[1], c.b[2], -c.a[0], -c.a[1]};
        std::string text;
        for (double x : v) {
            // An out-of-range coefficient is still written; it is only counted for the warning
            // given after a successful save.
            if (!fixedFits(x, fHex2_22)) ++out.saturated;
            text += exportWord(x);
        }
        out.lines.push_back(std::move(text));
    }
    return out;
}

bool writeBiquadExport(const std::filesystem::path& file, const tFilterBlock& block) {
    const BiquadExport ex = buildBiquadExport(block);
    std::string text;
    for (const auto& l : ex.lines)
        text += l + "\r\n";

    const auto fail = [&](const std::string& why) {
        notifier().warning("The biquad coefficients could not be saved to \"" + file.string() +
                           "\": " + why);
        return false;
    };
    if (file.empty()) return fail("no file name");
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return fail("this is a folder");

    // For "Biquads12.txt" the text goes first to "Biquads12.txt.part", so the target is touched
    // only by the rename.
    std::filesystem::path temp = file;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // errno is read straight after the failed open so the message names that failure.
        if (!out) return fail(std::strerror(errno));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            const std::string why = std::strerror(errno);
            out.close();
            std::filesystem::remove(temp, ec);
            return fail(why);
        }
    }
    // If the rename fails the partial file is removed and an existing target keeps its old
    // content.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return fail(ec.message());
    }
    // The saturation warning comes only after the file is in place, and the result stays true.
    if (ex.saturated > 0)
        notifier().warning(std::to_string(ex.saturated) +
                           (ex.saturated == 1 ? " coefficient lies" : " coefficients lie") +
                           " outside the range of the 2.22 format (-2 .. 2) and " +
                           (ex.saturated == 1 ? "was" : "were") +
                           " saved as the nearest limit; the processor will not reproduce "
                           "the filter exactly.");
    return true;
}

} // namespace tonalyx
