/*
 * Sorts a point into one of nine zones, then looks up the hit code, cursor and resize edges for
 * that zone. The lookups must agree: a zone whose hit code drags the window has no resize edges.
 * The top strip is such a zone, so the upper edge can be resized only from its two corners.
 */
#include "ui/main/frame_zone.h"

namespace xl {

FrameZone FrameZoneAt(int x, int y, int w, int h) {
    // The comparisons are strict: with w = 1000, x from 0 to 4 is left and x from 996 up is right.
    const bool left = x < 5;
    const bool right = x > w - 5;
    const bool top = y < 5;
    const bool bottom = y > h - 5;
    // Corners come before sides because a corner point passes both side tests: (2, 3) is left and
    // top, and would end as kLeft if that were tested first.
    if (left && top) return FrameZone::kTopLeft;
    if (right && bottom) return FrameZone::kBottomRight;
    if (left && bottom) return FrameZone::kBottomLeft;
    if (right && top) return FrameZone::kTopRight;
    if (left) return FrameZone::kLeft;
    if (right) return FrameZone::kRight;
    if (top) return FrameZone::kTop;
    if (bottom) return FrameZone::kBottom;
    return FrameZone::kElsewhere;
}

int HitTestCode(FrameZone zone) {
    switch (zone) {
        case FrameZone::kTopLeft:
            return 13;
        case FrameZone::kBottomRight:
            return 17;
        case FrameZone::kBottomLeft:
            return 16;
        case FrameZone::kTopRight:
            return 14;
        case FrameZone::kLeft:
            return 10;
        case FrameZone::kRight:
            return 11;
        case FrameZone::kBottom:
            return 15;
        case FrameZone::kTop:
        case FrameZone::kElsewhere:
            return 2;
    }
    return 2;
}

Qt::CursorShape ZoneCursor(FrameZone zone) {
    switch (zone) {
        case FrameZone::kTopLeft:
        case FrameZone::kBottomRight:
            return Qt::SizeFDiagCursor;
        case FrameZone::kBottomLeft:
        case FrameZone::kTopRight:
            return Qt::SizeBDiagCursor;
        case FrameZone::kLeft:
        case FrameZone::kRight:
            return Qt::SizeHorCursor;
        // A press here moves the window, hence the move cursor and not the vertical one of
        // kBottom.
        case FrameZone::kTop:
            return Qt::SizeAllCursor;
        case FrameZone::kBottom:
            return Qt::SizeVerCursor;
        case FrameZone::kElsewhere:
            return Qt::ArrowCursor;
    }
    return Qt::ArrowCursor;
}

Qt::Edges ZoneEdges(FrameZone zone) {
    switch (zone) {
        case FrameZone::kTopLeft:
            return Qt::TopEdge | Qt::LeftEdge;
        case FrameZone::kBottomRight:
            return Qt::BottomEdge | Qt::RightEdge;
        case FrameZone::kBottomLeft:
            return Qt::BottomEdge | Qt::LeftEdge;
        case FrameZone::kTopRight:
            return Qt::TopEdge | Qt::RightEdge;
        case FrameZone::kLeft:
            return Qt::LeftEdge;
        case FrameZone::kRight:
            return Qt::RightEdge;
        case FrameZone::kBottom:
            return Qt::BottomEdge;
        case FrameZone::kTop:
        case FrameZone::kElsewhere:
            return {};
    }
    return {};
}

}  // namespace xl
