// Settings files written by an earlier build load to the same state and save byte for byte
// the same: every section of the program's settings file (see tests/support/settings_fixture.h).
#include "app/main_settings.h"
#include "binding/sound_settings.h"
#include "display/diagram/diagram.h"
#include "display/diagram_window/diagram_window.h"
#include "display/meter/level_bar_graph.h"
#include "display/view3d/child3d.h"
#include "display/view3d/view3d_dialogs.h"
#include "display/view3d/waterfall.h"
#include "measure/analysis_params.h"
#include "measure/sweep/sweep_settings.h"
#include "platform/ini_store.h"
#include "platform/text.h"
#include "platform/version.h"
#include "soundservice/boundary_records.h"

#include "tests/support/file_test.h"
#include "tests/support/gui.h"
#include "tests/support/settings_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace tonalyx {
namespace {

namespace fs = std::filesystem;

// Fixture files live in the source tree, so a build folder anywhere finds the same inputs and
// expected texts.
const fs::path kFixtures = fs::path(TONALYX_SOURCE_DIR) / "tests/app/settings_fixtures";

using test::StateText;

// STATE is a short local name for TONALYX_STATE, which adds one field to a StateText. It is
// #undef'd after the last case so it does not reach code below.
#define STATE TONALYX_STATE

// The fields are added in this fixed order, and that order is the order of lines in the text the
// case returns. Reordering or adding a field therefore changes that text.
void describe(StateText& s, const cAnaPara& a) {
    STATE(s, a.bTHDmess);
    STATE(s, a.bIMmess);
    STATE(s, a.bLevelmess);
    STATE(s, a.bSignal2Noisemess);
    STATE(s, a.bModDistMess);
    STATE(s, a.bWuFmess);
    STATE(s, a.WuFfreq);
    STATE(s, a.WuFFilter);
    STATE(s, a.WuFeFilter);
    STATE(s, a.WuFBP);
    STATE(s, a.WuFmode);
    STATE(s, a.iMeasLines);
    STATE(s, a.bFundAuto);
    STATE(s, a.bFilterFFT);
    STATE(s, a.fresultFundamental);
    STATE(s, a.Hx);
    STATE(s, a.DistortionUnitInPercent);
    STATE(s, a.lfvon);
    STATE(s, a.lfbis);
    STATE(s, a.fFundlow);
    STATE(s, a.filter);
    STATE(s, a.UserFname);
    STATE(s, a.bResultTextLeft);
    STATE(s, a.bResultTextRight);
    STATE(s, a.bResultTextDetails);
    STATE(s, a.iResultTextSize);
}

void describe(StateText& s, const cFFTdat& f) {
    STATE(s, f.FFTwin);
    STATE(s, f.SamplesFFT);
    STATE(s, f.AveValue);
    STATE(s, f.Sbefore);
    STATE(s, f.fdbMode);
    STATE(s, f.DiagramForm);
    STATE(s, f.fft3Dstepping_ms);
    STATE(s, f.echo_ms);
    STATE(s, f.fftbeg_samp);
    STATE(s, f.triggLevel);
    STATE(s, f.asyncIps);
    STATE(s, f.mlsAutoRecogn);
    STATE(s, f.peakAuto);
    STATE(s, f.nextcurve);
    STATE(s, f.refmess);
    STATE(s, f.ips2ch);
    STATE(s, f.s2isphase);
    STATE(s, f.s2isGD);
    STATE(s, f.commentFFT);
    STATE(s, f.showbeforeIps_ms);
}

void describe(StateText& s, const Twobdat& w) {
    STATE(s, w.wobfrom);
    STATE(s, w.wobto);
    STATE(s, w.wobAnzSteps);
    STATE(s, w.wobSyncSteps);
    STATE(s, w.pegdigL);
    STATE(s, w.pegdigR);
    STATE(s, w.wobSync);
    STATE(s, w.wobconti);
    STATE(s, w.woblin);
    STATE(s, w.wobphase);
    STATE(s, w.RefMess);
    STATE(s, w.pmin);
    STATE(s, w.pmax);
    STATE(s, w.Rs);
    STATE(s, w.mImpMode);
    STATE(s, w.startmess_ms);
    STATE(s, w.totalasyncmess_s);
    STATE(s, w.mSweepMode);
    STATE(s, w.pause_s);
    STATE(s, w.nextCurve);
    STATE(s, w.waitOn1kHz);
    STATE(s, w.thresholdLevel_dB);
    STATE(s, w.wobCC);
    STATE(s, w.Rshunt);
    STATE(s, w.Ushunt_mV);
    STATE(s, w.TrackFilter);
    STATE(s, w.ZAutoRange);
    STATE(s, w.ZLogAxis);
    // The track filter is reached through a pointer that must be set once the sweep data is
    // loaded. Its level and coupling are read through accessors rather than fields.
    const tFilterBlock& b = *w.TrackFilterBlock;
    STATE(s, b.bypass);
    STATE(s, b.Delay_samps);
    STATE(s, b.leveldB());
    STATE(s, b.levLin());
    STATE(s, b.cpll());
    STATE(s, b.oniLL());
    // The filter block has two equaliser stages, aEq[0] and aEq[1]. Each is described by the same
    // ten values in turn.
    for (size_t i = 0; i < 2; ++i) {
        const TIIRObj& f = b.aEq[i];
        STATE(s, f.Bypassed());
        STATE(s, f.Typ());
        STATE(s, f.Freq());
        STATE(s, f.Gain());
        STATE(s, f.Att());
        STATE(s, f.Ratio());
        STATE(s, f.Amax());
        STATE(s, f.Grad());
        STATE(s, f.Q());
        STATE(s, f.FilterChar());
    }
}

// Calibration values come partly from the nested cal record and partly from MainSettings itself.
// inMixLev4Cal is listed between them in this order.
void describe(StateText& s, const MainSettings& m) {
    STATE(s, m.firstStart);
    STATE(s, m.textSep);
    STATE(s, m.inCorName);
    STATE(s, m.outCorName);
    STATE(s, m.inCorActive);
    STATE(s, m.outCorActive);
    STATE(s, m.autoNamed);
    STATE(s, m.monitor);
    STATE(s, m.left);
    STATE(s, m.top);
    STATE(s, m.windowState);
    STATE(s, m.width);
    STATE(s, m.height);
    STATE(s, m.measuringMode);
    STATE(s, m.avgType);
    STATE(s, m.nahConti);
    STATE(s, m.soundDllName);
    STATE(s, m.presetPath);
    STATE(s, m.asTextFname);
    STATE(s, m.asDiaFname);
    STATE(s, m.asInCorFname);
    STATE(s, m.asOutCorFname);
    STATE(s, m.colForm);
    STATE(s, m.colSoundOff);
    STATE(s, m.colSoundOn);
    STATE(s, m.frameInterval_ms);
    STATE(s, m.processPrio);
    STATE(s, m.ioDlgLink);
    STATE(s, m.timeDebug);
    STATE(s, m.cal.InCalVal_mV);
    STATE(s, m.cal.OutCalVal_mV);
    STATE(s, m.inMixLev4Cal);
    STATE(s, m.cal.MicSens_mVpPaL);
    STATE(s, m.cal.MicSens_mVpPaR);
    STATE(s, m.cal.PreAmp_dBL);
    STATE(s, m.cal.PreAmp_dBR);
    STATE(s, m.audioInChannel);
    STATE(s, m.outVolume);
    STATE(s, m.inVolume);
}

void describe(StateText& s, const TYAXgroup& g) {
    STATE(s, g.Fymax);
    STATE(s, g.Fymin);
    STATE(s, g.FyScalog);
    STATE(s, g.fEinh);
    STATE(s, g.Fyaxisvis);
}

void describe(StateText& s, const Tcurve& c) {
    STATE(s, c.FColLine);
    STATE(s, c.Sfreq);
    STATE(s, c.FDFilter);
    STATE(s, c.MarkerP.x);
    STATE(s, c.MarkerP.y);
    STATE(s, c.MarkPat);
    STATE(s, c.Fcvis);
    STATE(s, c.Fsel);
    STATE(s, c.Flogx);
    STATE(s, c.FValuelogY);
    STATE(s, c.Name);
    STATE(s, c.Comment);
    STATE(s, c.FileName);
    STATE(s, c.Cygroup);
    STATE(s, c.FlineMode);
    STATE(s, c.FlineWidth);
    STATE(s, c.Foperation);
    STATE(s, c.Fop1);
    STATE(s, c.Fop2);
    STATE(s, c.FdbMode);
    STATE(s, c.frem2Name);
}

void describe(StateText& s, const TDiagramm& d) {
    STATE(s, d.FColCur);
    STATE(s, d.FColDia);
    STATE(s, d.FColGrid);
    STATE(s, d.FColmargin);
    STATE(s, d.FColtext);
    STATE(s, d.FCollogo);
    STATE(s, d.FColRangeL);
    STATE(s, d.FcolExtraL);
    STATE(s, d.FYaxisMode);
    STATE(s, d.FcompPink);
    STATE(s, d.Fxlog);
    STATE(s, d.Fystepauto);
    STATE(s, d.Fsliding);
    STATE(s, d.Flogo);
    STATE(s, d.FyDiaSteps);
    STATE(s, d.Fmfreq);
    STATE(s, d.Fmpeg);
    STATE(s, d.Fmflan);
    STATE(s, d.FaroundIps);
    STATE(s, d.FaroundMin);
    STATE(s, d.FaroundMax);
    STATE(s, d.Fxmax);
    STATE(s, d.Fxmin);
    STATE(s, d.bDrawPolyLine);
    STATE(s, d.FDia2Up);
    STATE(s, d.FRangeLines);
    STATE(s, d.FExtraLine);
    STATE(s, d.Frem1);
    STATE(s, d.FPrec);
    STATE(s, d.FDigits);
    STATE(s, d.FTlines);
    STATE(s, d.OriSizeLines);
    STATE(s, d.Height());
    // With FsaveOfirst set, only y-group 0 and curve 0 are described, so n is 1. Otherwise all
    // kCurves groups and curves are described, groups first and then curves.
    const int32_t n = d.FsaveOfirst ? 1 : TDiagramm::kCurves;
    for (int32_t g = 0; g < n; ++g)
        describe(s, d.aYgroup[g]);
    for (int32_t k = 0; k < n; ++k)
        describe(s, *d.aline[k]);
}

void describe(StateText& s, const TLevelBarGraph& m) {
    STATE(s, m.ffixmaxdB);
    STATE(s, m.ffixmindB);
    STATE(s, m.ColOver());
    STATE(s, m.ColNormal());
    STATE(s, m.OnOff());
}

void describe(StateText& s, const T3Ddiagr& v) {
    STATE(s, v.Xmin());
    STATE(s, v.Xmax());
    STATE(s, v.Ymin());
    STATE(s, v.Ymax());
    STATE(s, v.Zbands());
    STATE(s, v.FDfilter);
    STATE(s, v.FyaxisMode);
    STATE(s, v.FBackCol);
    STATE(s, v.FLineCol);
    STATE(s, v.FgridCol);
    STATE(s, v.FFlaeCol);
    STATE(s, v.FTextCol);
    STATE(s, v.FDiaBGCol);
    STATE(s, v.Fflaeche);
    STATE(s, v.FYmaxAuto);
    STATE(s, v.XBET());
    STATE(s, v.YBET());
    STATE(s, v.ZBET());
    STATE(s, v.XFLU());
    STATE(s, v.YFLU());
    STATE(s, v.ZFLU());
}

// A fixture is loaded from `in` into fresh objects, which are described and saved into `out`
// (a path no document has been opened for).
struct FixtureCase {
    const char* name;
    // roundTrip reads the fixture at `in` and returns the described state. It writes the same
    // loaded state into each path in `outs`, so every output should come out equal.
    std::function<std::string(const fs::path& in, const std::vector<fs::path>& outs)> roundTrip;
};

// GoogleTest calls this to print a parameter, so a failing case shows its name rather than the
// struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.name;
}

