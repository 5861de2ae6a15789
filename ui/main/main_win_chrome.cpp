// MainWin's own chrome: layout on resize, the borderless frame, the pin, the hint texts with the
// default button, activation, and closing.
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QWindow>
#include <string>

#include "platform/qt/qt_text.h"
#include "ui/main/frame_zone.h"
#include "ui/main/layout_main_win.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_texts.h"

namespace xl {
namespace {

// Qt's events drive this code, and most branches turn on two modes: a page filling the screen, and
// BrowserOnly. A resize reads the controls' current rects, passes them with the window size to the
// free layout function and writes back what it returns. In BrowserOnly mode the window's own
// surface also serves as its frame, so mouse position picks the cursor and starts moves or
// resizes. Focus changes in the two text boxes decide which button Enter presses. Pin changes go
// through one helper that alters the window flags, and closing stores the frame before the close
// action runs.
Rect Get(const QWidget* w) {
    const QRect g = w->geometry();
    return Rect{g.x(), g.y(), g.width(), g.height()};
}

// Skips controls already in place, so a repeated layout sets no geometry.
void Put(QWidget* w, const Rect& r) {
    if (Get(w) != r) w->setGeometry(r.left, r.top, r.width, r.height);
}

}  // namespace

void MainWin::LayoutMainWin() {
    QWidget* browser = browser_control_->Widget();
    // The browser takes the whole window and the other controls keep their old rects;
    // OnPageFullScreen clears the flag and runs the layout again on the way back.
    if (page_full_screen_) {
        browser->setGeometry(rect());
        PlaceStatusNote();
        return;
    }
    // The rects are matched by position, so this order must follow the fields of MainWinRects. All
    // are read before the first Put, so the calculation never sees a half-moved form.
    const MainWinRects current{
        Get(browser),           Get(divider_bar_),    Get(side_menu_list_),
        Get(file_selector_),    Get(keyword_box_),    Get(keyword_search_button_),
        Get(menu_back_button_), Get(link_box_),       Get(play_button_),
        Get(search_button_),    Get(account_button_), Get(association_button_),
        Get(monitor_button_),   Get(pin_button_),     Get(side_menu_button_)};
    // Unqualified, the name would find this member function instead of the free one.
    const MainWinRects next = xl::LayoutMainWin(current, width(), height(), BrowserOnly());
    Put(browser, next.browser);
    Put(divider_bar_, next.divider);
    PlaceStatusNote();
    if (BrowserOnly()) return;
    Put(side_menu_list_, next.side_menu);
    Put(file_selector_, next.selector);
    Put(keyword_box_, next.keyword_box);
    Put(keyword_search_button_, next.keyword_search);
    Put(menu_back_button_, next.menu_back);
    Put(link_box_, next.link_box);
    Put(play_button_, next.play);
    Put(search_button_, next.search_window);
    Put(account_button_, next.account_window);
    Put(association_button_, next.association);
    Put(monitor_button_, next.monitor);
    Put(pin_button_, next.pin);
    Put(side_menu_button_, next.side_menu_button);
}

void MainWin::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutMainWin();
}

void MainWin::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // The browser accepts input only while the window is active.
        browser_control_->Widget()->setEnabled(isActiveWindow());
    }
}

void MainWin::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const Qt::CursorShape shape =
        BrowserOnly() ? ZoneCursor(FrameZoneAt(p.x(), p.y(), width(), height())) : Qt::ArrowCursor;
    // Moves arrive in quick succession; the cursor is set only when the zone's shape differs.
    if (cursor().shape() != shape) setCursor(shape);
    QWidget::mouseMoveEvent(event);
}

void MainWin::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !BrowserOnly()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    const Qt::Edges edges = ZoneEdges(FrameZoneAt(p.x(), p.y(), width(), height()));
    // The native window may not exist yet. Once started, the move or resize is run by the window
    // system; a zone without edges means move.
    if (QWindow* window = windowHandle()) {
        if (edges == Qt::Edges{}) {
            window->startSystemMove();
        } else {
            window->startSystemResize(edges);
        }
    }
    LayoutMainWin();
}

void MainWin::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere on the window presses the default button, as in a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Outside a QDialog, Qt lets both buttons be default at once; the play button is tested
        // first and wins. A hidden or disabled button is passed over.
        for (QPushButton* b : {play_button_, keyword_search_button_}) {
            if (b->isDefault() && b->isVisible() && b->isEnabled()) {
                b->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

bool MainWin::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::FocusOut)
        return QWidget::eventFilter(watched, event);
    // A context menu takes the focus for a moment and gives it back; the box is not left.
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
        return QWidget::eventFilter(watched, event);
    const bool in = type == QEvent::FocusIn;
    if (watched == link_box_) {
        if (in) {
            // Entering the link box replaces its text with the clipboard's, even when that is
            // empty; the hint then returns on leaving.
            link_box_->setText(QGuiApplication::clipboard()->text());
            play_button_->setDefault(true);
        } else {
            if (link_box_->text().isEmpty())
                link_box_->setText(QString::fromUtf8(main_texts::kLinkHint));
            play_button_->setDefault(false);
        }
    } else if (watched == keyword_box_) {
        if (in) {
            keyword_box_->clear();
            keyword_search_button_->setDefault(true);
        } else if (keyword_box_->text().isEmpty()) {
            keyword_box_->setText(QString::fromUtf8(main_texts::kKeywordHint));
            keyword_search_button_->setDefault(false);
        }
    }
    // The event is passed on, so the box still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void MainWin::OnPinClicked() {
    // The caption itself holds the pin state.
    const bool was_off = pin_button_->text() == QString::fromUtf8(main_texts::kPinOff);
    pin_button_->setText(QString::fromUtf8(was_off ? main_texts::kPinOn : main_texts::kPinOff));
    SetAlwaysOnTop(was_off);
}

void MainWin::SetWindowFlagsInPlace(Qt::WindowFlags flags) {
    if (flags == windowFlags()) return;
    QWindow* window = windowHandle();
    // With nothing on screen, the plain Qt call has no window to hide.
    if (window == nullptr || !isVisible()) {
        setWindowFlags(flags);
        return;
    }
    // QWidget::setWindowFlags would hide a shown window; the platform window takes the change
    // while it stays on screen.
    overrideWindowFlags(flags);
    // overrideWindowFlags changes only the widget's record, so the platform window must be told
    // separately.
    window->setFlags(flags);
}

// Leaves the caption alone, so the monitor can raise the window for a prompt while the pin reads
// off.
void MainWin::SetAlwaysOnTop(bool on) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    SetWindowFlagsInPlace(flags);
    if (on && isVisible()) raise();
}

void MainWin::closeEvent(QCloseEvent* event) {
    const Qt::WindowStates not_normal =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    // A minimized, maximized or fullscreen frame is not stored, so the last normal one stays in
    // the settings.
    if (!(windowState() & not_normal)) {
        const QRect outer = frameGeometry();
        state_.settings.SetWindowFrame(outer.x(), outer.y(), outer.width(), outer.height());
    }
    event->accept();
    if (close_action_) close_action_();
}

}  // namespace xl
