// The library's device sections as an earlier build wrote them load to the same records and save
// byte for byte the same (see tests/support/settings_fixture.h).
#include "soundservice/varnel/varnel_core.h"

#include "platform/ini_store.h"
#include "platform/text.h"

#include "tests/support/settings_fixture.h"

#include <gtest/gtest.h>

namespace tonalyx::varnel {
namespace {

#define STATE TONALYX_STATE

// Lists every record field by name for comparison against the fixture. The device name is
// converted from its UTF-16 buffer, and the format fields are added one by one.
void describe(test::StateText& s, const Twfs& w) {
    STATE(s, w.dDevNum);
    s.add("w.sDevName", utf16ToUtf8(fromBuffer(w.sDevName, kDeviceNameCapacity)));
    STATE(s, w.cpL);
    STATE(s, w.cpR);
    STATE(s, w.oniL);
    STATE(s, w.oniR);
    STATE(s, w.chch);
    STATE(s, w.mono);
    STATE(s, w.monoOver);
    STATE(s, w.usersf);
    STATE(s, w.DCoffset[0]);
    STATE(s, w.DCoffset[1]);
    STATE(s, w.DCoffsetAuto);
    STATE(s, w.buffers);
    STATE(s, w.Latency);
    s.add("w.Wf.Format.wFormatTag", w.Wf.Format.wFormatTag);
    s.add("w.Wf.Format.nSamplesPerSec", w.Wf.Format.nSamplesPerSec);
    s.add("w.Wf.Format.wBitsPerSample", w.Wf.Format.wBitsPerSample);
    s.add("w.Wf.samples", w.Wf.samples);
}

#undef STATE

// Reads both sections into records, writes them into each output file, and returns the listed
// state to compare. The fixed list of three devices, Device A to C, makes device lookup
// repeatable.
std::string deviceCase(const std::filesystem::path& in,
                       const std::vector<std::filesystem::path>& outs) {
    auto doc = IniDocument::open(in);
    DeviceList devices;
    devices.count = 3;
    devices.name = [](int32_t n) { return u"Device " + std::u16string(1, char16_t(u'A' + n)); };
    // Twfs{} is value-initialised and passed to readTwfs as the base for both sections.
    const Twfs base{};
    const Twfs wIn = readTwfs(*doc, "wgsIn", devices, base);
    const Twfs wOut = readTwfs(*doc, "wgsOut", devices, base);
    test::StateText s;
    describe(s, wIn);
    describe(s, wOut);
    for (const auto& out : outs) {
        auto o = IniDocument::open(out);
        writeTwfs(*o, "wgsIn", wIn);
        writeTwfs(*o, "wgsOut", wOut);
        // updateFile must succeed for each output file, so that the byte comparison checks a file
        // that was really written.
        EXPECT_TRUE(o->updateFile());
    }
    return s.str();
}

TEST(DeviceSettings, LoadToTheSameRecordsAndSaveByteIdentical) {
    test::checkSettingsFixture(std::filesystem::path(TONALYX_SOURCE_DIR) /
                                   "tests/varnel/settings_fixtures",
                               "varnel", deviceCase);
}

} // namespace
} // namespace tonalyx::varnel