// The state is described right after loading, before any save. Each output gets its own document,
// and updateFile writes it to disk.
std::string analysisCase(const fs::path& in, const std::vector<fs::path>& outs) {
    auto doc = IniDocument::open(in);
    cAnaPara a;
    a.LoadAnafromIniL(*doc, "ANALYSE");
    StateText s;
    describe(s, a);
    for (const auto& out : outs) {
        auto o = IniDocument::open(out);
        a.SaveAnatoIniL(*o, "ANALYSE");
        EXPECT_TRUE(o->updateFile());
    }
    return s.str();
}

// Two independent FFT records are loaded from sections fft2d and fftnah. Both are described in
// that order and both are saved into each output. Here the result of each save call is the thing
// checked.
std::string fftCase(const fs::path& in, const std::vector<fs::path>& outs) {
    auto doc = IniDocument::open(in);
    StateText s;
    cFFTdat f[2];
    const char* topics[] = {"fft2d", "fftnah"};
    for (int i = 0; i < 2; ++i) {
        f[i].LoadFFTfromIniL(*doc, topics[i]);
        describe(s, f[i]);
    }
    for (const auto& out : outs) {
        auto o = IniDocument::open(out);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(f[i].SaveFFTtoIniL(*o, topics[i]));
    }
    return s.str();
}

