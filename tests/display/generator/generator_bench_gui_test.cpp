// The output-signal dialog and the filter design window against the built sound library on the
// virtual bench (a plain wire with 5 ms latency, 48 kHz, 24 bit): each signal kind chosen in the
// dialog is what the bench input receives, and output filters edited through the window while a
// tone plays change what arrives without a break in it.
#include "display/filter_design/filter_form.h"
#include "display/generator/sound_out_dialog.h"
#include "display/wave_synthesis.h"

#include "binding/sound_binding.h"
#include "dsp/output_filter_hook.h"
#include "dsp/samplemem.h"
#include "soundservice/shared_fields.h"
#include "tests/support/gui.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <tuple>

using namespace tonalyx;

namespace {

constexpr double kRate = 48000;

struct Bench {
    std::filesystem::path dir;
    SoundLibraryHandle handle = nullptr;
    bool ok = false;

    Bench() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "gen_bench_XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        std::filesystem::create_directories(dir / "config");
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("TONALYX_AUDIO", "bench", 1);
        setenv("TONALYX_BENCH", (dir / "bench.ini").c_str(), 1);
        std::ofstream(dir / "bench.ini") << "[Bench]\nLatencyMs=5\n";
        if (!bindSoundLibrary(handle, VARNEL_LIBRARY_PATH)) return;
        const std::u16string host = (dir / "quarvel").u16string();
        SDInitSound(0x400000, host.c_str());
        for (int input = 0; input < 2; ++input) {
            Twfs w = input ? SDgetwaveFormatIn() : SDgetwaveFormatOut();
            w.dDevNum = 0;
            w.Wf = makeWaveFormat(static_cast<uint32_t>(kRate), 24, true);
            w.cpL = w.cpR = w.mono = w.chch = w.DCoffsetAuto = false;
            w.oniL = w.oniR = true;
            if (input)
                SDsetwaveFormatIn(0, w);
            else
                SDsetwaveFormatOut(0, w);
        }
        SDSetCallBack(sdapi::kChannelOutHook, reinterpret_cast<void*>(&outputFilterHook));
        outputFilterRunner().publishBypass(kRate);
        ok = SDgetSoundOutAdr(0) != nullptr;
    }
    ~Bench() {
        SDStartSoundIn(0);
        SDStartSoundOut(0);
        SDSetCallBack(sdapi::kChannelAll, nullptr);
        unbindSoundLibrary(handle, "");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The newest `seconds` of the left input channel, once `settle` seconds have passed.
    static std::vector<double> record(double seconds, double settle = 2.0) {
        pause(settle);
        const auto frames = static_cast<int32_t>(seconds * kRate);
        Tsamplemem window(2 * frames);
        int32_t ch = 0, bytes = 0;
        SDgetsoundDats(ch, bytes, &window);
        std::vector<double> left(static_cast<size_t>(frames));
        for (int32_t n = 0; n < frames; ++n)
            left[static_cast<size_t>(n)] = window.getsmAr(2 * n);
        return left;
    }
    static void pause(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        test::runEventsUntil([&] { return std::chrono::steady_clock::now() >= end; },
                             static_cast<int>(seconds * 1000) + 5000);
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

// Frequency and peak amplitude of the strongest tone near f0: the maximum of the Hann-windowed
// spectrum, found by golden section (the spectrum of a clean tone has one smooth peak there).
struct Tone {
    double freq = 0, amp = 0;
};
Tone toneNear(const std::vector<double>& x, double f0, double span = 0.003) {
    const size_t n = x.size();
    std::vector<double> w(n);
    double wsum = 0;
    for (size_t i = 0; i < n; ++i)
        wsum += w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
    auto mag = [&](double f) {
        std::complex<double> s = 0, rot = std::polar(1.0, -2 * std::numbers::pi * f / kRate), z = 1;
        for (size_t i = 0; i < n; ++i) {
            s += w[i] * x[i] * z;
            z *= rot;
            if ((i & 1023) == 1023) z /= std::abs(z);
        }
        return std::abs(s);
    };
    // Coarse scan first, so that the search starts on the right lobe.
    double best = f0, bestMag = -1;
    for (int k = -20; k <= 20; ++k) {
        const double f = f0 * (1 + span * k / 20);
        const double m = mag(f);
        if (m > bestMag) bestMag = m, best = f;
    }
    double a = best - f0 * span / 20, b = best + f0 * span / 20;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double c = b - g * (b - a), d = a + g * (b - a), mc = mag(c), md = mag(d);
    for (int it = 0; it < 60; ++it) {
        if (mc > md) {
            b = d, d = c, md = mc, c = b - g * (b - a), mc = mag(c);
        } else {
            a = c, c = d, mc = md, d = a + g * (b - a), md = mag(d);
        }
    }
    const double f = (a + b) / 2;
    return {f, 2 * mag(f) / wsum};
}

double dB(double v) {
    return 20 * std::log10(v);
}

double peak(const std::vector<double>& x) {
    double p = 0;
    for (double v : x)
        p = std::max(p, std::abs(v));
    return p;
}

// Starts of the runs of non-zero samples after at least `gap` zeros.
std::vector<size_t> runStarts(const std::vector<double>& x, size_t gap) {
    std::vector<size_t> out;
    size_t zeros = gap;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) > 1e-6) {
            if (zeros >= gap) out.push_back(i);
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    return out;
}

// Runs the dialog for the live record with `script` acting on the shown dialog, then OK.
void chooseInDialog(TSoundODlgF& dlg, const std::function<void(TSoundODlgF&)>& script) {
    GeneratorDialogRequest r;
    r.live = SDgetSoundOutAdr(0);
    r.outputRate = kRate;
    auto* t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [t, &dlg, script] {
        if (!dlg.isVisible()) return;
        t->deleteLater();
        script(dlg);
        QTimer::singleShot(50, &dlg, [&dlg] { dlg.BitBtn1->click(); });
    });
    t->start();
    runGeneratorDialog(dlg, r);
}

void type(QLineEdit* e, const char* text) {
    e->setText(QString::fromUtf8(text));
    e->setModified(true);
    emit e->editingFinished();
}

void pick(TSoundODlgF& d, int32_t kind) {
    d.modeItems[static_cast<size_t>(soundOutItemOfKind(kind))]->click();
    QCoreApplication::sendPostedEvents(&d);
}

// A mono 16-bit WAV of a 440 Hz sine at -6 dBFS, one second, looping without a seam.
std::string writeToneWav(const std::filesystem::path& p) {
    const int n = static_cast<int>(kRate);
    std::ofstream f(p, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + 2 * n);
    f.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(1), u32(static_cast<uint32_t>(kRate)),
        u32(2 * static_cast<uint32_t>(kRate)), u16(2), u16(16);
    f.write("data", 4);
    u32(2 * n);
    for (int i = 0; i < n; ++i)
        u16(static_cast<uint16_t>(static_cast<int16_t>(
            std::lrint(0.5 * 32767 * std::sin(2 * std::numbers::pi * 440 * i / kRate)))));
    return p.string();
}

class GeneratorBench : public ::testing::Test {
  protected:
    void SetUp() override {
        test::guiApp();
        if (!bench().ok) GTEST_SKIP() << "the sound library did not load";
        SDStartSoundOut(0);
        SDStartSoundIn(1);
    }
    void play() {
        SDStartSoundOut(0);
        ASSERT_TRUE(test::runEventsUntil(
            [] { return (SDgetSoundStatus() & sdapi::kStatusOutRunning) == 0; }, 5000));
        SDStartSoundOut(1);
    }
};

TEST_F(GeneratorBench, EachKindChosenInTheDialogArrivesAtTheInput) {
    TSoundODlgF dlg;
    dlg.soundStatus = [] { return SDgetSoundStatus(); };
    TFWaveSynthesis synthesis;
    dlg.synthesis = &synthesis;
    const double tolF = 1e-4;  // 0.01 %
    const double tolDb = 0.05; // level
    struct ToneCase {
        int32_t kind;
        const char* freq;
        const char* level;
        double harmonicGain; // fundamental / peak of the waveform
    };
    const ToneCase tones[] = {
        {kSignalSine, "997", "-6", 1},
        {kSignalSquare, "1234.5", "-9", 4 / std::numbers::pi},
        {kSignalTriangle, "501", "-3", 8 / (std::numbers::pi * std::numbers::pi)}};
    for (const ToneCase& c : tones) {
        SCOPED_TRACE(c.kind);
        chooseInDialog(dlg, [&](TSoundODlgF& d) {
            pick(d, c.kind);
            type(d.para.edit, c.freq);
            type(d.level.edit, c.level);
        });
        play();
        const auto x = Bench::record(1.0);
        const double f = std::atof(c.freq), level = std::atof(c.level);
        const Tone t = toneNear(x, f);
        std::printf("kind %d: %.5f Hz (%.2e), %.4f dB\n", c.kind, t.freq, t.freq / f - 1,
                    dB(t.amp / c.harmonicGain));
        EXPECT_NEAR(t.freq / f, 1, tolF);
        EXPECT_NEAR(dB(t.amp / c.harmonicGain), level, tolDb);
    }

    // Dual sine after Reset: 7 kHz at -15 dB plus 60 Hz at -3 dB.
    chooseInDialog(dlg, [](TSoundODlgF& d) {
        pick(d, kSignalDualSine);
        d.Butreset->click();
    });
    play();
    {
        const auto x = Bench::record(1.0);
        const Tone hi = toneNear(x, 7000), lo = toneNear(x, 60, 0.01);
        std::printf("dual: %.5f Hz %.4f dB, %.5f Hz %.4f dB\n", hi.freq, dB(hi.amp), lo.freq,
                    dB(lo.amp));
        EXPECT_NEAR(hi.freq / 7000, 1, tolF);
        EXPECT_NEAR(dB(hi.amp), -15, tolDb);
        EXPECT_NEAR(lo.freq / 60, 1, tolF);
        EXPECT_NEAR(dB(lo.amp), -3, tolDb);
    }

    // Burst after Reset: 10 waves of 1 kHz at -3 dB every 100 ms (plus one sample).
    chooseInDialog(dlg, [](TSoundODlgF& d) {
        pick(d, kSignalBurst);
        d.Butreset->click();
    });
    play();
    {
        const auto x = Bench::record(1.0);
        const auto starts = runStarts(x, 200);
        ASSERT_GE(starts.size(), 3u);
        EXPECT_EQ(starts[2] - starts[1], 4801u);
        std::vector<double> one(x.begin() + static_cast<long>(starts[1]),
                                x.begin() + static_cast<long>(starts[1] + 480));
        const Tone t = toneNear(one, 1000, 0.01);
        std::printf("burst: %.5f Hz, peak %.4f dB\n", t.freq, dB(peak(one)));
        EXPECT_NEAR(t.freq / 1000, 1, tolF);
        EXPECT_NEAR(dB(peak(one)), -3, tolDb);
    }

    // Dirac after Reset: one sample at -9 dB every 100 ms plus one sample.
    chooseInDialog(dlg, [](TSoundODlgF& d) {
        pick(d, kSignalDirac);
        d.Butreset->click();
    });
    play();
    {
        const auto x = Bench::record(1.0);
        const auto starts = runStarts(x, 100);
        ASSERT_GE(starts.size(), 3u);
        EXPECT_EQ(starts[2] - starts[1], 4801u);
        EXPECT_NEAR(dB(peak(x)), -9, tolDb);
        EXPECT_NEAR(dB(std::abs(x[starts[1]])), -9, tolDb);
    }

    // MLS after Reset: order 12 (4095 values of +-A) at -9 dB, every second.
    chooseInDialog(dlg, [](TSoundODlgF& d) {
        pick(d, kSignalMls);
        d.Butreset->click();
    });
    play();
    {
        const auto x = Bench::record(1.2);
        const auto starts = runStarts(x, 1000);
        ASSERT_GE(starts.size(), 1u);
        size_t len = 0;
        double lo = 1, hi = 0;
        for (size_t i = starts[0]; i < x.size() && std::abs(x[i]) > 1e-6; ++i, ++len) {
            lo = std::min(lo, std::abs(x[i]));
            hi = std::max(hi, std::abs(x[i]));
        }
        if (starts[0] + len < x.size()) {
            EXPECT_EQ(len, 4095u);
        }
        EXPECT_NEAR(dB(lo), -9, tolDb);
        EXPECT_NEAR(dB(hi), -9, tolDb);
    }

    // Noise: white at -6 dB peak (uniform, RMS peak/sqrt 3), pink with far less energy in the
    // sample-to-sample differences.
    chooseInDialog(dlg, [](TSoundODlgF& d) {
        pick(d, kSignalWhiteNoise);
        d.Butreset->click();
    });
    play();
    {
        const auto x = Bench::record(1.0);
        double sum = 0, diff = 0;
        for (size_t i = 1; i < x.size(); ++i)
            sum += x[i] * x[i], diff += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        const double rms = std::sqrt(sum / x.size());
        std::printf("white: peak %.4f dB, rms %.4f dB\n", dB(peak(x)), dB(rms));
        EXPECT_NEAR(dB(peak(x)), -6, tolDb);
        EXPECT_NEAR(dB(rms * std::sqrt(3.0)), -6, 0.1);
        EXPECT_NEAR(diff / sum, 2, 0.1);
    }
    chooseInDialog(dlg, [](TSoundODlgF& d) {
        pick(d, kSignalPinkNoise);
        d.Butreset->click();
    });
    play();
    {
        const auto x = Bench::record(1.0);
        double sum = 0, diff = 0;
        for (size_t i = 1; i < x.size(); ++i)
            sum += x[i] * x[i], diff += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        EXPECT_GT(sum / x.size(), 1e-4);
        EXPECT_LT(diff / sum, 0.5);
        EXPECT_LE(peak(x), 1.0);
    }

    // A sound file chosen through "Open File".
    const std::string wav = writeToneWav(bench().dir / "tone440.wav");
    dlg.askSoundFile = [&](const QString&) { return QString::fromStdString(wav); };
    chooseInDialog(dlg, [](TSoundODlgF& d) {
        pick(d, kSignalSoundFile);
        d.ButOpenSoundFile->click();
    });
    EXPECT_STREQ(SDgetSoundOutAdr(0)->ufname, wav.c_str());
    play();
    {
        const auto x = Bench::record(1.0);
        const Tone t = toneNear(x, 440);
        std::printf("sound file: %.5f Hz, %.4f dB\n", t.freq, dB(t.amp));
        EXPECT_NEAR(t.freq / 440, 1, tolF);
        EXPECT_NEAR(dB(t.amp), -6.02, tolDb);
    }

    // Synthesis: a formula checked in the formula window.
    chooseInDialog(dlg, [&](TSoundODlgF& d) {
        pick(d, kSignalSynthesis);
        auto* t = new QTimer;
        t->setInterval(20);
        QObject::connect(t, &QTimer::timeout, [t, &synthesis] {
            if (!synthesis.isVisible()) return;
            t->deleteLater();
            synthesis.EdFormula->setText("A*sin(F1)");
            for (auto [row, col, text] : {std::tuple{0, 0, "A"}, std::tuple{0, 1, "0.25"},
                                          std::tuple{1, 0, "F1"}, std::tuple{1, 1, "750"}}) {
                auto* item = synthesis.StringGrid1->item(row, col);
                if (!item) synthesis.StringGrid1->setItem(row, col, item = new QTableWidgetItem);
                item->setText(text);
            }
            synthesis.BitBtnOK->click();
        });
        t->start();
        d.ButSynthesis->click(); // ends the dialog with Apply; shown again, then OK
    });
    play();
    {
        const auto x = Bench::record(1.0);
        const Tone t = toneNear(x, 750);
        std::printf("formula: %.5f Hz, %.4f dB\n", t.freq, dB(t.amp));
        EXPECT_NEAR(t.freq / 750, 1, tolF);
        EXPECT_NEAR(dB(t.amp), dB(0.25), tolDb);
    }
    SDStartSoundOut(0);
}

// Slider drags on the left chain's peak filter at the tone's frequency, in bursts of moves with
// pauses for the change event, for TONALYX_FILTER_SOAK_S seconds (30 by default), while the right
// chain holds a fixed low shelf. The right input is then a pure sine, checked as the bench soak
// checks it: a window breaks when the three-term residual x[n+1] + x[n-1] - 2 cos(w) x[n] exceeds
// 1e-5 anywhere (24-bit quantisation leaves a few 1e-7; a lost, repeated or silent stretch far
// more), so every republish must carry the unchanged chain's state over exactly and no frame may
// be lost. The left input must never fall silent, and the level that arrives there follows the
// last gain.
TEST_F(GeneratorBench, EditingOutputFiltersWhilePlayingKeepsTheToneWhole) {
    const double f0 = 997, level = -12;
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    storeShared(go->modeL, int32_t{kSignalSine});
    storeShared(go->modeR, int32_t{kSignalSine});
    storeShared(go->GenFreqL, f0);
    storeShared(go->GenFreqR, f0);
    storeShared(go->voldB_L, level);
    storeShared(go->voldB_R, level);
    storeShared(go->ToneDura_ms, int32_t{-1});
    play();

    tFilterBlock outL, outR;
    TFilterForm form;
    TFilterForm::Request r;
    r.sampleRate = kRate;
    r.left = &outL;
    r.right = &outR;
    int published = 0;
    r.onChange = [&] {
        outputFilterRunner().publish(outL, outR, kRate);
        ++published;
    };
    form.prepare(r);
    form.show();
    auto& c = form.controller();
    c.chooseType(FilterFormController::Left, iirPeak);
    c.typeFrequency(FilterFormController::Left, "997");
    c.moveQSlider(FilterFormController::Left, 8); // Q 2
    c.setBypassAll(FilterFormController::Left, false);
    c.chooseType(FilterFormController::Right, iirShelvingLow);
    c.typeFrequency(FilterFormController::Right, "200");
    c.moveGainSlider(FilterFormController::Right, 3);
    c.setBypassAll(FilterFormController::Right, false);
    QSlider* gain = form.side[0].gain;

    const double seconds = [] {
        const char* s = std::getenv("TONALYX_FILTER_SOAK_S");
        return s ? std::atof(s) : 30.0;
    }();
    const double cosw = 2 * std::cos(2 * std::numbers::pi * f0 / kRate);
    const int32_t frames = 4096;
    Tsamplemem window(2 * frames);
    int64_t windows = 0, gaps = 0, leftSilences = 0, statusErrors = 0;
    double worstResidual = 0, worstLeftResidual = 0;
    int32_t lastStamp = 0;
    std::mt19937 random(7);
    Bench::pause(1.0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int step = 0;
    int32_t covered = 0, uncovered = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A drag: five moves 30 ms apart, then 270 ms without, in which the change event comes.
        // A window is read every 30 ms, so consecutive windows overlap and every change of the
        // filters is seen at the input.
        if (step % 14 < 5) gain->setValue(std::uniform_int_distribution<int>(-6, 6)(random));
        ++step;
        Bench::pause(0.03);
        if (SDgetSoundStatus() & (sdapi::kStatusInError | sdapi::kStatusOutError)) ++statusErrors;
        int32_t ch = 0, bytes = 0;
        const int32_t stamp = SDgetsoundDats(ch, bytes, &window);
        if (stamp <= 0 || stamp == lastStamp) continue;
        if (lastStamp > 0) (stamp - lastStamp < frames * 1000 / kRate ? covered : uncovered) += 1;
        lastStamp = stamp;
        ++windows;
        std::array<double, 2> residual{};
        std::array<int32_t, 2> silent{}, longestSilence{};
        for (int32_t n = 1; n + 1 < frames; ++n)
            for (int side = 0; side < 2; ++side) {
                const double x = window.getsmAr(2 * n + side);
                residual[side] = std::max(residual[side],
                                          std::abs(window.getsmAr(2 * (n + 1) + side) +
                                                   window.getsmAr(2 * (n - 1) + side) - cosw * x));
                silent[side] = std::abs(x) < 1e-6 ? silent[side] + 1 : 0;
                longestSilence[side] = std::max(longestSilence[side], silent[side]);
            }
        worstResidual = std::max(worstResidual, residual[1]);
        worstLeftResidual = std::max(worstLeftResidual, residual[0]);
        if (residual[1] > 1e-5 || longestSilence[1] > 3) ++gaps;
        if (longestSilence[0] > 3) ++leftSilences;
    }
    std::printf(
        "%.0f s of slider moves: %d change events, %lld windows of %d frames (%d overlapping "
        "the one before, %d not); right: %lld with a break, largest residual %.3g; left: "
        "%lld silent stretches, largest residual %.3g (the filter changes); %lld status "
        "errors\n",
        seconds, published, static_cast<long long>(windows), frames, covered, uncovered,
        static_cast<long long>(gaps), worstResidual, static_cast<long long>(leftSilences),
        worstLeftResidual, static_cast<long long>(statusErrors));
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(leftSilences, 0);
    EXPECT_EQ(statusErrors, 0);
    EXPECT_GT(published, 10);
    EXPECT_GT(windows, seconds * 5);

    // The response follows the last setting: +6 dB at the peak's centre, then -6 dB.
    for (int g : {6, -6}) {
        gain->setValue(g);
        ASSERT_TRUE(test::runEventsUntil([&] { return !c.changePending(); }, 5000));
        // The output runs some buffers ahead of the input: past them, the new filter is heard.
        const auto x = Bench::record(0.5, 1.5);
        const Tone t = toneNear(x, f0);
        std::printf("gain %+d dB: %.4f dB at the input\n", g, dB(t.amp));
        EXPECT_NEAR(dB(t.amp), level + g, 0.05);
    }
    SDStartSoundOut(0);
    outputFilterRunner().publishBypass(kRate);
}

} // namespace
