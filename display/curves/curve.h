// Curves and y-axis groups: the data behind a diagram. Plain objects without drawing code and
// without widgets; the diagram reads and writes their fields while it lays out and paints, the
// diagram window fills them from measurements, combines them and stores them.
//
// Everything here runs on the thread that owns the diagram (the GUI thread, the command line,
// tests). Nothing is shared with an audio thread.
#pragma once

#include "dsp/samplemem.h"
#include "measure/analysis_params.h"
#include "measure/core/diagram_defaults.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

class IniDocument;
class Tcorri;

enum enumYaxisMode : uint8_t { eYAMnormal, eYAM0db1kHz, eYAM0dbmaxV, eYAM0dbminV, eYAM0dbminFreq };

struct TFpoint {
    double x = 0;
    double y = 0;
};

// Pen styles in the order their ordinals are stored.
enum class LineStyle : uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, Clear, InsideFrame };

// Levels in dB (and loudness): combined as magnitudes 10^(v/20); the rest are linear values.
bool isLogValueKind(enumYvalueTyp kind);

// The value that stands for a missing level in resampled display data.
inline constexpr double kFloorDb = -195.0;

// Text shown when two curves cannot be combined.
inline constexpr std::string_view kUnitsMismatchText = "Units of the curves doesn't match !";

// One y-axis group. Its spin buttons belong to the diagram widget, so copying a group copies
// values only.
class TYAXgroup {
  public:
    explicit TYAXgroup(int32_t num = 0);

    void setGroup(int32_t ag);
    void setEinh(std::string_view Ei) { fEinh = Ei; }
    // Sets the grid step and derives the label decimals from it.
    void setYteil(double ay);
    void setScalog(bool ab);
    // Reads the group's keys from section Topic; ds may be null (built-in defaults).
    void load(const IniDocument& inif, std::string_view Topic, const tdiaset* ds);
    void save(IniDocument& inif, std::string_view Topic) const;

    int32_t FGroup = 0;
    char FgroupN = 'A';
    double Fyteil = 10;
    int32_t Fyko = 0;
    bool FyScalog = false;
    std::string fEinh = "filliDB";
    bool merk = false;
    double Fymax = 0, Fymin = -100;
    int32_t xpos = 0;
    bool Fyaxisvis = false;
    uint32_t Fcolor = 0;
    double GPixYPdat = 1;
    double FyOffDyn = 0;
    double FyoffStat = 0;
    double FyfakStat = 1;
};

// A point marked on a curve: where, in which colour, and why. A value that is not finite (an
// impedance that cannot be had) is marked at the top of the plot.
struct CurveMark {
    double x = 0, y = 0;
    uint32_t colour = 0;
    std::string text;
};

class Tcurve {
  public:
    explicit Tcurve(int32_t num = 0);
    // Deep copy of everything but Tag, FxIbeg and FxIend.
    Tcurve(const Tcurve& ac);
    Tcurve& operator=(const Tcurve&) = delete;
    ~Tcurve();

    void copyfrom(const Tcurve& ac);
    // Sfreq, Flogx, FValuelogY, Cygroup and the five memories.
    void copyValuesfrom(const Tcurve& ac);
    // Resets the presentation; data and ValidData stay.
    void clearall();

    // New data; the display copy too unless the diagram resamples it from the data at every
    // paint anyway (then the copy of the last paint stays until the next one).
    void SetOriY(const Tsamplemem* dats, bool displayCopy = true);
    void SetOriPh(const Tsamplemem* dats);
    // As SetOriY and SetOriPh, but taking the blocks: the curve's former blocks go back in
    // `values` and `*phases` (the caller owns them now, whatever their length). Without phases
    // (null, or an empty entry) the curve has none afterwards. A live display hands over a
    // spectrum at every frame; exchanging spares copying it.
    void takeValues(std::unique_ptr<Tsamplemem>& values, std::unique_ptr<Tsamplemem>* phases,
                    bool displayCopy = true);
    // A live signal, new at every hand-over: copied into the curve's own block without comparing
    // it first, and without the display copy, which stays as the last paint that needed one left
    // it (the diagram draws a live curve from its data).
    void putSignal(const Tsamplemem* dats);
    // As putSignal, taking the block: the curve's former block goes back in `dats`.
    void takeSignal(std::unique_ptr<Tsamplemem>& dats);
    void setNewPoints(int32_t point);
    void setPoint(int32_t ind, double y, double x);
    int32_t points() const { return OriY ? OriY->samples() : 0; }

    // First / last x, or the first / last non-zero one scanning inwards (0 if all are 0).
    double getxfbeg() const;
    double getxfend() const;

