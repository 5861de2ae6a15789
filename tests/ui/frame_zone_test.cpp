/*
 * Runs a table of points in a 200 by 100 window through FrameZoneAt and feeds the zone it gives to
 * ZoneCursor, HitTestCode and ZoneEdges. The three lookups get the computed zone, not the expected
 * one, so a wrong zone can fail several expectations of its row at once.
 */
#include "ui/main/frame_zone.h"

#include <gtest/gtest.h>

namespace xl {
namespace {

TEST(FrameZone, ZonesCursorsAndCodes) {
    struct Case {
        int x, y;
        FrameZone zone;
        Qt::CursorShape cursor;
        int code;
        Qt::Edges edges;
    };
    // With these sizes the right strip starts at x = 196 and the bottom strip at y = 96; 195 and
    // 95 are already outside.
    const int w = 200, h = 100;
    const Case cases[] = {
        {0, 0, FrameZone::kTopLeft, Qt::SizeFDiagCursor, 13, Qt::TopEdge | Qt::LeftEdge},
        {4, 4, FrameZone::kTopLeft, Qt::SizeFDiagCursor, 13, Qt::TopEdge | Qt::LeftEdge},
        {199, 99, FrameZone::kBottomRight, Qt::SizeFDiagCursor, 17, Qt::BottomEdge | Qt::RightEdge},
        {2, 97, FrameZone::kBottomLeft, Qt::SizeBDiagCursor, 16, Qt::BottomEdge | Qt::LeftEdge},
        {197, 2, FrameZone::kTopRight, Qt::SizeBDiagCursor, 14, Qt::TopEdge | Qt::RightEdge},
        {3, 50, FrameZone::kLeft, Qt::SizeHorCursor, 10, Qt::LeftEdge},
        {196, 50, FrameZone::kRight, Qt::SizeHorCursor, 11, Qt::RightEdge},
        // x > W - 5 is strict: the right strip is four pixels wide, the left one five.
        {195, 50, FrameZone::kElsewhere, Qt::ArrowCursor, 2, {}},
        {5, 50, FrameZone::kElsewhere, Qt::ArrowCursor, 2, {}},
        {100, 0, FrameZone::kTop, Qt::SizeAllCursor, 2, {}},
        {100, 96, FrameZone::kBottom, Qt::SizeVerCursor, 15, Qt::BottomEdge},
        {100, 95, FrameZone::kElsewhere, Qt::ArrowCursor, 2, {}},
    };
    for (const Case& c : cases) {
        // Puts the point into each failure message; the expectations name only the zone.
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const FrameZone zone = FrameZoneAt(c.x, c.y, w, h);
        EXPECT_EQ(zone, c.zone);
        EXPECT_EQ(ZoneCursor(zone), c.cursor);
        EXPECT_EQ(HitTestCode(zone), c.code);
        EXPECT_EQ(ZoneEdges(zone), c.edges);
    }
}

}  // namespace
}  // namespace xl