// The sweep record chooses its own section inside loadWobdat and saveWobdat, so no section name is
// passed here.
std::string sweepCase(const fs::path& in, const std::vector<fs::path>& outs) {
    auto doc = IniDocument::open(in);
    Twobdat w;
    loadWobdat(w, *doc);
    StateText s;
    describe(s, w);
    for (const auto& out : outs) {
        auto o = IniDocument::open(out);
        saveWobdat(w, *o);
        EXPECT_TRUE(o->updateFile());
    }
    return s.str();
}

// "/data" and "varnDefault.so" are the defaults load uses when the fixture lacks a preset folder
// or sound library name. loadIndividual then reads the per-installation part from the same
// document.
std::string mainCase(const fs::path& in, const std::vector<fs::path>& outs) {
    auto doc = IniDocument::open(in);
    MainSettings m;
    m.load(*doc, "/data", "varnDefault.so");
    m.loadIndividual(*doc);
    StateText s;
    describe(s, m);
    // The version and the time of saving are the build's and the moment's, not the state's.
    const std::string version = doc->readString("General", "Version", "");
    const std::string revision = doc->readString("General", "Revision", "");
    const std::string build = doc->readString("General", "Build", "");
    const std::string time = doc->readString("General", "SaveTime", "");
    for (const auto& out : outs) {
        auto o = IniDocument::open(out);
        m.save(*o, "Quarvel");
        m.saveIndividual(*o);
        // The output first has to carry this build's revision and build number. Then the fixture's
        // four values are written back, so the file can match the fixture byte for byte.
        EXPECT_EQ(o->readString("General", "Revision", ""),
                  std::to_string(TONALYX_VERSION_REVISION));
        EXPECT_EQ(o->readString("General", "Build", ""), std::to_string(TONALYX_VERSION_BUILD));
        o->writeString("General", "Version", version);
        o->writeString("General", "Revision", revision);
        o->writeString("General", "Build", build);
        o->writeString("General", "SaveTime", time);
        EXPECT_TRUE(o->updateFile());
    }
    return s.str();
}

