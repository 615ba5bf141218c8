// The library's generator section "OSound" as an earlier build wrote it loads to the same record
// and saves byte for byte the same (see tests/support/settings_fixture.h).
#include "soundservice/engine/out_settings.h"

#include "platform/ini_store.h"
#include "platform/text.h"

#include "tests/support/settings_fixture.h"

#include <gtest/gtest.h>

namespace tonalyx {
namespace {

// STATE is a short alias used only inside osoundCase. It is undefined after the function so it
// does not reach the rest of the file.
#define STATE TONALYX_STATE

// Loads the section from `in` into a record plus two loose doubles. It turns every loaded field
// into named text, which is what the fixture compares. It then writes those same values into each
// output document. Every output gets identical values, so each one checks the same load.
std::string osoundCase(const std::filesystem::path& in,
                       const std::vector<std::filesystem::path>& outs) {
    auto doc = IniDocument::open(in);
    // Value-initialised, so any field readOSound leaves alone shows as zero in the dump instead of
    // an indeterminate value.
    TrecWaveGO go{};
    double before = 0, after = 0;
    readOSound(*doc, go, before, after);
    test::StateText s;
    STATE(s, go.GenFreqR);
    STATE(s, go.GenFreqL);
    STATE(s, go.voldB_L);
    STATE(s, go.voldB_R);
    STATE(s, go.secfreqR);
    STATE(s, go.secfreqL);
    STATE(s, go.secvoldB_L);
    STATE(s, go.secvoldB_R);
    STATE(s, go.outdB_L);
    STATE(s, go.outdB_R);
    STATE(s, go.SecPhase);
    STATE(s, go.dualTfunc);
    STATE(s, go.phaseL);
    STATE(s, go.phaseR);
    STATE(s, go.MLSsize);
    STATE(s, go.OShotsamples);
    STATE(s, go.AnzWave);
    STATE(s, go.repTime_ms);
    STATE(s, go.Conti);
    STATE(s, go.modeL);
    STATE(s, go.modeR);
    STATE(s, go.wfs.oniL);
    STATE(s, go.wfs.oniR);
    // The formula texts are fixed-capacity UTF-16 buffers, so they are added by hand. fromBuffer
    // is bounded by each buffer's capacity, and the result is converted to UTF-8 for the text.
    s.add("go.WaF.functionStr", utf16ToUtf8(fromBuffer(go.WaF.functionStr, kFormulaCapacity)));
    s.add("go.WaF.VnameStr", utf16ToUtf8(fromBuffer(go.WaF.VnameStr, kVariableTextCapacity)));
    s.add("go.WaF.VvalueStr", utf16ToUtf8(fromBuffer(go.WaF.VvalueStr, kVariableTextCapacity)));
    STATE(s, go.WaF.New);
    STATE(s, go.WaF.Valid);
    STATE(s, go.wPlaysnd);
    STATE(s, go.AnaVol);
    STATE(s, before);
    STATE(s, after);
    for (const auto& out : outs) {
        auto o = IniDocument::open(out);
        writeOSound(*o, go, before, after);
        // The case fails if updateFile reports that the document could not be written.
        EXPECT_TRUE(o->updateFile());
    }
    return s.str();
}

#undef STATE

TEST(OSoundSettings, LoadsToTheSameRecordAndSavesByteIdentical) {
    test::checkSettingsFixture(std::filesystem::path(TONALYX_SOURCE_DIR) /
                                   "tests/soundservice/engine/settings_fixtures",
                               "osound", osoundCase);
}

} // namespace
} // namespace tonalyx
