// The oscilloscope's screen painted into a picture: grid, cursor lines, both traces, the
// trigger mark, the read-outs and the scale texts. The window and the command line's picture
// both paint through here.
#pragma once

#include "measure/scope/scope_traces.h"

#include <QImage>

namespace tonalyx {

// The cursors on the screen: the first position from the press, the second from the drag
// (0: not set); the texts are anchored at (mx, my).
struct ScopeCursors {
    int curposX = 0, curposXn = 0, curposY = 0, curposYn = 0;
    int mx = 0, my = 0;
    bool VatCur = true, FatCur = true; // voltage and time cursors enabled
    ScopeCursorTexts texts;
    bool hasTexts = false;
};

// Horizontal scale of the traces, pixels per ms, and their shift in pixels (with the x10
// magnification: x10 and x20).
struct ScopeXMap {
    double scale;
    int shift;
};
ScopeXMap scopeXMap(const ScopeTraces& t, int width);

// Paints the screen of `t` into `image` (its whole size). `blinkOn`: this paint shows "trigg"
// when a trigger was found.
void paintScope(QImage& image, const ScopeTraces& t, const ScopeColours& colours,
                const ScopeCursors& cursors, bool blinkOn);

} // namespace tonalyx
