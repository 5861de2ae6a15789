// MainWin's clipboard link monitor: the monitor button, the tick of 时钟2 and the play prompt.
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTimer>

#include "app/link_monitor.h"
#include "app/settings.h"
#include "platform/ansi_literal.h"
#include "platform/qt/qt_text.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_texts.h"
#include "ui/main/prompt_win.h"

namespace xl {
namespace {

constexpr int kMonitorIntervalMs = 1500;
// Ticks between reads of an unchanged clipboard, for platforms without change notices.
constexpr int kRereadTicks = 10;

}  // namespace

void MainWin::ConnectMonitor() {
    connect(monitor_button_, &QPushButton::clicked, this, [this] { OnMonitorClicked(); });
    connect(monitor_timer_, &QTimer::timeout, this, [this] { OnMonitorTick(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { clipboard_changed_ = true; });
}

void MainWin::OnMonitorClicked() {
    const bool was_off = !state_.settings.Monitor();
    SetMonitorInterval(was_off ? kMonitorIntervalMs : 0);
    state_.settings.SetMonitor(was_off);
    monitor_button_->setText(
        QString::fromUtf8(was_off ? main_texts::kMonitorOn : main_texts::kMonitorOff));
    if (was_off) {
        ShowMessage(Ansi("开启视频连接监控成功！"),
                    Ansi("开启视频连接监控成功！复制视频连接后即可自动检测播放！"));
    } else {
        ShowMessage(Ansi("关闭视频连接监控成功！"), Ansi("关闭视频连接监控成功！"));
    }
}

Text MainWin::ClipboardText() {
    if (clipboard_changed_ || ++ticks_since_read_ >= kRereadTicks) {
        const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
        // Past the bound it cannot be offered; converting it would only cost. An empty text is
        // never offered either.
        clipboard_text_ =
            text.size() > static_cast<qsizetype>(kMaxOfferedText) ? Text() : qt::ToText(text);
        clipboard_changed_ = false;
        ticks_since_read_ = 0;
    }
    return clipboard_text_;
}

// A tick while a prompt is open waits for the next one after it closes, so prompts never stack.
void MainWin::OnMonitorTick() {
    if (prompt_open_) return;
    const Text clipboard = ClipboardText();
    if (!ShouldOfferClipboard(LinkText(), clipboard)) return;
    const Text pin_off = Ansi("置顶[关]");
    if (PinCaption() == pin_off) SetAlwaysOnTop(true);
    SetLinkText(clipboard);
    PromptWin prompt([this] {
        PlayFromLinkBox();
        QApplication::clipboard()->setText(QString(), QClipboard::Clipboard);
    });
    if (prompt_hook_) QTimer::singleShot(0, &prompt, [this, &prompt] { prompt_hook_(prompt); });
    prompt_open_ = true;
    prompt.exec();
    prompt_open_ = false;
    if (PinCaption() == pin_off) SetAlwaysOnTop(false);
}

}  // namespace xl
