// MainWin's association button: makes the program the desktop's handler of torrent files, or
// takes that away, and records the new state in "关联" only when the desktop took the change.
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>

#include "app/desktop_identity.h"
#include "app/settings.h"
#include "platform/ansi_literal.h"
#include "platform/desktop_association.h"
#include "platform/qt/qt_text.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_texts.h"

namespace xl {
namespace {

std::string ProgramPath() {
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

std::string IconBytes() {
    QFile icon(QStringLiteral(":/xl/icons/xinglan-vod.png"));
    if (!icon.open(QIODevice::ReadOnly)) return {};
    return icon.readAll().toStdString();
}

}  // namespace

void MainWin::ConnectAssociation() {
    connect(association_button_, &QPushButton::clicked, this, [this] { OnAssociationClicked(); });
}

// A desktop that did not take the change is said plainly; "关联" and the caption stay as they
// were, so the next click tries the same again.
void MainWin::OnAssociationClicked() {
    const bool was_off = !state_.settings.Association();
    const XdgDirs dirs = XdgDirs::FromEnvironment();
    const DesktopApp app = ProgramDesktopApp(ProgramPath(), IconBytes());
    const AssociationResult result = was_off ? AssociateExtension(app, "torrent", dirs)
                                             : RemoveAssociation(app, "torrent", dirs);
    if (!result.ok) {
        const Text failed = Ansi(was_off ? "关联BT种子文件失败！" : "删除关联BT种子文件失败！");
        ShowMessage(failed, failed + "\n" + Ansi(result.error));
        return;
    }
    state_.settings.SetAssociation(was_off);
    association_button_->setText(
        QString::fromUtf8(was_off ? main_texts::kAssociationOn : main_texts::kAssociationOff));
    if (was_off) {
        ShowMessage(Ansi("关联BT种子文件成功！"),
                    Ansi("关联BT种子文件成功！双击种子文件即可播放！"));
    } else {
        ShowMessage(Ansi("删除关联BT种子文件成功！"), Ansi("删除关联BT种子文件成功！"));
    }
}

}  // namespace xl