    // A correction table as a curve; Typ 0 input, 1 output correction (name prefix).
    void Cor2Curve(const Tcorri& cor, int32_t Typ);

    // Value of y (indexed like x) for the x interval von .. bis: interpolated when no source
    // point lies inside, the point when exactly one does, the peak of many; kFloorDb when the
    // interval lies before x. `last` is the search hint, moved to the upper index found.
    static double sumF(double von, double bis, const Tsamplemem& x, const Tsamplemem& y,
                       int32_t& last);

    bool adjCurveNeeded(const Tcurve& acurve) const;
    // Resamples OriY and OriPh linearly onto ac's x axis (held at the end values outside this
    // curve's range); returns the new point count.
    int32_t adj2curves(const Tcurve& ac);
    // Combines this curve with ac point by point as complex values. Returns 0, or -1 when the
    // kinds cannot be combined (nothing changed; show kUnitsMismatchText).
    int32_t Operation(const Tcurve& ac, enumOpTyp oper);
    int32_t doPeak(const Tcurve& acurve);
    int32_t doAddi(const Tcurve& c1, const Tcurve& c2);
    int32_t doSubtr(const Tcurve& c1, const Tcurve& c2);
    int32_t doMulti(const Tcurve& c1, const Tcurve& c2);
    int32_t doDivi(const Tcurve& c1, const Tcurve& c2);
    int32_t clearPeak();

    int32_t Cut2Ymax(double dBoffs);
    int32_t Cut2Ymin(double dBoffs);
    // Adds the offset once per memory.
    int32_t AddOffset(double dBoffs);
    // Reference level of the display copy for a y-axis mode (xc: the pixel axis).
    double checkYAxis(enumYaxisMode yaxisM, const Tsamplemem& xc) const;
    void setrem2Name(bool ab);

    // INI form. Num is the slot the curve is loaded into (-1: none); ds may be null.
    void load(const IniDocument& inif, std::string_view Topic, int32_t Num, const tdiaset* ds);
    void save(IniDocument& inif, std::string_view Topic) const;
    // Curve file: an INI section "aCurve" and the point block. loadfromFile returns the number of
    // points read (0: nothing changed); a message for the user goes to *error when given.
    int32_t loadfromFile(const std::string& Fname, std::string* error = nullptr);
    // False on success, true when the file could not be written.
    bool savetoFile(const std::string& Fname) const;

    int32_t line = 0;
    uint32_t FColLine = 0;
    uint32_t Tag = 0;
    int32_t Sfreq = 0;
    bool Fcvis = false;
    bool Fsel = true;
    // The phase memories are empty for a curve without phase; read them with bounds (as 0).
    std::unique_ptr<Tsamplemem> OriY, CpyY, OriPh, CpyPh, xaxis;
    int32_t Cygroup = 0;
    bool Flogx = false;
    enumYvalueTyp FValuelogY = edBFS;
    int32_t FDFilter = 0;
    std::string Name = "no name";
    std::string Comment = "...";
    std::string FileName = "*.cur";
    double PixYPdat = 0;
    TFpoint MarkerP;
    int32_t MarkPat = 0;
    std::vector<CurveMark> marks;
    bool ValidData = false;
    int32_t FxIbeg = 0, FxIend = 0;
    LineStyle FlineMode = LineStyle::Solid;
    int32_t FlineWidth = 1;
    enumOpTyp Foperation = eMeasure;
    int32_t Fop1 = 0, Fop2 = 1;
    int32_t Fspez = 0;
    edBModi FdbMode = dBMode_dbFS;
    bool frem2Name = false;
    // The unit the values were measured in ("" when unknown, as for older curve files). A curve
    // is drawn against a group only while the group shows this unit.
    std::string dataUnit;
    // Drawn and exported smoothed over 1/smoothOctave octave (0: as measured); the values stay.
    int32_t smoothOctave = 0;

    // Largest point count a curve file may announce.
    static constexpr int32_t kMaxFileSamples = 4194304;

  private:
    void copyPresentation(const Tcurve& ac);
};

// Owned copy of a memory (an empty memory for null).
std::unique_ptr<Tsamplemem> copyMem(const Tsamplemem* src);
// dst = copyMem(src) and dst = n values v, written into dst's own block when it has that length:
// a live display hands over curves of one length at every frame.
void assignMem(std::unique_ptr<Tsamplemem>& dst, const Tsamplemem* src);
// As assignMem without the comparison, for a block that is new at every hand-over.
void copyIntoMem(std::unique_ptr<Tsamplemem>& dst, const Tsamplemem* src);
void assignFilled(std::unique_ptr<Tsamplemem>& dst, int32_t n, double v);

} // namespace tonalyx