// The window is given a fixed size before loading, so that size-dependent state such as the
// diagram's Height() is the same on every run.
std::string diagramWindowCase(const fs::path& in, const std::vector<fs::path>& outs) {
    Tdiafrm w;
    w.resize(900, 600);
    tdiaset ds;
    w.loadDia(in, "fft2d", &ds);
    StateText s;
    describe(s, w.diagram());
    describe(s, *w.levelMeter());
    s.add("ConCCselections", w.ConCCselections);
    s.add("ConCCcurves", w.ConCCcurves);
    s.add("visTdom", w.visTdom);
    s.add("font.family", w.font().family().toStdString());
    s.add("font.pointSize", w.font().pointSize());
    s.add("font.bold", w.font().bold());
    s.add("font.italic", w.font().italic());
    for (const auto& out : outs)
        EXPECT_TRUE(w.saveDia(out, "fft2d"));
    return s.str();
}

// The 3D child window is tied to its settings tool and sized 800 by 800 before it loads section
// fft3d.
std::string view3dCase(const fs::path& in, const std::vector<fs::path>& outs) {
    Tview3dset tool;
    TChild3D w(&tool);
    w.resize(800, 800);
    w.LoadDia(in, "fft3d");
    StateText s;
    s.add("OpenGldesi", w.OpenGldesi);
    s.add("makeOpenGL", w.makeOpenGL);
    // Each pair gives a label and a view angle or time setting, added in list order.
    for (const auto& [name, v] : {std::pair{"x1bet", w.x1bet},
                                  {"y1bet", w.y1bet},
                                  {"z1bet", w.z1bet},
                                  {"x1flu", w.x1flu},
                                  {"y1flu", w.y1flu},
                                  {"z1flu", w.z1flu},
                                  {"x2bet", w.x2bet},
                                  {"y2bet", w.y2bet},
                                  {"z2bet", w.z2bet},
                                  {"x2flu", w.x2flu},
                                  {"y2flu", w.y2flu},
                                  {"z2flu", w.z2flu},
                                  {"splitratio", w.splitratio},
                                  {"tstep", w.tstep},
                                  {"tfrom", w.tfrom}})
        s.add(name, v);
    s.add("FFTpoints", w.FFTpoints);
    s.add("FFTwin", w.FFTwin);
    s.add("zreverse", w.zreverse);
    s.add("tfromAuto", w.tfromAuto);
    describe(s, *w.diagr3D());
    describe(s, *w.diagrammZ());
    for (const auto& out : outs)
        EXPECT_TRUE(w.SaveDia(out, "fft3d"));
    return s.str();
}

