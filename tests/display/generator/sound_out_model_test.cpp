// The output-signal dialog's rules without widgets: rows and texts per signal kind, typed values
// and up-down steps, the split dual sine's phase step, the Reset table, the capability bits and
// the length warning once per change.
#include "display/generator/sound_out_model.h"

#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tonalyx;

namespace {

// Used as the status mask with every capability bit set. It leaves bit 11 clear, the bit that
// kStatusFilterOnSoundFile adds.
constexpr uint32_t kAllCapabilities = 0xF000;

struct SoundOutRules : ::testing::Test {
    SoundOutRules() {
        // The fixture collects notices in `notices` and puts the previous notifier back in the
        // destructor, so every test can count the messages it caused.
        previous = setNotifier(&notices);
        m.dTheSound.modeL = m.dTheSound.modeR = kSignalSine;
        m.dTheSound.GenFreqL = m.dTheSound.GenFreqR = 1000;
        m.dTheSound.voldB_L = m.dTheSound.voldB_R = -6;
        m.dTheSound.repTime_ms = 100;
        m.dTheSound.MLSsize = 12;
        m.dTheSound.OShotsamples = 1;
        m.dTheSound.AnzWave = 10;
        m.outputRate = 48000;
        // Refreshing at once instead of through a queue lets each test read the view right after a
        // call on the model.
        m.postRefresh = [this] { m.refresh(); };
        m.activate(kAllCapabilities);
    }
    ~SoundOutRules() override { setNotifier(previous); }
    const SoundOutView& v() const { return m.view(); }
    // Tests give a signal kind, and this maps it to the mode item the dialog would click.
    void choose(int32_t kind) { m.chooseMode(soundOutItemOfKind(kind)); }

