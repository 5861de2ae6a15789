// Where MainWin's controls go for a client size. Pure arithmetic: each step reads the sizes of
// other controls as the earlier steps of the same pass left them.
#pragma once

namespace xl {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The controls a layout pass places, by role.
struct MainWinRects {
    Rect browser;           // 超文本浏览框1
    Rect divider;           // 分隔条
    Rect side_menu;         // 超级列表框1
    Rect selector;          // 组合框1
    Rect keyword_box;       // 编辑框3
    Rect keyword_search;    // 按钮6
    Rect menu_back;         // 按钮7
    Rect link_box;          // 编辑框1
    Rect play;              // 按钮2
    Rect search_window;     // 按钮3
    Rect account_window;    // 按钮5
    Rect association;       // 按钮1
    Rect monitor;           // 按钮4
    Rect pin;               // 置顶
    Rect side_menu_button;  // 应用列表
    friend bool operator==(const MainWinRects&, const MainWinRects&) = default;
};

// One layout pass from the controls' current rectangles. In browser-only mode only the browser
// and the divider bar move. A size that comes out below zero is applied as zero.
MainWinRects LayoutMainWin(const MainWinRects& current, int client_width, int client_height,
                           bool browser_only);

}  // namespace xl
