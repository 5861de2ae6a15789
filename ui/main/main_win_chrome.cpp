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

#include "platform/ansi_literal.h"
#include "platform/qt/qt_text.h"
#include "ui/main/frame_zone.h"
#include "ui/main/layout_main_win.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_texts.h"

namespace xl {
namespace {

Rect Get(const QWidget* w) {
    const QRect g = w->geometry();
    return Rect{g.x(), g.y(), g.width(), g.height()};
}

void Put(QWidget* w, const Rect& r) {
    if (Get(w) != r) w->setGeometry(r.left, r.top, r.width, r.height);
}

}  // namespace

void MainWin::LayoutMainWin() {
    QWidget* browser = 超文本浏览框1->Widget();
    if (page_full_screen_) {
        browser->setGeometry(rect());
        PlaceStatusNote();
        return;
    }
    const MainWinRects current{Get(browser), Get(分隔条), Get(超级列表框1), Get(组合框1),
                               Get(编辑框3), Get(按钮6),  Get(按钮7),       Get(编辑框1),
                               Get(按钮2),   Get(按钮3),  Get(按钮5),       Get(按钮1),
                               Get(按钮4),   Get(置顶),   Get(应用列表)};
    const MainWinRects next = xl::LayoutMainWin(current, width(), height(), BrowserOnly());
    Put(browser, next.browser);
    Put(分隔条, next.divider);
    PlaceStatusNote();
    if (BrowserOnly()) return;
    Put(超级列表框1, next.side_menu);
    Put(组合框1, next.selector);
    Put(编辑框3, next.keyword_box);
    Put(按钮6, next.keyword_search);
    Put(按钮7, next.menu_back);
    Put(编辑框1, next.link_box);
    Put(按钮2, next.play);
    Put(按钮3, next.search_window);
    Put(按钮5, next.account_window);
    Put(按钮1, next.association);
    Put(按钮4, next.monitor);
    Put(置顶, next.pin);
    Put(应用列表, next.side_menu_button);
}

void MainWin::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutMainWin();
}

void MainWin::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        超文本浏览框1->Widget()->setEnabled(isActiveWindow());
    }
}

void MainWin::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const Qt::CursorShape shape =
        BrowserOnly() ? ZoneCursor(FrameZoneAt(p.x(), p.y(), width(), height())) : Qt::ArrowCursor;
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
        for (QPushButton* b : {按钮2, 按钮6}) {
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
    if (watched == 编辑框1) {
        if (in) {
            编辑框1->setText(QGuiApplication::clipboard()->text());
            按钮2->setDefault(true);
        } else {
            if (编辑框1->text().isEmpty())
                编辑框1->setText(QString::fromUtf8(main_texts::kLinkHint));
            按钮2->setDefault(false);
        }
    } else if (watched == 编辑框3) {
        if (in) {
            编辑框3->clear();
            按钮6->setDefault(true);
        } else if (编辑框3->text().isEmpty()) {
            编辑框3->setText(QString::fromUtf8(main_texts::kKeywordHint));
            按钮6->setDefault(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWin::OnPinClicked() {
    const bool was_off = 置顶->text() == QString::fromUtf8(main_texts::kPinOff);
    置顶->setText(QString::fromUtf8(was_off ? main_texts::kPinOn : main_texts::kPinOff));
    SetAlwaysOnTop(was_off);
}

void MainWin::SetWindowFlagsInPlace(Qt::WindowFlags flags) {
    if (flags == windowFlags()) return;
    QWindow* window = windowHandle();
    if (window == nullptr || !isVisible()) {
        setWindowFlags(flags);
        return;
    }
    // QWidget::setWindowFlags would hide a shown window; the platform window takes the change
    // while it stays on screen.
    overrideWindowFlags(flags);
    window->setFlags(flags);
}

void MainWin::SetAlwaysOnTop(bool on) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    SetWindowFlagsInPlace(flags);
    if (on && isVisible()) raise();
}

void MainWin::closeEvent(QCloseEvent* event) {
    const Qt::WindowStates not_normal =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(windowState() & not_normal)) {
        const QRect outer = frameGeometry();
        for (const auto& [key, value] :
             {std::pair{"左边", outer.x()}, std::pair{"顶边", outer.y()},
              std::pair{"宽度", outer.width()}, std::pair{"高度", outer.height()}}) {
            state_.settings.WriteSetting(Ansi(key), std::to_string(value));
        }
    }
    event->accept();
    if (close_action_) close_action_();
}

}  // namespace xl