    SoundOutModel m;
    CapturingNotifier notices;
    Notifier* previous = nullptr;
};

TEST(SoundOutModes, ElevenItemsStandForTheirKinds) {
    const char* texts[] = {"sine",       "square",         "triangle",      "white noise",
                           "pink noise", "sine burst",     "dirac",         "MLS",
                           "Dual Sine ", "Sound File Out", "Wave Synthesis"};
    for (int i = 0; i < kSoundOutModeItems; ++i) {
        EXPECT_STREQ(soundOutModeText(i), texts[i]);
        // Each item maps back to its own kind, while the user-wave and raw kinds have no item and
        // give -1.
        EXPECT_EQ(soundOutItemOfKind(kSoundOutItemKind[i]), i);
    }
    EXPECT_EQ(soundOutItemOfKind(kSignalUserWave), -1);
    EXPECT_EQ(soundOutItemOfKind(kSignalRaw), -1);
    // The second argument selects the German text of an item.
    EXPECT_STREQ(soundOutModeText(3, true), "wei\u00dfes Rauschen");
}

TEST_F(SoundOutRules, RowsAndTextsFollowTheKind) {
    struct Case {
        int32_t kind;
        bool para, para2, para3, conti, level;
        const char* para2Label;
        const char* lpara2;
    };
    const Case cases[] = {
        {kSignalSine, true, false, false, false, true, "", ""},
        {kSignalSquare, true, false, false, false, true, "", ""},
        {kSignalTriangle, true, false, false, false, true, "", ""},
        {kSignalWhiteNoise, false, false, false, false, true, "", ""},
        {kSignalPinkNoise, false, false, false, false, true, "", ""},
        {kSignalBurst, true, true, true, true, true, "waves", ""},
        {kSignalDirac, false, true, true, true, true, "width (samples)",
         "20.8333us   fg: 24000.0Hz -3dB"},
        {kSignalMls, false, true, true, true, true, "MLS order", "85.31"},
        {kSignalDualSine, true, true, true, false, true, "2nd frequency", ""},
        {kSignalSoundFile, false, false, false, false, false, "", ""},
        {kSignalSynthesis, false, false, false, false, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        choose(c.kind);
        EXPECT_EQ(v().modeItem, soundOutItemOfKind(c.kind));
        EXPECT_EQ(v().para.visible, c.para);
        EXPECT_EQ(v().para2.visible, c.para2);
        EXPECT_EQ(v().para3.visible, c.para3);
        EXPECT_EQ(v().contiVisible, c.conti);
        EXPECT_EQ(v().level.visible, c.level);
        if (c.para2) {
            EXPECT_EQ(v().para2.label, c.para2Label);
        }
        EXPECT_EQ(v().lpara2, c.lpara2);
        EXPECT_EQ(v().synthesisVisible, c.kind == kSignalSynthesis);
        EXPECT_EQ(v().openFileVisible, c.kind == kSignalSoundFile);
        EXPECT_EQ(v().combineVisible, c.kind == kSignalDualSine);
    }
    choose(kSignalDirac);
    m.outputRate = 44100;
    m.refresh();
    // After the rate changes to 44100 Hz, one sample lasts 22.6757 µs and the limit falls to 22050
    // Hz.
    EXPECT_EQ(v().lpara2, "22.6757us   fg: 22050.0Hz -3dB");
    EXPECT_EQ(v().lpara1, "DIRAC width");
    EXPECT_EQ(v().level.text, "-6.0000");
    EXPECT_EQ(v().para3.label, "repeat time (ms)");
}

TEST_F(SoundOutRules, TypedAndSteppedValuesStayInTheirLimits) {
    struct Case {
        const char* typed;
        double level;
    };
    for (const Case& c :
         {Case{"+3", 0}, Case{"-300", -192}, Case{" -12,5 ", -12.5}, Case{"loud", -12.5}}) {
        m.levelEdited(c.typed);
        EXPECT_EQ(m.dTheSound.voldB_R, c.level) << c.typed;
        EXPECT_EQ(m.dTheSound.voldB_L, c.level) << c.typed;
    }
    m.levelEdited("0");
    // A step up from 0 dB stays at the maximum, and a step down moves by 0.1 dB.
    m.levelStep(true);
    EXPECT_EQ(m.dTheSound.voldB_R, 0);
    m.levelStep(false);
    EXPECT_EQ(v().level.text, "-0.1000");

    m.paraEdited("440");
    EXPECT_EQ(m.dTheSound.GenFreqL, 440);
    // A frequency of zero or below, or text that is not a number, leaves the stored 440 Hz
    // unchanged.
    for (const char* bad : {"0", "-5", "x"}) {
        m.paraEdited(bad);
        EXPECT_EQ(m.dTheSound.GenFreqR, 440) << bad;
    }
    m.paraStep(true);
    EXPECT_EQ(m.dTheSound.GenFreqL, 441);
    EXPECT_EQ(v().para.text, "441.0000");

    choose(kSignalDirac);
    // The Dirac width cannot go below 1 sample. Two up steps from 399.6 end at 400, so 400 is the
    // top.
    m.para2Step(false);
    EXPECT_EQ(m.dTheSound.OShotsamples, 1);
    m.para2Edited("399.6");
    m.para2Step(true);
    m.para2Step(true);
    EXPECT_EQ(m.dTheSound.OShotsamples, 400);
    m.para3Edited("0");
    EXPECT_EQ(m.dTheSound.repTime_ms, 1) << "a repeat time is at least 1 ms";
    m.para3Step(false);
    EXPECT_EQ(m.dTheSound.repTime_ms, 1);

    choose(kSignalBurst);
    // A burst of 0 waves is refused. 95 up steps from 10 stop at 100 waves.
    m.para2Edited("0");
    EXPECT_EQ(m.dTheSound.AnzWave, 10);
    for (int i = 0; i < 95; ++i)
        m.para2Step(true);
    EXPECT_EQ(m.dTheSound.AnzWave, 100);
}

TEST_F(SoundOutRules, MlsOrdersSkipThirteen) {
    // An order of 13 that is already stored becomes 12 as soon as the MLS kind is chosen.
    m.dTheSound.MLSsize = 13;
    choose(kSignalMls);
    EXPECT_EQ(m.dTheSound.MLSsize, 12);
    EXPECT_EQ(v().para2.text, "12");
    EXPECT_TRUE(v().para2.readOnly);
    struct Step {
        bool up;
        int32_t after;
    };
    // The steps go 12 to 14 in both directions, stop at 12 going down and at 16 going up.
    for (const Step& s : {Step{true, 14}, Step{false, 12}, Step{false, 12}, Step{true, 14},
                          Step{true, 15}, Step{true, 16}, Step{true, 16}, Step{false, 15}}) {
        m.para2Step(s.up);
        EXPECT_EQ(m.dTheSound.MLSsize, s.after);
    }
    // A typed 13 is refused and the current order is kept, here 15.
    m.para2Edited("13");
    EXPECT_EQ(m.dTheSound.MLSsize, 15) << "13 is refused when typed";
    m.para2Edited("14");
    EXPECT_EQ(m.dTheSound.MLSsize, 14);
}

TEST_F(SoundOutRules, SplitDualSinePhaseMovesInSampleSteps) {
    choose(kSignalDualSine);
    m.dTheSound.secfreqL = m.dTheSound.secfreqR = 60;
    m.setCombination(RL);
    ASSERT_EQ(v().memo.size(), 2u);
    EXPECT_EQ(v().memo[0], "act. SF: 48000Hz");
    EXPECT_EQ(v().memo[1], "samples / wave: 800.0");
    // The phase step is 360° / (48000 / 60) = 0.45°.
    EXPECT_DOUBLE_EQ(m.GradInc, 0.45);
    EXPECT_EQ(v().phase.label, "Phase       +/-0.45\u00b0");
    EXPECT_TRUE(v().phase.visible);
    m.phaseEdited("1.0");
    // The typed 1.0° is snapped down to two whole steps, 2 × 0.45 = 0.9°, and one step up then
    // gives 1.35°.
    EXPECT_DOUBLE_EQ(m.dTheSound.SecPhase, 0.9);
    EXPECT_EQ(v().phase.text, "0.9");
    m.phaseStep(true);
    EXPECT_DOUBLE_EQ(m.dTheSound.SecPhase, 1.35);
    m.para2Edited("120");
    EXPECT_EQ(m.dTheSound.SecPhase, 0) << "a new second frequency starts the phase anew";
    // At 120 Hz a wave has 400 samples, which makes the step 0.9°, and the phase goes back to 0.
    EXPECT_DOUBLE_EQ(m.GradInc, 0.9);

    // Without a phase step the typed phase is ignored.
    m.GradInc = 0;
    m.dTheSound.dualTfunc = ADD;
    m.phaseEdited("10");
    EXPECT_EQ(m.dTheSound.SecPhase, 0);
    m.refresh();
    EXPECT_FALSE(v().phase.visible);
    EXPECT_EQ(v().combine, ADD);
    // Colours mark which row belongs to the first tone and which to the second.
    EXPECT_EQ(v().level.colour, SoundOutView::FirstTone);
    EXPECT_EQ(v().para2.colour, SoundOutView::SecondTone);
}

TEST_F(SoundOutRules, ResetWritesEachKindsDefaults) {
    struct Case {
        int32_t kind;
        double freq, level;
        int32_t osh, mls, waves, rep, conti;
    };
    // Each field is set to an odd value such as 77 Hz, -20 dB, 5, 14, 3, 50 or 0 before the reset,
    // so a value that comes back unchanged shows which fields the reset of that kind leaves alone.
    // White noise, for example, keeps 77 Hz but gets -6 dB.
    const Case cases[] = {
        {kSignalSine, 1000, 0, 5, 14, 3, 50, 0},       {kSignalSquare, 1000, -3, 5, 14, 3, 50, 0},
        {kSignalTriangle, 1000, -3, 5, 14, 3, 50, 0},  {kSignalWhiteNoise, 77, -6, 5, 14, 3, 50, 0},
        {kSignalPinkNoise, 77, 0, 5, 14, 3, 50, 0},    {kSignalDirac, 77, -9, 1, 14, 3, 100, 1},
        {kSignalMls, 77, -9, 5, 12, 3, 1000, 1},       {kSignalBurst, 1000, -3, 5, 14, 10, 100, 1},
        {kSignalDualSine, 7000, -15, 5, 14, 3, 50, 0}, {kSignalSynthesis, 77, -20, 5, 14, 3, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        choose(c.kind);
        TrecWaveGO& g = m.dTheSound;
        g.GenFreqL = g.GenFreqR = 77;
        g.voldB_L = g.voldB_R = -20;
        g.OShotsamples = 5;
        g.MLSsize = 14;
        g.AnzWave = 3;
        g.repTime_ms = 50;
        g.Conti = 0;
        g.dualTfunc = MULTI;
        m.reset();
        EXPECT_EQ(g.GenFreqR, c.freq);
        EXPECT_EQ(g.GenFreqL, c.freq);
        EXPECT_EQ(g.voldB_L, c.level);
        EXPECT_EQ(g.voldB_R, c.level);
        EXPECT_EQ(g.OShotsamples, c.osh);
        EXPECT_EQ(g.MLSsize, c.mls);
        EXPECT_EQ(g.AnzWave, c.waves);
        EXPECT_EQ(g.repTime_ms, c.rep);
        EXPECT_EQ(g.Conti, c.conti);
        if (c.kind == kSignalDualSine) {
            EXPECT_EQ(g.secfreqL, 60);
            EXPECT_EQ(g.secvoldB_R, -3);
            EXPECT_EQ(g.dualTfunc, ADD);
        }
    }
}

TEST_F(SoundOutRules, CapabilityBitsDecideTheDoors) {
    SoundOutModel bare;
    bare.postRefresh = [&] { bare.refresh(); };
    // With no capability bits, choosing a sound file or synthesis is refused. The mode stays sine
    // and one notice is posted for each refusal.
    bare.activate(0x0000);
    bare.chooseMode(soundOutItemOfKind(kSignalSoundFile));
    EXPECT_EQ(bare.dTheSound.modeR, kSignalSine);
    bare.chooseMode(soundOutItemOfKind(kSignalSynthesis));
    EXPECT_EQ(bare.dTheSound.modeR, kSignalSine);
    ASSERT_EQ(notices.notices.size(), 2u);
    EXPECT_EQ(notices.notices[0].text, "The act. soundDLL doesn't support sound files output");
    EXPECT_EQ(notices.notices[1].text, "The act. soundDLL doesn't support wave synthesis");

    choose(kSignalSoundFile);
    EXPECT_TRUE(v().openFileEnabled);
    // The output filter can be used on a sound file only when kStatusFilterOnSoundFile is added to
    // the mask.
    EXPECT_FALSE(v().outFilterEnabled) << "bit 11 is clear: the output filter does not apply";
    m.activate(kAllCapabilities | kStatusFilterOnSoundFile);
    EXPECT_TRUE(v().outFilterEnabled);
    choose(kSignalSynthesis);
    EXPECT_TRUE(v().synthesisVisible && v().synthesisEnabled);
    EXPECT_TRUE(v().outFilterEnabled);
}

TEST_F(SoundOutRules, TheLengthWarningComesOncePerChange) {
    // Order 12 lasts 85 ms, within the 100 ms repeat time. Order 14 has 16383 samples, about 341
    // ms, which is longer and causes one warning.
    choose(kSignalMls); // 85 ms against 100 ms: no warning
    EXPECT_TRUE(notices.notices.empty());
    m.para2Step(true); // order 14: 341 ms
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].text, "impulse length greater than rep. time");
    // Refreshes with nothing changed repeat no warning; only a new edit warns again.
    m.refresh();
    m.refresh();
    EXPECT_EQ(notices.notices.size(), 1u) << "a refresh without a change warns no more";
    // A 200 ms repeat is still below 341 ms, so the repeat time is warned about in its own words.
    m.para3Edited("200");
    ASSERT_EQ(notices.notices.size(), 2u);
    EXPECT_EQ(notices.notices[1].text, "repeat time is less than impulse length");
    // With IpsMess set, no length warning comes even when the order grows.
    m.IpsMess = true;
    m.para2Step(true);
    EXPECT_EQ(notices.notices.size(), 2u) << "an impulse measurement sets its own length";
}

TEST_F(SoundOutRules, DoorsBringBackFormulaAndFile) {
    TrecWaf waf{};
    waf.Valid = true;
    m.takeFormula(waf);
    EXPECT_TRUE(m.dTheSound.WaF.Valid);
    m.takeSoundFile("/music/test tone.wav");
    EXPECT_EQ(m.soundFile(), "/music/test tone.wav");
    // A name of kFilePathCapacity characters does not fit, so the old file is kept and one notice
    // is posted.
    m.takeSoundFile(std::string(kFilePathCapacity, 'a'));
    EXPECT_EQ(m.soundFile(), "/music/test tone.wav") << "a name that does not fit is refused";
    EXPECT_EQ(notices.notices.size(), 1u);
}

} // namespace