// Both records are value-initialised, so any field LoadSoundSettings does not set starts at zero.
// The text fields are fixed-size buffers, read only up to their capacity. The formula texts are
// held as UTF-16 and are converted to UTF-8 for the description.
std::string soundCase(const fs::path& in, const std::vector<fs::path>& outs) {
    auto doc = IniDocument::open(in);
    TrecWaveGO go{};
    TrecISample isa{};
    LoadSoundSettings(*doc, &go, &isa);
    StateText s;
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
    s.add("go.ufname", std::string(fromBuffer(go.ufname, kFilePathCapacity)));
    STATE(s, go.wPlaysnd);
    STATE(s, go.AnaVol);
    s.add("go.WaF.functionStr", utf16ToUtf8(fromBuffer(go.WaF.functionStr, kFormulaCapacity)));
    s.add("go.WaF.VnameStr", utf16ToUtf8(fromBuffer(go.WaF.VnameStr, kVariableTextCapacity)));
    s.add("go.WaF.VvalueStr", utf16ToUtf8(fromBuffer(go.WaF.VvalueStr, kVariableTextCapacity)));
    STATE(s, isa.OneShotTime_Samps);
    STATE(s, isa.Mode);
    STATE(s, isa.wfs.mono);
    for (const auto& out : outs) {
        auto o = IniDocument::open(out);
        SaveSoundSettings(*o, &go, &isa);
        EXPECT_TRUE(o->updateFile());
    }
    return s.str();
}

#undef STATE

// Each case's name is used both to pick its fixture from kFixtures and as the suffix of its test
// name.
const FixtureCase kCases[] = {
    {"analysis", analysisCase},
    {"fft", fftCase},
    {"sweep", sweepCase},
    {"main", mainCase},
    {"diagram_window", diagramWindowCase},
    {"view3d", view3dCase},
    {"sound", soundCase},
};

class SettingsFixtures : public testing::TestWithParam<FixtureCase> {};

// guiApp is needed because the diagram window and 3D cases build widgets. checkSettingsFixture
// runs the case's roundTrip against the fixture named after it.
TEST_P(SettingsFixtures, LoadToTheSameStateAndSaveByteIdentical) {
    test::guiApp();
    test::checkSettingsFixture(kFixtures, GetParam().name, GetParam().roundTrip);
}

// The name generator turns each case into a test named after its section, for example
// EveryProgramSection/SettingsFixtures.LoadToTheSameStateAndSaveByteIdentical/analysis.
INSTANTIATE_TEST_SUITE_P(EveryProgramSection, SettingsFixtures, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tonalyx
