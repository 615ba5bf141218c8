/*
 * Checks how the generator and input records are saved to and loaded from an INI document. A round
 * trip through the document's text must restore both records byte for byte. A load from missing or
 * out-of-range keys must give defaults or coerced values, a load must apply an installed formula
 * check, and a failed write must be reported as a notice. sampleGenerator sets each saved field
 * away from its default, and scramble resets those fields so that only a correct load can bring
 * them back.
 */
#include "binding/sound_binding.h"
#include "binding/sound_settings.h"
#include "platform/notifier.h"
#include "platform/text.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace tonalyx;

namespace {

// A generator record with a value differing from its default in every saved field.
std::unique_ptr<TrecWaveGO> sampleGenerator() {
    // GenFreqR is 997 + 2^-13 and is exact in binary; 0.1 + 0.2 is not, so its text form needs
    // full precision to read back as the same double.
    auto g = std::make_unique<TrecWaveGO>();
    g->GenFreqR = 997.0001220703125;
    g->GenFreqL = 0.1 + 0.2;
    g->voldB_L = -6.0206;
    g->voldB_R = -1e-9;
    g->secfreqR = 61.5;
    g->secfreqL = 19999.75;
    g->secvoldB_L = -3.25;
    g->secvoldB_R = -120;
    g->SecPhase = 45.125;
    g->phaseL = -90;
    g->phaseR = 180;
    g->MLSsize = 16;
    g->OShotsamples = 4800;
    g->AnzWave = 3;
    g->repTime_ms = 10;
    g->Conti = 1;
    g->modeL = 12;
    g->modeR = 10;
    g->outdB_L = -2.5;
    g->outdB_R = 3.75;
    g->wPlaysnd = true;
    g->AnaVol = 42;
    g->dualTfunc = RL;
    g->ToneDura_ms = 250;
    g->BuffLenSamps = 4096;
    g->wfs = defaultTwfs();
    g->wfs.Wf = makeWaveFormat(96000, 24, true);
    // The path mixes a non-ASCII letter, a space, '=' and ';', all of which the round trip must
    // keep unchanged.
    copyToBuffer(g->ufname, kFilePathCapacity, "/home/ä user/wave=1;x.wav");
    // The formula fields are UTF-16 buffers; the value list uses a decimal comma and a non-ASCII
    // sign.
    copyToBuffer(g->WaF.functionStr, kFormulaCapacity, u"sin(2*pi*f*t) * a");
    copyToBuffer(g->WaF.VnameStr, kVariableTextCapacity, u"f;a");
    copyToBuffer(g->WaF.VvalueStr, kVariableTextCapacity, u"1000;0,5 µ");
    g->WaF.Valid = true;
    return g;
}

// Overwrites the fields the settings carry, leaving the rest alone.
void scramble(TrecWaveGO& g) {
    // Starts from a default record, then gives GenFreqR and modeR values unlike both the default
    // and the sample, so a load that skips them shows up.
    const TrecWaveGO fresh{};
    // These fields are copied back so they match the original whatever the load does with them,
    // leaving the byte comparison to turn on the other fields.
    const auto keepFormat = g.wfs;
    const auto keepTone = g.ToneDura_ms, keepBuf = g.BuffLenSamps;
    const bool valid = g.WaF.Valid, isNew = g.WaF.New;
    g = fresh;
    g.GenFreqR = 1;
    g.modeR = 3;
    g.wfs = keepFormat;
    g.ToneDura_ms = keepTone;
    g.BuffLenSamps = keepBuf;
    g.WaF.Valid = valid;
    g.WaF.New = isNew;
}

} // namespace

TEST(SoundSettingsTest, SaveThenLoadRestoresBothRecordsExactly) {
    const auto original = sampleGenerator();
    auto isa = std::make_unique<TrecISample>();
    isa->OneShotTime_Samps = 96000;
    isa->Mode = 0;
    isa->wfs = defaultTwfs();
    isa->wfs.mono = true;

    auto ini = IniDocument::fromText("");
    SaveSoundSettings(*ini, original.get(), isa.get());
    // Through the text form, as it would go through a file.
    auto reread = IniDocument::fromText(ini->text());

    // The loaded records start as copies of the saved ones, so memcmp can compare whole records.
    auto loaded = std::make_unique<TrecWaveGO>(*original);
    scramble(*loaded);
    auto loadedIsa = std::make_unique<TrecISample>(*isa);
    loadedIsa->OneShotTime_Samps = 1;
    loadedIsa->Mode = 1;
    loadedIsa->wfs.mono = false;
    LoadSoundSettings(*reread, loaded.get(), loadedIsa.get());

    EXPECT_EQ(std::memcmp(loaded.get(), original.get(), sizeof(TrecWaveGO)), 0);
    EXPECT_EQ(std::memcmp(loadedIsa.get(), isa.get(), sizeof(TrecISample)), 0);
    EXPECT_EQ(reread->readInteger("OSOUND", "oSF", 0), 96000);
    EXPECT_EQ(reread->readInteger("OSOUND", "oDB", 0), 24);
    EXPECT_TRUE(reread->readBool("OSOUND", "oWDM", false));
    // Keys keep the order in which they were written: the output section starts with GenFreqR, and
    // the input section lists its six keys in this order.
    EXPECT_EQ(reread->keys("OSOUND").front(), "GenFreqR");
    EXPECT_EQ(reread->keys("ISOUND"), (std::vector<std::string>{"OneShotTime_samps", "Mode", "mono",
                                                                "iSF", "iDB", "iWDM"}));
}

