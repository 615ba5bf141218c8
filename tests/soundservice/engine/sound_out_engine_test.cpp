// The output engine on the virtual bench: start/stop cycles while the host writes the live
// record, one-shot cycles that end by themselves, device faults, sound-file playback, and what
// arrives at the bench input.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "dsp/mls.h"
#include "dsp/samplemem.h"
#include "platform/ini_store.h"
#include "platform/text.h"
#include "soundservice/engine/live_record.h"
#include "soundservice/engine/sound_in.h"
#include "soundservice/engine/sound_out.h"

namespace tonalyx {
namespace {

using namespace std::chrono_literals;

std::filesystem::path benchFile() {
    return std::filesystem::path(TONALYX_BINARY_DIR) /
           ("sound_out_engine_" + std::to_string(getpid()) + ".ini");
}

void writeBench(const std::string& text) {
    std::ofstream(benchFile()) << "[Bench]\n" << text << "\n";
}

// Generous deadline: only a hang fails here, never a slow machine.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::atomic<int> gRunCalls{0}, gErrorCalls{0};
std::atomic<void*> gSender{nullptr};
void onRun(void*, void* sender) {
    gSender.store(sender);
    gRunCalls.fetch_add(1);
}
void onError(void*, void*) {
    gErrorCalls.fetch_add(1);
}
std::atomic<int64_t> gHookFrames{0};
void countingHook(double* l, double* r) {
    gHookFrames.fetch_add(1, std::memory_order_relaxed);
    *l *= 0.5;
    *r *= 0.5;
}

class SoundOutEngine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("TONALYX_AUDIO", "bench", 1);
        setenv("TONALYX_BENCH", benchFile().c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove(benchFile()); }
    void SetUp() override {
        writeBench("LatencyMs=5");
        gRunCalls = 0;
        gErrorCalls = 0;
    }

    static Twfs format(uint32_t rate, uint16_t bits, int32_t latency = 60) {
        Twfs w = defaultTwfs();
        w.dDevNum = 0; // the first bench pair
        w.Wf = makeWaveFormat(rate, bits, false);
        w.Latency = latency;
        return w;
    }

    static void stopAndWait(TsoundOut& out) {
        out.doSound(false);
        ASSERT_TRUE(waitFor([&] { return !out.getRunning(); }));
    }
};

TEST_F(SoundOutEngine, StartStopCyclesWhileTheHostWritesTheRecord) {
    TsoundOut out;
    out.FSOrun.store(&onRun);
    out.setFSOerror(&onError);
    out.SetWFS(format(48000, 16, 20));
    std::atomic<bool> stop{false};
    // The host's interface thread: writes single fields and whole records while buffers fill.
    std::thread host([&] {
        TrecWaveGO rec = defaultGenerator();
        rec.wfs = format(48000, 16, 20);
        for (int i = 0; !stop.load(); ++i) {
            storeShared(out.TheSound.GenFreqR, 200.0 + i % 1000);
            storeShared(out.TheSound.voldB_L, -(i % 40) * 1.0);
            storeShared(out.TheSound.modeL, int32_t{i % 3 == 0 ? kSignalPinkNoise : kSignalSine});
            out.cdataOProc.store(i % 2 ? &countingHook : nullptr);
            if (i % 50 == 0) {
                rec.GenFreqL = 100 + i % 500;
                out.SetSound(rec);
            }
            std::this_thread::sleep_for(100us);
        }
    });
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(out.doSound(true), kOutAccepted);
        if (round % 3 != 0) {
            ASSERT_TRUE(waitFor([&] { return out.getRunning() && out.framesPlayed() > 2000; }));
        }
        if (round % 4 == 1) {
            EXPECT_EQ(out.doSound(true), kOutAccepted); // restart while playing
        }
        stopAndWait(out);
        EXPECT_EQ(out.getlastError(), 0);
    }
    stop = true;
    host.join();
    EXPECT_GE(gRunCalls.load(), 12);
    EXPECT_GE(gErrorCalls.load(), 12); // error notifications double as status prompts
    EXPECT_EQ(gSender.load(), static_cast<void*>(&out));
    EXPECT_GT(gHookFrames.load(), 0);
}

