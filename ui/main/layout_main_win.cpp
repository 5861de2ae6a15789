/*
 * Runs one layout pass on a copy of the current rectangles, which are both input and output. A
 * size not yet assigned in the pass still has its earlier value, so statement order matters and a
 * changed height may need a second pass to settle.
 */
#include "ui/main/layout_main_win.h"

#include <algorithm>

namespace xl {
namespace {

Rect Place(int left, int top, int width, int height) {
    return Rect{left, top, std::max(width, 0), std::max(height, 0)};
}

void LayoutBrowserOnly(MainWinRects& r, int cw, int ch) {
    // Subtracts the divider's old height. Once that is 5, a 1000 x 600 client gives a browser
    // height of 585 and a divider at 590, leaving 5 pixels below.
    r.browser = Place(5, 5, cw - 10, ch - r.divider.height - 10);
    r.divider = Place(5, r.browser.height + 5, cw - 10, 5);
}

void LayoutBottomRow(MainWinRects& r, int cw) {
    const int buttons = r.play.width + r.search_window.width + r.association.width +
                        r.monitor.width + r.pin.width + r.side_menu_button.width +
                        r.account_window.width;
    const int row_top = r.browser.height + r.selector.height + r.divider.height;
    // The link box takes what the buttons leave: their fixed widths add up to 476, so cw = 1000
    // gives 524.
    r.link_box = Place(0, row_top, cw - buttons, 24);
    int left = r.link_box.width;
    r.play = Place(left, row_top, 48, 24);
    left += r.play.width;
    r.search_window = Place(left, row_top, 72, 24);
    left += r.search_window.width;
    r.account_window = Place(left, row_top, 60, 24);
    left += r.account_window.width;
    r.association = Place(left, row_top, 80, 24);
    left += r.association.width;
    r.monitor = Place(left, row_top, 80, 24);
    left += r.monitor.width;
    r.pin = Place(left, row_top, 56, 24);
    left += r.pin.width;
    r.side_menu_button = Place(left, row_top, 80, 24);
}

void LayoutFull(MainWinRects& r, int cw, int ch) {
    // The side menu's width is kept, never computed: at 0 the browser fills the client width and
    // the keyword row starts beyond its right edge.
    r.browser = Place(0, 0, cw - r.side_menu.width,
                      ch - r.play.height - r.selector.height - r.divider.height);
    r.divider = Place(0, r.browser.height, cw + 10, 5);
    r.side_menu = Place(r.browser.width, r.keyword_box.height, r.side_menu.width,
                        r.browser.height - r.keyword_box.height);
    r.selector = Place(0, r.browser.height + r.divider.height, cw, 20);
    r.keyword_box = Place(r.side_menu.left, 0, 100, 24);
    r.keyword_search = Place(r.side_menu.left + r.keyword_box.width, 0, 24, 24);
    r.menu_back = Place(r.keyword_search.left + r.keyword_search.width, 0, 41, 24);
    LayoutBottomRow(r, cw);
}

}  // namespace

MainWinRects LayoutMainWin(const MainWinRects& current, int client_width, int client_height,
                           bool browser_only) {
    MainWinRects r = current;
    if (browser_only) {
        LayoutBrowserOnly(r, client_width, client_height);
    } else {
        LayoutFull(r, client_width, client_height);
    }
    return r;
}

}  // namespace xl
