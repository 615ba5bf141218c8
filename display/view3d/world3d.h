// A small central-projection engine: world points seen from an eye point towards a reference
// point, mapped onto an off-screen canvas. The waterfall view derives from it; the engine itself
// owns no widget, so the same object paints on screen, into pictures and in headless tests.
#pragma once

#include "display/diagram/canvas.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tonalyx {

// Projection state: pen, pixel window, window mapping, eye and reference point and the
// projection coefficients.
struct PLOTREC {
    int32_t XPOS = 0, YPOS = 0, LASTX = 0, LASTY = 0;
    int32_t XMIN = 0, XMAX = 4000, YMIN = 0, YMAX = 3000;
    double P = 1, Q = 1, S = 0, T = 0;
    double XB = 0, YB = 0, ZB = 0, XM = 0, YM = 0, ZM = 0;
    double A = 0, B = 0, C = 0, UX = 0, UY = 0, TA = 0;
    double UA = 0, VA = 0, RA = 0;
    double VX = 0, VY = 0, VZ = 0;
};

// Pixels of one polyline or polygon: the counted points, then (after the last point) the two
// floor points that close an area.
struct PointBuffer {
    std::vector<DiaPoint> pts;
    int32_t pois = 0;  // points announced
    int32_t count = 0; // points appended (floor points not counted)
    int32_t floor = 0; // floor points placed after the counted ones (0 or 2)
};

class T3dworld {
  public:
    static constexpr double kMinDepth = 1e-35;

    explicit T3dworld(std::unique_ptr<DiagramCanvas> canvas);
    virtual ~T3dworld();
    T3dworld(const T3dworld&) = delete;
    T3dworld& operator=(const T3dworld&) = delete;

    struct Projected {
        double g, u, v; // depth and projected coordinates
    };

    void VIEWPOINT_2D(double XBETi, double YBETi, double ZBETi, double XFL, double YFL, double ZFL);
    Projected ProjectPoint(double X, double Y, double Z) const;
    // Pixel of a projected point, unrounded.
    double pixX(double u) const { return Plot2.P * u + Plot2.S; }
    double pixY(double v) const { return Plot2.Q * v + Plot2.T; }

    void MOVE_2D(double X, double Y, double Z);
    void DRAW_2D(double X, double Y, double Z);
    // False (outputs unchanged) for a point at or behind the eye.
    bool getPix_2D(double X, double Y, double Z, int32_t& xr, int32_t& yr) const;
    void Text_2D(double X, double Y, double Z, std::string_view str);
    void textOut2d(int32_t x, int32_t y, std::string_view tstr);

    PointBuffer _3Dsetpoints(int32_t pois);
    void _3Dsetpoints(PointBuffer& buffer, int32_t pois); // the same, reusing its storage
    void _3Dsetpoint(PointBuffer& buffer, double x0, double yw, double z0, int32_t ind);
    // Pixel of a point of the cube, as _3Dsetpoint places it.
    DiaPoint cubePixel(double x0, double yw, double z0) const;
    // _3Dsetpoint with the point's pixel already known; x0 and z0 still place the floor.
    void _3Dsetpixel(PointBuffer& buffer, DiaPoint px, double x0, double z0, int32_t ind);
    // _3Dsetpixel for n pixels px[0], px[step], px[2 step] ... with indices ind, ind + 1, ...;
    // xLast and z0 place the floor should the last of them close the buffer.
    void _3Dsetpixels(PointBuffer& buffer, const DiaPoint* px, int32_t n, int32_t step, int32_t ind,
                      double xLast, double z0);
    // A row of points that share their x (a frequency axis): setRowX keeps the terms of each
    // x for the current view, rowPixels then places the n points (x[k], y[k], z) exactly as
    // cubePixel does, one division pair per point. A new view needs a new setRowX.
    void setRowX(const double* x, int32_t n);
    void rowPixels(const double* y, double z, DiaPoint* out) const;
    void _3Ddrawpoints(PointBuffer& buffer, int32_t Flaeche, uint32_t cl);

    // New panel size: the viewpoint set-up is re-run and the bitmap resized.
    virtual void Resize(int32_t w, int32_t h);
    virtual void Paintit(DiagramCanvas& Btm);
    // Pen of lines and of the outlines of filled areas.
    void penLine(uint32_t colour, int32_t width);

    DiagramCanvas& bitmap() { return *Bitm2; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const PLOTREC& plot() const { return Plot2; }

    double XBET() const { return FXBET; }
    double YBET() const { return FYBET; }
    double ZBET() const { return FZBET; }
    double XFLU() const { return FXFLU; }
    double YFLU() const { return FYFLU; }
    double ZFLU() const { return FZFLU; }
    void setXBET(double v) { VIEWPOINT_2D(v, FYBET, FZBET, FXFLU, FYFLU, FZFLU); }
    void setYBET(double v) { VIEWPOINT_2D(FXBET, v, FZBET, FXFLU, FYFLU, FZFLU); }
    void setZBET(double v) { VIEWPOINT_2D(FXBET, FYBET, v, FXFLU, FYFLU, FZFLU); }
    void setXFLU(double v) { VIEWPOINT_2D(FXBET, FYBET, FZBET, v, FYFLU, FZFLU); }
    void setYFLU(double v) { VIEWPOINT_2D(FXBET, FYBET, FZBET, FXFLU, v, FZFLU); }
    void setZFLU(double v) { VIEWPOINT_2D(FXBET, FYBET, FZBET, FXFLU, FYFLU, v); }

  protected:
    // The canvas the pen operations draw on (the bitmap, or the one Paintit was given).
    DiagramCanvas& cv() { return cv_ ? *cv_ : *Bitm2; }
    // A line between two pixels given in double, clipped to a margin around the pixel window
    // before any conversion to integers.
    void clippedLine(double x0, double y0, double x1, double y1);
    void SetWindow();
    // Reduces each run of points in one pixel column to the points that cover the same pixels;
    // returns the new count.
    static int32_t thinColumns(DiaPoint* p, int32_t n);
    void fillInColumns(const DiaPoint* p, int32_t n, uint32_t fill);

    double FXBET = 0, FYBET = 0, FZBET = 0;
    double FXFLU = 0, FYFLU = 0, FZFLU = 0;
    PLOTREC Plot2;
    int32_t xuOld = 32000, yvOld = 32000, apo = 0, apor = 0;
    std::unique_ptr<DiagramCanvas> Bitm2;
    DiagramCanvas* cv_ = nullptr;
    uint32_t brush_ = 0xFFFFFF;
    uint32_t pen_ = 0;
    int32_t penWidth_ = 1;
    std::vector<double> hits_;     // column crossings of a filled outline, grouped by column
    std::vector<int32_t> hitFrom_; // start of each column's group in hits_
    std::vector<int32_t> hitEnd_;  // end of each column's group while hits_ fills
    // Per x of the row: x, A·d, UX·d, VX·d, and UX·d, VX·d measured from the reference point.
    static constexpr size_t kRowTerms = 6;
    std::vector<double> rowX_;
    std::vector<DiaSpan> spans_;
    int32_t width_ = 200, height_ = 200;
};

} // namespace tonalyx