TEST_F(SoundOutEngine, DestroyingWhilePlayingStopsCleanly) {
    for (int i = 0; i < 3; ++i) {
        TsoundOut out;
        out.SetWFS(format(44100, 32, 10));
        out.doSound(true);
        if (i > 0) {
            ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > 0; }));
        }
    }
}

// Records on the bench input while `play` runs; returns interleaved samples. The recording
// delivers its newest frames, which may end up to a device buffer after the requested length:
// `play` waits for quietStart() first so that the start of the output lies inside them.
// The bench recording, aligned on the first sound of both, equals the renderer's 16-bit samples.
void expectRecordingEqualsRender(const std::vector<double>& x, const std::vector<int16_t>& want) {
    size_t a = 0, b = 0;
    while (a < x.size() && x[a] == 0.0)
        ++a;
    while (b < want.size() && want[b] == 0)
        ++b;
    ASSERT_GT(a, 0u) << "the recording began after the output";
    ASSERT_EQ(a % 2, b % 2);
    const size_t n = std::min(x.size() - a, want.size() - b);
    ASSERT_GT(n, 2u * 20000);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(x[a + i] * 32768.0, want[b + i]) << i;
}

std::vector<double> recordOneShot(TsoundIn& in, int32_t frames, const std::function<void()>& play) {
    in.SetWFS([&] {
        Twfs w = defaultTwfs();
        w.Wf = makeWaveFormat(44100, 16, false);
        return w;
    }());
    in.setMode(0);
    in.setOneShotTime_Samps(2 * frames);
    in.getSound(true);
    EXPECT_TRUE(waitFor([&] { return in.getRunning() || in.totalBytesRecorded() > 0; }))
        << "input did not start, result " << in.getlastError();
    play();
    EXPECT_TRUE(waitFor([&] { return !in.getRunning(); }, 30s))
        << "one-shot recording did not end: " << in.totalBytesRecorded() << " bytes, result "
        << in.getlastError();
    Tsamplemem m(2 * frames);
    EXPECT_GT(in.getdata(&m), 0);
    return std::vector<double>(m.smpoi(), m.smpoi() + 2 * frames);
}

// 0.2 s of silence recorded before the output starts (16-bit stereo: 4 bytes per frame).
void quietStart(const TsoundIn& in) {
    EXPECT_TRUE(waitFor([&] { return in.totalBytesRecorded() >= 4 * 8820; }));
}

TEST_F(SoundOutEngine, OneShotMlsArrivesWholeAtTheBenchInput) {
    TsoundIn in;
    TsoundOut out;
    out.FSOrun.store(&onRun);
    out.SetWFS(format(44100, 16));
    TrecWaveGO g = defaultGenerator();
    g.wfs = format(44100, 16);
    g.modeL = g.modeR = kSignalMls;
    g.MLSsize = 12;
    g.Conti = 0;
    out.SetSound(g);
    ASSERT_TRUE(out.isOneShot());
    const auto x = recordOneShot(in, 44100, [&] {
        quietStart(in);
        EXPECT_EQ(out.doSound(true), kOutAccepted);
        // The cycle ends by itself: the engine stops after the buffers in flight have played.
        EXPECT_TRUE(waitFor([&] { return gRunCalls.load() >= 2 && !out.getRunning(); }));
    });
    EXPECT_EQ(out.getlastError(), 0);

    std::vector<int8_t> cells(2 << 12);
    ASSERT_TRUE(MLSgenerate(12, cells.data()));
    size_t first = 0;
    while (first < x.size() / 2 && x[2 * first] == 0.0)
        ++first;
    ASSERT_GT(first, 0u) << "the recording began after the sequence";
    ASSERT_LT(first + 4095, x.size() / 2) << "sequence not recorded";
    // Input reads a 16-bit sample s as s / 32768.
    const double one = 32767.0 / 32768.0;
    int64_t nonZero = 0;
    for (size_t j = 0; j < x.size() / 2; ++j) {
        const double want = j >= first && j < first + 4095 ? one * cells[j - first] : 0.0;
        ASSERT_EQ(x[2 * j], want) << j;
        ASSERT_EQ(x[2 * j + 1], want) << j;
        nonZero += x[2 * j] != 0.0;
    }
    EXPECT_EQ(nonZero, 4095);
}

