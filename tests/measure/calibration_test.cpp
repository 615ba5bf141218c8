/*
 * Tests the calibration helpers: splitting a voltage entry into number and remark, keeping the
 * entry list in the EichCombo section of an INI document, the accept and cancel rules of a
 * calibration session, and the microphone sensitivity conversions. It also covers levels read from
 * interleaved stereo samples and the DC offset track bar scale. Each test builds its INI input in
 * memory with IniDocument::fromText and checks only the public results.
 */
#include "measure/calibration.h"

#include "measure/sweep/sweep_probe.h"
#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "soundservice/varnel_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tonalyx;

// A comma counts as a decimal point; zero, a missing number or a malformed one like 1.2.3 gives no
// voltage even when the split succeeds.
TEST(VoltageEntries, NumberAndRemark) {
    struct Case {
        const char* text;
        const char* number;
        const char* remark;
        std::optional<double> value;
    } cases[] = {
        {"775,5 Line", "775,5", "Line", 775.5},
        {"497.00-front", "497.00", "front", 497.0},
        {"123", "123", "", 123.0},
        {"0 zero", "0", "zero", std::nullopt},
        {"Line only", "", "ine only", std::nullopt},
        {"", "", "", std::nullopt},
        {"1.2.3 x", "1.2.3", "x", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = splitVoltageEntry(c.text);
        EXPECT_EQ(p.number, c.number) << c.text;
        EXPECT_EQ(p.remark, c.remark) << c.text;
        EXPECT_EQ(voltageOfEntry(c.text), c.value) << c.text;
    }
}

TEST(VoltageEntries, LoadSaveAndTheFieldText) {
    // Combo1 is blank and Combo3 is missing, so the expectations below show the blank skipped and
    // Combo4 never read.
    auto ini = IniDocument::fromText("[EichCombo]\nCombo0=500.00 rear\nCombo1=   \nCombo2=497.00 "
                                     "front\nCombo4=lost after the gap\n");
    VoltageEntries e;
    e.load(*ini);
    // Loaded entries come back with 497 ahead of 500, although the file stores them the other way
    // round.
    EXPECT_EQ(e.items(), (std::vector<std::string>{"497.00 front", "500.00 rear"}));
    EXPECT_EQ(e.fieldTextFor(497), "497.00 front");
    // No entry matches 775.3, so the field shows the bare number with two decimals.
    EXPECT_EQ(e.fieldTextFor(775.3), "775.30");
    // Adding text already in the list returns its existing index and adds nothing.
    EXPECT_EQ(e.add("497.00 front"), 0u);
    EXPECT_EQ(e.items().size(), 2u);
    e.save(*ini);
    // Saving renumbers the entries from Combo0 without gaps, so the Combo2 and Combo4 keys no
    // longer appear.
    EXPECT_EQ(ini->keys("EichCombo"), (std::vector<std::string>{"Combo0", "Combo1"}));
    // Removing returns the index of an entry still left; removing the last remaining one returns
    // nullopt.
    EXPECT_EQ(e.remove(1), std::optional<size_t>(0));
    EXPECT_EQ(e.remove(0), std::nullopt);
    auto empty = IniDocument::fromText("");
    // Loading a document without the section empties the list.
    e.load(*empty);
    EXPECT_TRUE(e.items().empty());
}

TEST(CalibrationSession, OkAcceptsOnlyAValidVoltageAfterData) {
    CalibrationValues v;
    v.InCalVal_mV = 775.3;
    auto ini = IniDocument::fromText("");
    CalibrationSession s(v);
    s.activate(*ini);
    EXPECT_EQ(s.voltageField(), "775.30");
    // Before dataShown, even a valid voltage is refused as NotStarted.
    EXPECT_EQ(s.ok("775,5 Line", *ini), CalibrationSession::Outcome::NotStarted);
    s.dataShown();
    for (const char* bad : {"0", "no digits", "", "-5"})
        EXPECT_EQ(s.ok(bad, *ini), CalibrationSession::Outcome::InvalidVoltage) << bad;
    EXPECT_TRUE(s.entries().items().empty()); // refused texts are not kept
    EXPECT_EQ(s.values().InCalVal_mV, 775.3);
    // Acceptance sets both the input and output voltage and stores the text as Combo0.
    EXPECT_EQ(s.ok("775,5 Line", *ini), CalibrationSession::Outcome::Accepted);
    EXPECT_EQ(s.values().InCalVal_mV, 775.5);
    EXPECT_EQ(s.values().OutCalVal_mV, 775.5);
    EXPECT_EQ(ini->readString("EichCombo", "Combo0", ""), "775,5 Line");
}

TEST(CalibrationSession, CancelKeepsTheVoltageAndTheEditedMicrophone) {
    CalibrationValues v;
    v.InCalVal_mV = 775.3;
    auto ini = IniDocument::fromText("");
    CalibrationSession s(v);
    s.activate(*ini);
    s.dataShown();
    s.setMicSensitivity(0, 12.5);
    // Zero and negative sensitivities are ignored, so the right channel keeps its starting value.
    s.setMicSensitivity(1, 0);  // refused
    s.setMicSensitivity(1, -3); // refused
    s.cancel();
    EXPECT_EQ(s.values().InCalVal_mV, 775.3);
    EXPECT_EQ(s.values().MicSens_mVpPaL, 12.5);
    EXPECT_EQ(s.values().MicSens_mVpPaR, v.MicSens_mVpPaR);
    // Cancel writes nothing to the INI document.
    EXPECT_FALSE(ini->sectionExists("EichCombo"));
}

TEST(MicSensitivity, MillivoltsPerPascalAndDecibels) {
    // 20·log10(14/1000) = -37.08; a zero sensitivity shows 0.00.
    EXPECT_EQ(micSensitivityDbText(14), "-37.08");
    EXPECT_EQ(micSensitivityDbText(1000), "0.00");
    EXPECT_EQ(micSensitivityDbText(0), "0.00");
    EXPECT_NEAR(micSensitivityOfDb(-37.0774), 14.0, 1e-3);
    EXPECT_FALSE(readSensitivity("0"));
    EXPECT_FALSE(readSensitivity("-1"));
    EXPECT_FALSE(readSensitivity("abc"));
    // Surrounding spaces and a decimal comma are accepted.
    EXPECT_EQ(readSensitivity(" 12,5 "), 12.5);
}

TEST(MicSensitivity, CalibratorToneReadsItsSoundPressure) {
    // The sweep's dBSPL offset is the reading the calibration must agree with.
    for (double spl : {94.0, 114.0})
        for (double pre : {0.0, 20.0}) {
            CalibrationValues c;
            c.InCalVal_mV = 775.5;
            c.PreAmp_dBL = pre;
            const auto sens = sensitivityFromCalibrator(-20.0, spl, c.InCalVal_mV, pre);
            ASSERT_TRUE(sens);
            c.MicSens_mVpPaL = *sens;
            EXPECT_NEAR(-20.0 + chLevelOffset(0, dbMode_dBSPL, c), spl, 0.01) << spl << " " << pre;
        }
    // A zero calibration voltage yields no sensitivity.
    EXPECT_FALSE(sensitivityFromCalibrator(-20, 94, 0, 0));
}

TEST(CalibrationLevel, SineSilenceAndOverload) {
    std::vector<double> sine(8000);
    // Both channels carry the same 1000 Hz sine at 48 kHz, 4000 frames in all.
    for (size_t i = 0; i < sine.size(); i += 2)
        sine[i] = sine[i + 1] = std::sin(2 * std::numbers::pi * 1000 * double(i / 2) / 48000);
    const double full = calibrationLevelPercent(sine);
    EXPECT_GE(full, 89.8);
    EXPECT_LE(full, 90.1);
    EXPECT_EQ(levelDisplay(90.03, 0).text, "90.0%");
    // The percentage is padded to a fixed width.
    EXPECT_EQ(levelDisplay(5.0, 0).text, " 5.0%");
    EXPECT_FALSE(levelDisplay(full, 0).red);
    EXPECT_EQ(calibrationLevelPercent(std::vector<double>(8000, 0.0)), 0.0);
    // 40 samples per period: whole periods, so the sine's RMS is exact.
    std::vector<double> tone(8000);
    for (size_t i = 0; i < tone.size(); i += 2)
        tone[i] = 0.1 * std::sin(2 * std::numbers::pi * double(i / 2) / 40);
    // Only the left channel is filled: an amplitude of 0.1 reads as 20·log10(0.1) = -20 dB, and
    // the silent right channel gives kNoValueDb.
    EXPECT_NEAR(channelLevelDbfs(tone, 0), -20.0, 1e-9);
    EXPECT_EQ(channelLevelDbfs(tone, 1), kNoValueDb);
    // The left overload count sits in bits 16 to 23 and the right count from bit 24.
    const auto over = levelDisplay(full, sdapi::kStatusOverload | (3u << 16) | (7u << 24));
    EXPECT_EQ(over.text, "over L/R: 3 / 7");
    EXPECT_TRUE(over.red);
    // The low 16 bits give 8 and the upper 16 bits give 0x20, which is 32.
    EXPECT_EQ(sampleFailedText(0x00200008), "do sample failed 8 (device result 32)");
    EXPECT_EQ(sampleFailedText(8), "do sample failed 8");
}

TEST(DcOffset, TrackBarScale) {
    struct Case {
        int32_t position;
        const char* label;
    } cases[] = {{20000, "-0.020000 FS"}, {-1500, "0.001500 FS"}, {0, "0.000000 FS"}};
    for (const auto& c : cases) {
        // The position is read as millionths of full scale with its sign flipped, for example
        // 20000 gives -0.020000.
        EXPECT_EQ(dcOffsetLabel(dcOffsetOfPosition(c.position)), c.label);
        EXPECT_EQ(dcPositionOfOffset(dcOffsetOfPosition(c.position)), c.position);
    }
    EXPECT_EQ(dcPositionOfOffset(2.5e-6), -2);
    EXPECT_EQ(dcPositionOfOffset(3.5e-6), -4);
    // Offsets beyond the scale stop at -20000.
    EXPECT_EQ(dcPositionOfOffset(1.0), -20000);
}
