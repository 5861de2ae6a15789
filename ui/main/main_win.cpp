#include "ui/main/main_win.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "platform/qt/modal_keeper.h"
#include "platform/qt/qt_text.h"
#include "ui/account/account_win.h"
#include "ui/main/drop_catcher.h"
#include "ui/main/main_win_identity.h"
#include "ui/main/main_win_texts.h"
#include "ui/main/status_note.h"
#include "ui/search/search_win.h"

namespace xl {
namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, QRect design) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(U(name));
    b->setGeometry(design);
    return b;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, QRect design) {
    auto* e = new QLineEdit(U(text), parent);
    e->setObjectName(U(name));
    e->setGeometry(design);
    return e;
}

}  // namespace

MainWin::MainWin(AppState& state, MainWinEnv env) : state_(state), env_(std::move(env)) {
    setObjectName(QStringLiteral("MainWin"));
    setWindowTitle(U(kMainWinTitle));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setMouseTracking(true);
    CreateForm();
    ApplyFonts();
    ConnectHandlers();
    qt::KeepModalBoxesReachable(this);
    resize(1000, 600);
    // Centred until the creation handler applies the saved position.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// Workers that finish later are dropped with the window.
MainWin::~MainWin() = default;

void MainWin::CreateForm() {
    按钮5 = Button(this, "按钮5", "官网列表", {256, 424, 60, 24});
    browser_ = env_.make_browser(this);
    超文本浏览框1 = browser_.get();
    超文本浏览框1->Widget()->setObjectName(QStringLiteral("超文本浏览框1"));
    超文本浏览框1->Widget()->setGeometry(0, 8, 600, 400);
    超文本浏览框1->Widget()->setEnabled(false);
    分隔条 = Button(this, "分隔条", "", {96, 472, 224, 16});
    分隔条->setIcon(QIcon(QStringLiteral(":/xl/divider.bmp")));
    分隔条->setIconSize(QSize(43, 7));
    应用列表 = Button(this, "应用列表", main_texts::kSideMenuOff, {544, 424, 80, 24});
    置顶 = Button(this, "置顶", main_texts::kPinOff, {488, 424, 56, 24});
    组合框1 = new QComboBox(this);
    组合框1->setObjectName(QStringLiteral("组合框1"));
    组合框1->setGeometry(8, 408, 312, 20);
    组合框1->setEnabled(false);
    CreateSideMenu();
    CreateBottomRow();
    status_note_ = new StatusNote(this);
}

void MainWin::CreateSideMenu() {
    超级列表框1 = new QTreeWidget(this);
    超级列表框1->setObjectName(QStringLiteral("超级列表框1"));
    超级列表框1->setGeometry(656, 80, 0, 10);
    超级列表框1->setEnabled(false);
    超级列表框1->setRootIsDecorated(false);
    超级列表框1->setColumnCount(6);
    超级列表框1->setHeaderLabels(QStringList(6, QString()));
    超级列表框1->setColumnWidth(0, 145);
    // The other five columns carry the entry's fields unseen. A header gives a column no less
    // than its minimum section width, so "0 pixels" would still show their first letters: they
    // are hidden instead, and the label column never needs a horizontal scroll bar.
    for (int c = 1; c < 6; ++c) 超级列表框1->setColumnHidden(c, true);
    超级列表框1->header()->setStretchLastSection(false);
    超级列表框1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette menu = 超级列表框1->palette();
    menu.setColor(QPalette::Base, Qt::white);
    menu.setColor(QPalette::Text, QColor(62, 62, 62));
    超级列表框1->setPalette(menu);
    按钮6 = Button(this, "按钮6", "搜", {752, 40, 24, 24});
    编辑框3 = Edit(this, "编辑框3", main_texts::kKeywordHint, {653, 40, 99, 24});
    按钮7 = Button(this, "按钮7", "返回", {779, 40, 40, 24});
    按钮7->setEnabled(false);
}

void MainWin::CreateBottomRow() {
    按钮1 = Button(this, "按钮1", main_texts::kAssociationOn, {328, 424, 80, 24});
    按钮4 = Button(this, "按钮4", main_texts::kMonitorOff, {408, 424, 80, 24});
    编辑框2 = Edit(this, "编辑框2", "", {312, 264, 40, 32});
    编辑框2->setVisible(false);
    时钟2 = new QTimer(this);
    时钟2->setObjectName(QStringLiteral("时钟2"));
    时钟2->setInterval(0);
    按钮3 = Button(this, "按钮3", "电影搜索器", {192, 424, 72, 24});
    按钮2 = Button(this, "按钮2", "播放", {88, 424, 48, 24});
    按钮2->setDefault(true);
    编辑框1 = Edit(this, "编辑框1", main_texts::kLinkHint, {0, 424, 208, 32});
}

void MainWin::ApplyFonts() {
    // 12-pixel regular captions; the keyword row and the side menu name their face.
    QFont plain = QApplication::font();
    plain.setPixelSize(12);
    plain.setWeight(QFont::Normal);
    QFont song = plain;
    song.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun")});
    // The menu's frames are drawn with box-drawing characters counted in GB2312 bytes: they line
    // up only where such a character and a Chinese one are exactly two Latin cells wide, as in
    // 宋体. Linux has no 宋体; these monospaced CJK faces keep that rule.
    QFont menu = plain;
    menu.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"),
                      QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("宋体"),
                      QStringLiteral("SimSun")});
    menu.setStyleHint(QFont::TypeWriter);
    for (QWidget* w :
         std::initializer_list<QWidget*>{按钮5, 分隔条, 应用列表, 置顶, 组合框1, 编辑框3, 按钮1,
                                         按钮4, 编辑框2, 按钮3, 按钮2, 编辑框1}) {
        w->setFont(plain);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{按钮6, 按钮7}) w->setFont(song);
    超级列表框1->setFont(menu);
}

std::vector<QWidget*> MainWin::ModeControls() const {
    return {超级列表框1, 组合框1, 编辑框3, 按钮6, 按钮7, 编辑框1, 按钮2,
            按钮3,       按钮1,   按钮4,   按钮5, 置顶,  应用列表};
}

bool MainWin::BrowserOnly() const {
    return windowFlags().testFlag(Qt::FramelessWindowHint);
}

}  // namespace xl