TEST_F(SoundOutEngine, SineAtMinus6dBReadsItsRmsAtTheBenchInput) {
    TsoundIn in;
    TsoundOut out;
    out.SetWFS(format(44100, 16));
    TrecWaveGO g = defaultGenerator();
    g.wfs = format(44100, 16);
    g.GenFreqL = g.GenFreqR = 997;
    g.voldB_L = g.voldB_R = -6.02;
    out.SetSound(g);
    ASSERT_EQ(out.doSound(true), kOutAccepted);
    ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > 22050; })); // past the fade-in
    // 44100 frames hold exactly 997 periods.
    const auto x = recordOneShot(in, 44100, [] {});
    stopAndWait(out);
    for (int ch = 0; ch < 2; ++ch) {
        double sq = 0;
        for (size_t j = 0; j < 44100; ++j)
            sq += x[2 * j + ch] * x[2 * j + ch];
        // 0.5 / sqrt 2 = 0.35355; the 16-bit path changes it by far less than 0.1 %.
        EXPECT_NEAR(std::sqrt(sq / 44100), 0.3536, 0.3536e-3) << ch;
    }
}

TEST_F(SoundOutEngine, PlaysExactlyWhatTheRendererWrites) {
    // Pink noise with a fixed seed exercises buffers, fades, the filter state and the noise
    // generator; the bench wire at 16 bits is exact, so every recorded sample must equal the
    // sample rendered without a device (aligned at the first sound).
    TsoundIn in;
    TsoundOut out;
    TrecWaveGO g = defaultGenerator();
    g.wfs = format(44100, 16);
    g.modeL = kSignalPinkNoise;
    g.modeR = kSignalTriangle;
    g.GenFreqR = 1234;
    g.voldB_L = -3;
    out.SetSound(g);
    out.seedNoise(99);
    const auto x = recordOneShot(in, 44100, [&] {
        quietStart(in);
        EXPECT_EQ(out.doSound(true), kOutAccepted);
        EXPECT_TRUE(waitFor([&] { return out.framesPlayed() > 30000; }));
    });
    stopAndWait(out);

    ToutSynth synth;
    synth.seed(99);
    synth.restart();
    std::vector<int16_t> want(2 * 44100);
    renderGenerator(synth, g, 44100, reinterpret_cast<uint8_t*>(want.data()));
    expectRecordingEqualsRender(x, want);
}

TEST_F(SoundOutEngine, PlaysTheFormulaTheRendererWrites) {
    // Formula synthesis through the engine's own evaluator, prepared on its worker: what the
    // bench records equals the renderer's samples, and the engine clears the New flag.
    TsoundIn in;
    TsoundOut out;
    TrecWaveGO g = defaultGenerator();
    g.wfs = format(44100, 16);
    g.modeL = g.modeR = kSignalSynthesis;
    copyToBuffer(g.WaF.functionStr, kFormulaCapacity, u"A*sin(F1)+0.2*cos(F2)");
    copyToBuffer(g.WaF.VnameStr, kVariableTextCapacity, u"A;F1;F2;");
    copyToBuffer(g.WaF.VvalueStr, kVariableTextCapacity, u"0.5;1000;3100;");
    g.WaF.New = g.WaF.Valid = true;
    out.SetSound(g);
    const auto x = recordOneShot(in, 44100, [&] {
        quietStart(in);
        EXPECT_EQ(out.doSound(true), kOutAccepted);
        EXPECT_TRUE(waitFor([&] { return out.framesPlayed() > 30000; }));
    });
    EXPECT_FALSE(loadShared(out.TheSound.WaF.New));
    EXPECT_EQ(out.getlastError(), 0);
    stopAndWait(out);

    TformulaSynthesis formula;
    ToutSynth synth;
    synth.setFormulaSynth(&formula);
    synth.restart();
    std::vector<int16_t> want(2 * 44100);
    renderGenerator(synth, g, 44100, reinterpret_cast<uint8_t*>(want.data()));
    expectRecordingEqualsRender(x, want);
}

