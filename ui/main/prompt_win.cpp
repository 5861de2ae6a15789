#include "ui/main/prompt_win.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "platform/qt/qt_text.h"

namespace xl {
namespace {

using qt::U;

}  // namespace

// No parent: a window of its own in the task bar. Title and close button, nothing to minimise
// or maximise, always on top, modal.
PromptWin::PromptWin(std::function<void()> play)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      play_(std::move(play)) {
    setObjectName(QStringLiteral("PromptWin"));
    setWindowTitle(U("监测到可播放地址！"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kOuterWidth, kOuterHeight);

    cancel_button_ = new QPushButton(U("取消"), this);
    cancel_button_->setObjectName(QStringLiteral("按钮2"));
    cancel_button_->setGeometry(143, 70, 104, 48);
    cancel_button_->setAutoDefault(false);
    play_button_ = new QPushButton(U("播放"), this);
    play_button_->setObjectName(QStringLiteral("按钮1"));
    play_button_->setGeometry(16, 72, 104, 48);
    play_button_->setDefault(true);
    prompt_label_ = new QLabel(U("监测到可播放地址，是否立即播放？"), this);
    prompt_label_->setObjectName(QStringLiteral("透明标签1"));
    prompt_label_->setGeometry(14, 8, 248, 64);
    prompt_label_->setAttribute(Qt::WA_TranslucentBackground);
    prompt_label_->setAutoFillBackground(false);
    QFont font = QApplication::font();
    font.setFamilies({U("宋体"), U("SimSun"), U("WenQuanYi Micro Hei")});
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    prompt_label_->setFont(font);

    connect(cancel_button_, &QPushButton::clicked, this, [this] { close(); });
    connect(play_button_, &QPushButton::clicked, this, [this] {
        if (play_) play_();
        close();
    });
}

// The frame is known once shown: the client shrinks by it so the outer size stays 269 x 165,
// and the whole window is centred on its screen.
void PromptWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QSize frame = frameGeometry().size() - geometry().size();
    setFixedSize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(kOuterWidth / 2, kOuterHeight / 2));
}

}  // namespace xl
