#include "ui/main/prompt_win.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace xl {
namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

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

    按钮2 = new QPushButton(U("取消"), this);
    按钮2->setObjectName(QStringLiteral("按钮2"));
    按钮2->setGeometry(143, 70, 104, 48);
    按钮2->setAutoDefault(false);
    按钮1 = new QPushButton(U("播放"), this);
    按钮1->setObjectName(QStringLiteral("按钮1"));
    按钮1->setGeometry(16, 72, 104, 48);
    按钮1->setDefault(true);
    透明标签1 = new QLabel(U("监测到可播放地址，是否立即播放？"), this);
    透明标签1->setObjectName(QStringLiteral("透明标签1"));
    透明标签1->setGeometry(14, 8, 248, 64);
    透明标签1->setAttribute(Qt::WA_TranslucentBackground);
    透明标签1->setAutoFillBackground(false);
    QFont font = QApplication::font();
    font.setFamilies({U("宋体"), U("SimSun"), U("WenQuanYi Micro Hei")});
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    透明标签1->setFont(font);

    connect(按钮2, &QPushButton::clicked, this, [this] { close(); });
    connect(按钮1, &QPushButton::clicked, this, [this] {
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