TEST_F(SoundOutEngine, CheckedFormulaItCannotUseIsReported) {
    TsoundOut out;
    out.FSOrun.store(&onRun);
    out.setFSOerror(&onError);
    TrecWaveGO g = defaultGenerator();
    g.wfs = format(48000, 16);
    g.modeL = g.modeR = kSignalSynthesis;
    copyToBuffer(g.WaF.functionStr, kFormulaCapacity, u"sin(F1");
    copyToBuffer(g.WaF.VnameStr, kVariableTextCapacity, u"F1;");
    copyToBuffer(g.WaF.VvalueStr, kVariableTextCapacity, u"1000;");
    g.WaF.New = g.WaF.Valid = true;
    out.SetSound(g);
    // 18 when the worker has already met the formula by the time doSound returns.
    const int32_t r = out.doSound(true);
    EXPECT_TRUE(r == kOutAccepted || r == kOutDeviceError) << r;
    ASSERT_TRUE(waitFor([&] { return gErrorCalls.load() >= 1; }));
    EXPECT_EQ(out.getlastError(), kSynthInvalidParameter);
    // Silence plays on (the host sees the error, and no run state while it stands).
    const uint64_t played = out.framesPlayed();
    EXPECT_TRUE(waitFor([&] { return out.framesPlayed() > played + 4800; }));
    stopAndWait(out);
}

TEST_F(SoundOutEngine, DeviceThatCannotOpenReportsAndStaysStopped) {
    writeBench("OpenErrorOutput=4");
    TsoundOut out;
    out.FSOrun.store(&onRun);
    out.setFSOerror(&onError);
    out.SetWFS(format(48000, 16));
    // 18 when the worker has already failed to open the device by the time doSound returns.
    const int32_t r = out.doSound(true);
    EXPECT_TRUE(r == kOutAccepted || r == kOutDeviceError) << r;
    ASSERT_TRUE(waitFor([&] { return gRunCalls.load() >= 1 && gErrorCalls.load() >= 1; }));
    EXPECT_FALSE(out.getRunning());
    EXPECT_EQ(out.getlastError(), 4);
    EXPECT_EQ(out.getlastError(), 4); // kept until the next start

    writeBench("LatencyMs=0");
    EXPECT_EQ(out.doSound(true), kOutAccepted);
    ASSERT_TRUE(waitFor([&] { return out.getRunning(); }));
    EXPECT_EQ(out.getlastError(), 0);
    stopAndWait(out);
}

TEST_F(SoundOutEngine, StalledDeviceIsStopped) {
    writeBench("StallOutputAfterBuffers=2");
    TsoundOut out;
    out.FSOrun.store(&onRun);
    out.SetWFS(format(48000, 16, 10));
    out.doSound(true);
    ASSERT_TRUE(waitFor([&] { return out.getRunning(); }));
    // No buffer back for 20 latencies: the worker stops the device.
    ASSERT_TRUE(waitFor([&] { return !out.getRunning() && gRunCalls.load() >= 2; }));
}

TEST_F(SoundOutEngine, FormatChangeWhilePlayingWaitsForTheNextStart) {
    TsoundOut out;
    out.SetWFS(format(44100, 16, 20));
    out.doSound(true);
    ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > 4000; }));
    Twfs other = format(96000, 32, 45);
    other.buffers = 3;
    out.SetWFS(other);
    EXPECT_EQ(out.getWFS().Wf.Format.nSamplesPerSec, 96000u);
    EXPECT_EQ(out.getbits(), 32);
    const uint64_t before = out.framesPlayed();
    ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > before + 4000; }));
    EXPECT_TRUE(out.getRunning());
    out.doSound(true); // restart in the new format
    ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > 8000 && out.getRunning(); }));
    stopAndWait(out);
    EXPECT_EQ(out.getlastError(), 0);
}

