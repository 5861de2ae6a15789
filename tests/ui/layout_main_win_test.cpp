#include "ui/main/layout_main_win.h"

#include <gtest/gtest.h>

namespace xl {
namespace {

// The controls as the form creates them, before any layout pass.
MainWinRects DesignRects(int side_menu_width) {
    MainWinRects r;
    r.browser = {0, 8, 600, 400};
    r.divider = {96, 472, 224, 16};
    r.side_menu = {656, 80, side_menu_width, 10};
    r.selector = {8, 408, 312, 20};
    r.keyword_box = {653, 40, 99, 24};
    r.keyword_search = {752, 40, 24, 24};
    r.menu_back = {779, 40, 40, 24};
    r.link_box = {0, 424, 208, 32};
    r.play = {88, 424, 48, 24};
    r.search_window = {192, 424, 72, 24};
    r.account_window = {256, 424, 60, 24};
    r.association = {328, 424, 80, 24};
    r.monitor = {408, 424, 80, 24};
    r.pin = {488, 424, 56, 24};
    r.side_menu_button = {544, 424, 80, 24};
    return r;
}

MainWinRects Settled(int side_menu_width, int cw, int ch) {
    return LayoutMainWin(DesignRects(side_menu_width), cw, ch, false);
}

TEST(LayoutMainWin, FullModeAfterTheFirstPass) {
    struct Case {
        int side_menu, cw, ch;
        Rect browser, divider, side_menu_rect, selector, keyword_box, keyword_search, menu_back,
            link_box, play, side_menu_button;
    };
    const Case cases[] = {
        // Side menu shown: the strip at the right holds the keyword row and the list.
        {170,
         984,
         561,
         {0, 0, 814, 512},
         {0, 512, 994, 5},
         {814, 24, 170, 488},
         {0, 517, 984, 20},
         {814, 0, 100, 24},
         {914, 0, 24, 24},
         {938, 0, 41, 24},
         {0, 537, 508, 24},
         {508, 537, 48, 24},
         {904, 537, 80, 24}},
        // Side menu hidden: the keyword row sits at the client's right edge, out of sight.
        {0,
         984,
         561,
         {0, 0, 984, 512},
         {0, 512, 994, 5},
         {984, 24, 0, 488},
         {0, 517, 984, 20},
         {984, 0, 100, 24},
         {1084, 0, 24, 24},
         {1108, 0, 41, 24},
         {0, 537, 508, 24},
         {508, 537, 48, 24},
         {904, 537, 80, 24}},
        // Too small: sizes below zero are applied as zero and later steps read the zeros.
        {170,
         100,
         30,
         {0, 0, 0, 0},
         {0, 0, 110, 5},
         {0, 24, 170, 0},
         {0, 5, 100, 20},
         {0, 0, 100, 24},
         {100, 0, 24, 24},
         {124, 0, 41, 24},
         {0, 25, 0, 24},
         {0, 25, 48, 24},
         {396, 25, 80, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side_menu << " " << c.cw << "x" << c.ch);
        // The second pass starts from the first one's results, as every later resize does.
        const MainWinRects r = LayoutMainWin(Settled(c.side_menu, c.cw, c.ch), c.cw, c.ch, false);
        EXPECT_EQ(r.browser, c.browser);
        EXPECT_EQ(r.divider, c.divider);
        EXPECT_EQ(r.side_menu, c.side_menu_rect);
        EXPECT_EQ(r.selector, c.selector);
        EXPECT_EQ(r.keyword_box, c.keyword_box);
        EXPECT_EQ(r.keyword_search, c.keyword_search);
        EXPECT_EQ(r.menu_back, c.menu_back);
        EXPECT_EQ(r.link_box, c.link_box);
        EXPECT_EQ(r.play, c.play);
        EXPECT_EQ(r.side_menu_button, c.side_menu_button);
    }
}

TEST(LayoutMainWin, BottomRowPacksTheButtonsInOrder) {
    const MainWinRects r = LayoutMainWin(Settled(0, 1000, 600), 1000, 600, false);
    const Rect row[] = {r.play,    r.search_window, r.account_window,  r.association,
                        r.monitor, r.pin,           r.side_menu_button};
    const int widths[] = {48, 72, 60, 80, 80, 56, 80};
    int left = 1000 - 476;
    EXPECT_EQ(r.link_box.width, left);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(row[i], (Rect{left, 576, widths[i], 24})) << i;
        left += widths[i];
    }
}

TEST(LayoutMainWin, FirstPassReadsTheDesignSizes) {
    // The divider bar is still 16 high when the browser is sized; the next pass uses its 5.
    const MainWinRects first = Settled(0, 1000, 600);
    EXPECT_EQ(first.browser, (Rect{0, 0, 1000, 600 - 24 - 20 - 16}));
    EXPECT_EQ(first.divider, (Rect{0, 540, 1010, 5}));
    EXPECT_EQ(first.side_menu, (Rect{1000, 24, 0, 540 - 24}));
    const MainWinRects second = LayoutMainWin(first, 1000, 600, false);
    EXPECT_EQ(second.browser, (Rect{0, 0, 1000, 551}));
}

TEST(LayoutMainWin, BrowserOnlyMovesTwoControls) {
    const MainWinRects full = LayoutMainWin(Settled(170, 800, 500), 800, 500, false);
    struct Case {
        int cw, ch;
        Rect browser, divider;
    };
    const Case cases[] = {
        {800, 500, {5, 5, 790, 485}, {5, 490, 790, 5}},
        {8, 12, {5, 5, 0, 0}, {5, 5, 0, 5}},
    };
    for (const Case& c : cases) {
        MainWinRects r = LayoutMainWin(full, c.cw, c.ch, true);
        EXPECT_EQ(r.browser, c.browser);
        EXPECT_EQ(r.divider, c.divider);
        r.browser = full.browser;
        r.divider = full.divider;
        EXPECT_EQ(r, full) << "only the browser and the divider bar move";
    }
}

}  // namespace
}  // namespace xl
