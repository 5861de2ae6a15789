// The five-pixel frame of the borderless window: which zone a point is in, the cursor it shows
// and what a left-button press there does.
#pragma once

#include <Qt>

namespace xl {

enum class FrameZone {
    kTopLeft,
    kBottomRight,
    kBottomLeft,
    kTopRight,
    kLeft,
    kRight,
    kTop,
    kBottom,
    kElsewhere,
};

// x, y in client pixels; w, h the client size. Tested in this order, first match wins.
FrameZone FrameZoneAt(int x, int y, int w, int h);

// The system hit-test code of a zone: HTTOPLEFT 13, HTBOTTOMRIGHT 17, HTBOTTOMLEFT 16,
// HTTOPRIGHT 14, HTLEFT 10, HTRIGHT 11, HTBOTTOM 15; the top strip and everything else drag the
// window (HTCAPTION 2).
int HitTestCode(FrameZone zone);

Qt::CursorShape ZoneCursor(FrameZone zone);

// The edges a press resizes; none means the press moves the window.
Qt::Edges ZoneEdges(FrameZone zone);

}  // namespace xl