TEST_F(SoundOutEngine, UnplayableFormatIsRefused) {
    TsoundOut out;
    Twfs bits = format(48000, 16);
    bits.Wf.Format.wBitsPerSample = 12;
    Twfs mono = format(48000, 16);
    mono.Wf.Format.nChannels = 1;
    Twfs rate = format(48000, 32, 2000);
    rate.Wf.Format.nSamplesPerSec = 4000000000u; // would size gigabyte buffers
    for (const Twfs& w : {bits, mono, rate}) {
        out.SetWFS(w);
        out.doSound(true);
        ASSERT_TRUE(waitFor([&] { return out.getlastError() != 0; }));
        EXPECT_EQ(out.getlastError(), kWaveErrBadFormat);
        EXPECT_FALSE(out.getRunning());
    }
}

TEST_F(SoundOutEngine, SoundFileLoopsOnTheOutputDevice) {
    const auto path = std::filesystem::path(TONALYX_BINARY_DIR) /
                      ("sound_out_file_" + std::to_string(getpid()) + ".wav");
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<double> tone(4410); // 0.1 s, 441 Hz: whole periods, so the loop is seamless
        for (size_t k = 0; k < tone.size(); ++k)
            tone[k] = 0.5 * std::sin(2 * std::numbers::pi * 441 * k / 44100);
        sf_writef_double(f, tone.data(), static_cast<sf_count_t>(tone.size()));
        sf_close(f);
    }
    TsoundIn in;
    TsoundOut out;
    out.FSOrun.store(&onRun);
    out.SetWFS(format(48000, 16)); // the file plays at its own rate
    storeShared(out.TheSound.modeR, int32_t{kSignalSoundFile});
    copyToBuffer(out.TheSound.ufname, kFilePathCapacity, path.string());
    EXPECT_EQ(out.doSound(true), kOutAccepted);
    EXPECT_GE(gRunCalls.load(), 1); // fired in the caller's thread (and by the worker)
    EXPECT_TRUE(out.getRunning());
    ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > 3 * 4410; }));
    const auto x = recordOneShot(in, 8820, [] {});
    double sq = 0;
    for (size_t j = 0; j < 8820; ++j)
        sq += x[2 * j + 1] * x[2 * j + 1];
    EXPECT_NEAR(std::sqrt(sq / 8820), 0.5 / std::sqrt(2.0), 2e-3);
    EXPECT_EQ(out.doSound(false), 0);
    ASSERT_TRUE(waitFor([&] { return !out.getRunning(); }));

    // A missing or unreadable file is refused at once.
    copyToBuffer(out.TheSound.ufname, kFilePathCapacity, (path.string() + ".missing"));
    EXPECT_EQ(out.doSound(true), kOutDeviceError);
    EXPECT_FALSE(out.getRunning());
    std::filesystem::remove(path);
}