TEST(SoundSettingsTest, DefaultsAndCoercions) {
    auto g = std::make_unique<TrecWaveGO>();
    auto isa = std::make_unique<TrecISample>();
    // An empty document yields the defaults checked below, for both records.
    auto empty = IniDocument::fromText("");
    LoadSoundSettings(*empty, g.get(), isa.get());
    EXPECT_EQ(g->GenFreqR, 440);
    EXPECT_EQ(g->secvoldB_R, -6);
    EXPECT_EQ(g->outdB_L, -1);
    EXPECT_EQ(g->MLSsize, 12);
    EXPECT_EQ(g->OShotsamples, 1);
    EXPECT_EQ(g->AnzWave, 10);
    EXPECT_EQ(g->repTime_ms, 1000);
    EXPECT_EQ(g->AnaVol, 100);
    EXPECT_STREQ(g->ufname, "unknown");
    EXPECT_EQ(isa->OneShotTime_Samps, 4410);
    EXPECT_EQ(isa->Mode, 1);
    EXPECT_FALSE(isa->wfs.mono);

    struct Case {
        const char* text;
        int32_t repTime;
        TdualF dual;
        int32_t mls;
        int32_t modeR;
    };
    // "[osound]" loads, so the section name matches in any case. repTime 5 falls back to 1000
    // while 10 stays. MLSsize 2 stays, while 1 and 99 fall back to 12. ModeR 12 stays, while 13
    // and -2 give 0, and unparsable text also falls back. Keys missing from a case take their
    // defaults, so the reused record carries nothing over between cases.
    const Case cases[] = {
        {"repTime=5\ndualfunc=258\n", 1000, MULTI, 12, 0},
        {"repTime=10\ndualfunc=3\nMLSsize=2\nModeR=12\n", 10, RL, 2, 12},
        {"repTime=-4\ndualfunc=77\nMLSsize=99\nModeR=13\n", 1000, NO, 12, 0},
        {"repTime=junk\ndualfunc=-1\nMLSsize=1\nModeR=-2\n", 1000, NO, 12, 0},
    };
    for (const auto& c : cases) {
        auto ini = IniDocument::fromText(std::string("[osound]\n") + c.text);
        // A null input record is allowed; only the generator is loaded.
        LoadSoundSettings(*ini, g.get(), nullptr);
        EXPECT_EQ(g->repTime_ms, c.repTime) << c.text;
        EXPECT_EQ(g->dualTfunc, c.dual) << c.text;
        EXPECT_EQ(g->MLSsize, c.mls) << c.text;
        EXPECT_EQ(g->modeR, c.modeR) << c.text;
    }
}

// Mode 1 records continuously, 0 one-shot; any other value would record without ever notifying.
TEST(SoundSettingsTest, InputRequestIsCoerced) {
    struct Case {
        const char* text;
        int32_t oneShot, mode;
    };
    // A length of 0 or less falls back to 4410, and a mode other than 0 or 1 becomes 1.
    const Case cases[] = {
        {"OneShotTime_samps=96000\nMode=0\n", 96000, 0},
        {"OneShotTime_samps=0\nMode=2\n", 4410, 1},
        {"OneShotTime_samps=-5\nMode=-1\n", 4410, 1},
    };
    for (const auto& c : cases) {
        auto isa = std::make_unique<TrecISample>();
        LoadSoundSettings(*IniDocument::fromText(std::string("[ISOUND]\n") + c.text), nullptr,
                          isa.get());
        EXPECT_EQ(isa->OneShotTime_Samps, c.oneShot) << c.text;
        EXPECT_EQ(isa->Mode, c.mode) << c.text;
    }
}

TEST(SoundSettingsTest, CheckedFormulaReplacesTheStoredOneForSynthesis) {
    auto g = std::make_unique<TrecWaveGO>();
    auto ini = IniDocument::fromText("[OSOUND]\nModeL=12\nWAFfuncstr=sin(x)\n");
    // The hook sees the formula as loaded and fills the checked record; after loading, the
    // generator carries the checked record's Valid flag.
    setFormulaCheck([](const TrecWaf& in, TrecWaf& checked) {
        EXPECT_EQ(utf16ToUtf8(fromBuffer(in.functionStr, kFormulaCapacity)), "sin(x)");
        checked.Valid = true;
        return true;
    });
    LoadSoundSettings(*ini, g.get(), nullptr);
    // Clearing the hook keeps later loads from calling it.
    setFormulaCheck(nullptr);
    EXPECT_TRUE(g->WaF.Valid);
}

TEST(SoundSettingsTest, FailedWriteIsReported) {
    test::CapturedNotices captured;
    // The folder does not exist, so the write fails and one notice names the file and the abort.
    auto ini = IniDocument::open("/nonexistent-folder/tonalyx/settings.ini");
    EXPECT_FALSE(SaveSoundSettings(*ini));
    ASSERT_EQ(captured.notes.notices.size(), 1u);
    EXPECT_EQ(captured.notes.notices[0].text,
              "Error writing Ini-File /nonexistent-folder/tonalyx/settings.ini\nAbort program");
}
