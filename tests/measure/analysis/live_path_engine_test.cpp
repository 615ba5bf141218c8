// The live path and the file path read the same distortion: a sine played through the virtual
// bench's polynomial device under test is recorded by the input engine and measured with the
// analysis functions, then the same frames are written to a 24-bit WAV file as the record command
// writes them and measured by 'tonalyx analyze'. Both must agree within 0.05 dB, and both must
// read the closed form of the polynomial.
#include "cli/sound_session.h"
#include "dsp/samplemem.h"
#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/block_averager.h"
#include "soundservice/boundary_records.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tonalyx;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kPoints = 65536;
constexpr int32_t kBlocks = 2;
constexpr int32_t kSkip = kRate / 2; // fade-in and bench latency

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(LivePath, BenchLoopbackAndRecordedFileReadTheSameDistortion) {
    const fs::path dir = fs::temp_directory_path() / ("tonalyx_live_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream ini(dir / "poly.ini");
        ini << "[Bench]\nLatencyMs=5\n[Left]\nPoly=1,0.1,-0.2\n[Right]\nPoly=1,0.1,-0.2\n";
    }
    ::setenv("TONALYX_BENCH", (dir / "poly.ini").c_str(), 1);
    ::setenv("TONALYX_AUDIO", "bench", 1);

    cli::SoundSession session;
    std::string error;
    ASSERT_TRUE(session.bind(error)) << error;
    ASSERT_TRUE(session.init(error)) << error;
    session.selectOutput(0, kRate, 24);
    session.selectInput(0, kRate, 24);
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    ASSERT_NE(go, nullptr);
    go->modeL = go->modeR = kSignalSine;
    go->GenFreqL = go->GenFreqR = 1000;
    go->voldB_L = go->voldB_R = 20 * std::log10(0.5);
    go->ToneDura_ms = -1;
    go->wPlaysnd = false;
    ASSERT_TRUE(session.startOutput(error)) << error;
    const int32_t frames = kSkip + kBlocks * kPoints;
    Tsamplemem block(2 * frames);
    ASSERT_TRUE(session.recordOneShot(2 * frames, std::chrono::seconds(20), block, error)) << error;

    // Live: the analysis functions on the recorded block.
    const double* left = block.smpoi() + 2 * kSkip;
    SpectrumAverager avg(kPoints, 8);
    for (int32_t b = 0; b < kBlocks; ++b)
        avg.add(left + 2 * b * kPoints, 2);
    Tsamplemem spectra;
    avg.spectrum(dBMode_dbFS, spectra);
    cAnaPara ap;
    ap.fsampFreq = kRate;
    ap.lsampFFTPoints = kPoints;
    ap.lfvon = 20;
    ap.lfbis = 20000;
    ap.Hx = 0x1FE;
    const double live = distortionRatio(spectra, ap, nullptr);
    // y = x + 0.1 x^2 - 0.2 x^3 of 0.5 sin: harmonics 0.0125 and 0.00625 on 0.48125.
    EXPECT_NEAR(live, -30.744, 0.05);

    // File: the same frames as a 24-bit WAV, through the command line.
    const fs::path wav = dir / "recorded.wav";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_double(f, block.smpoi() + 2 * kSkip, kBlocks * kPoints), kBlocks * kPoints);
    sf_close(f);
    const std::string out = run(std::string(TONALYX_CLI) + " analyze " + wav.string() +
                                " --analyses thd --no-noise --channel left --json");
    const size_t at = out.find("\"thd_db\": ");
    ASSERT_NE(at, std::string::npos) << out;
    const double file = std::strtod(out.c_str() + at + 10, nullptr);
    EXPECT_NEAR(file, live, 0.05) << out;
    std::printf("THD live %.4f dB, file %.4f dB\n", live, file);
    fs::remove_all(dir);
}

// Wow and flutter measured live: a 3150 Hz tone through the bench's frequency-modulation stage
// (4 Hz, 0.1 % peak deviation) reads 0.099 % DIN within 0.005 %, as the same signal from a file.
TEST(LivePath, BenchFrequencyModulationReadsItsWowAndFlutter) {
    const fs::path dir =
        fs::temp_directory_path() / ("tonalyx_livewf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream ini(dir / "fm.ini");
        ini << "[Bench]\nLatencyMs=5\n[Left]\nFM=4,0.1\n[Right]\nSource=none\n";
    }
    ::setenv("TONALYX_BENCH", (dir / "fm.ini").c_str(), 1);
    ::setenv("TONALYX_AUDIO", "bench", 1);

    cli::SoundSession session;
    std::string error;
    ASSERT_TRUE(session.bind(error)) << error;
    ASSERT_TRUE(session.init(error)) << error;
    session.selectOutput(0, kRate, 24);
    session.selectInput(0, kRate, 24);
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    ASSERT_NE(go, nullptr);
    go->modeL = go->modeR = kSignalSine;
    go->GenFreqL = go->GenFreqR = 3150;
    go->voldB_L = go->voldB_R = 20 * std::log10(0.5);
    go->ToneDura_ms = -1;
    go->wPlaysnd = false;
    ASSERT_TRUE(session.startOutput(error)) << error;
    constexpr int32_t n = 262144;
    const int32_t frames = kSkip + n;
    Tsamplemem block(2 * frames);
    ASSERT_TRUE(session.recordOneShot(2 * frames, std::chrono::seconds(30), block, error)) << error;

    SpectrumAverager avg(n, 8);
    avg.add(block.smpoi() + 2 * kSkip, 2);
    Tsamplemem spectra;
    avg.spectrum(dBMode_dbFS, spectra);
    cAnaPara ap;
    ap.fsampFreq = kRate;
    ap.lsampFFTPoints = n;
    const double wf = std::pow(10.0, wowFlutter(spectra, avg.lastBlock(), ap) / 20) * 100;
    EXPECT_NEAR(wf, 0.099, 0.005);
    EXPECT_NEAR(ap.fresultWufDrift, 0.0, 0.01);
    std::printf("W&F live %.4f %%, drift %.4f %%\n", wf, ap.fresultWufDrift);
    fs::remove_all(dir);
}

} // namespace