// A 16-bit PCM WAV whose header claims any rate and channel count, with 1 KB of data.
void writeWavHeader(const std::filesystem::path& path, uint32_t rate, uint16_t channels) {
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<char>(v));
        b.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t data = 1024;
    b += "RIFF";
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(static_cast<uint32_t>(uint64_t{rate} * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    b += "data";
    u32(data);
    b.append(data, '\0');
    std::ofstream(path, std::ios::binary) << b;
}

TEST_F(SoundOutEngine, HostileSoundFilesAreRefusedWithAResultCode) {
    const auto dir = std::filesystem::path(TONALYX_BINARY_DIR) /
                     ("sound_out_hostile_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        uint32_t rate; // 0: not a WAV file
        uint16_t channels;
        uint32_t code;
    };
    const Case cases[] = {
        {"huge rate, many channels", 2000000000u, 64, kWaveErrBadFormat},
        {"400 MHz stereo", 400000000u, 2, kWaveErrBadFormat},
        {"rate below audio", 10, 2, kWaveErrBadFormat},
        {"too many channels", 48000, 200, kWaveErrBadFormat},
        {"fifo", 0, 0, kWaveErrInvalidParam}, // would block the host in the open
        {"folder", 0, 0, kWaveErrInvalidParam},
        {"missing", 0, 0, kWaveErrInvalidParam},
    };
    TsoundOut out;
    out.SetWFS(format(48000, 16));
    storeShared(out.TheSound.modeR, int32_t{kSignalSoundFile});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        if (c.rate)
            writeWavHeader(path, c.rate, c.channels);
        else if (std::string(c.name) == "fifo")
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (std::string(c.name) == "folder")
            std::filesystem::create_directories(path);
        copyToBuffer(out.TheSound.ufname, kFilePathCapacity, path.string());
        EXPECT_EQ(out.doSound(true), kOutDeviceError);
        EXPECT_EQ(out.getlastError(), c.code);
        EXPECT_FALSE(out.getRunning());
    }
    // A playable header of the same size still plays.
    writeWavHeader(dir / "fine.wav", 44100, 2);
    copyToBuffer(out.TheSound.ufname, kFilePathCapacity, (dir / "fine.wav").string());
    EXPECT_EQ(out.doSound(true), kOutAccepted);
    ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > 4410; }));
    EXPECT_EQ(out.doSound(false), 0);
    ASSERT_TRUE(waitFor([&] { return !out.getRunning(); }));
    std::filesystem::remove_all(dir);
}

TEST_F(SoundOutEngine, SettingsRoundTripAndCoercion) {
    TsoundOut out;
    auto ini = IniDocument::fromText("[OSound]\n"
                                     "GenFreqR=1234.5\nvolL=-3\nModeL=99\nModeR=6\n"
                                     "MLSsize=40\nrepTime=2\nAnzWave=-3\ndualTfunc=3\n"
                                     "ipsVorlaufzeit=5\nipsnachlaufzeit=abc\n"
                                     "WAFfuncstr=sin(2*pi*f*t)\noniL=0\n");
    out.LoadSFromFile(*ini);
    TrecWaveGO s{};
    RecordSequence seq;
    snapshotGenerator(out.TheSound, s, seq, true);
    EXPECT_EQ(s.GenFreqR, 1234.5);
    EXPECT_EQ(s.GenFreqL, 440);
    EXPECT_EQ(s.voldB_L, -3);
    EXPECT_EQ(s.modeL, kSignalSine);
    EXPECT_EQ(s.modeR, kSignalMls);
    EXPECT_EQ(s.MLSsize, 12);
    EXPECT_EQ(s.repTime_ms, 1000);
    EXPECT_EQ(s.AnzWave, 10);
    EXPECT_EQ(s.dualTfunc, RL);
    EXPECT_FALSE(s.wfs.oniL);
    EXPECT_TRUE(s.wfs.oniR);
    EXPECT_FALSE(s.WaF.New);
    EXPECT_EQ(utf16ToUtf8(fromBuffer(s.WaF.functionStr, kFormulaCapacity)), "sin(2*pi*f*t)");
    EXPECT_EQ(out.vorlaufzeit_sec.load(), 0.009);
    EXPECT_EQ(out.Nachlaufzeit_sec.load(), 0.009);
    EXPECT_TRUE(out.isOneShot());

    auto saved = IniDocument::fromText("");
    out.SaveSToFile(*saved);
    auto again = IniDocument::fromText(saved->text());
    TsoundOut second;
    second.LoadSFromFile(*again);
    TrecWaveGO t{};
    snapshotGenerator(second.TheSound, t, seq, true);
    EXPECT_EQ(std::memcmp(&s, &t, sizeof s), 0);
}

} // namespace
} // namespace tonalyx
