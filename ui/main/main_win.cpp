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

using qt::U;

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
    account_button_ = Button(this, "按钮5", "官网列表", {256, 424, 60, 24});
    browser_ = env_.make_browser(this);
    browser_control_ = browser_.get();
    browser_control_->Widget()->setObjectName(QStringLiteral("超文本浏览框1"));
    browser_control_->Widget()->setGeometry(0, 8, 600, 400);
    browser_control_->Widget()->setEnabled(false);
    divider_bar_ = Button(this, "分隔条", "", {96, 472, 224, 16});
    divider_bar_->setIcon(QIcon(QStringLiteral(":/xl/divider.bmp")));
    divider_bar_->setIconSize(QSize(43, 7));
    side_menu_button_ = Button(this, "应用列表", main_texts::kSideMenuOff, {544, 424, 80, 24});
    pin_button_ = Button(this, "置顶", main_texts::kPinOff, {488, 424, 56, 24});
    file_selector_ = new QComboBox(this);
    file_selector_->setObjectName(QStringLiteral("组合框1"));
    file_selector_->setGeometry(8, 408, 312, 20);
    file_selector_->setEnabled(false);
    CreateSideMenu();
    CreateBottomRow();
    status_note_ = new StatusNote(this);
}

void MainWin::CreateSideMenu() {
    side_menu_list_ = new QTreeWidget(this);
    side_menu_list_->setObjectName(QStringLiteral("超级列表框1"));
    side_menu_list_->setGeometry(656, 80, 0, 10);
    side_menu_list_->setEnabled(false);
    side_menu_list_->setRootIsDecorated(false);
    side_menu_list_->setColumnCount(6);
    side_menu_list_->setHeaderLabels(QStringList(6, QString()));
    side_menu_list_->setColumnWidth(0, 145);
    // The other five columns carry the entry's fields unseen. A header gives a column no less
    // than its minimum section width, so "0 pixels" would still show their first letters: they
    // are hidden instead, and the label column never needs a horizontal scroll bar.
    for (int c = 1; c < 6; ++c) side_menu_list_->setColumnHidden(c, true);
    side_menu_list_->header()->setStretchLastSection(false);
    side_menu_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette menu = side_menu_list_->palette();
    menu.setColor(QPalette::Base, Qt::white);
    menu.setColor(QPalette::Text, QColor(62, 62, 62));
    side_menu_list_->setPalette(menu);
    keyword_search_button_ = Button(this, "按钮6", "搜", {752, 40, 24, 24});
    keyword_box_ = Edit(this, "编辑框3", main_texts::kKeywordHint, {653, 40, 99, 24});
    menu_back_button_ = Button(this, "按钮7", "返回", {779, 40, 40, 24});
    menu_back_button_->setEnabled(false);
}

void MainWin::CreateBottomRow() {
    association_button_ = Button(this, "按钮1", main_texts::kAssociationOn, {328, 424, 80, 24});
    monitor_button_ = Button(this, "按钮4", main_texts::kMonitorOff, {408, 424, 80, 24});
    hand_off_box_ = Edit(this, "编辑框2", "", {312, 264, 40, 32});
    hand_off_box_->setVisible(false);
    monitor_timer_ = new QTimer(this);
    monitor_timer_->setObjectName(QStringLiteral("时钟2"));
    monitor_timer_->setInterval(0);
    search_button_ = Button(this, "按钮3", "电影搜索器", {192, 424, 72, 24});
    play_button_ = Button(this, "按钮2", "播放", {88, 424, 48, 24});
    play_button_->setDefault(true);
    link_box_ = Edit(this, "编辑框1", main_texts::kLinkHint, {0, 424, 208, 32});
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
    for (QWidget* w : std::initializer_list<QWidget*>{
             account_button_, divider_bar_, side_menu_button_, pin_button_, file_selector_,
             keyword_box_, association_button_, monitor_button_, hand_off_box_, search_button_,
             play_button_, link_box_}) {
        w->setFont(plain);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{keyword_search_button_, menu_back_button_})
        w->setFont(song);
    side_menu_list_->setFont(menu);
}

std::vector<QWidget*> MainWin::ModeControls() const {
    return {side_menu_list_,     file_selector_,  keyword_box_,    keyword_search_button_,
            menu_back_button_,   link_box_,       play_button_,    search_button_,
            association_button_, monitor_button_, account_button_, pin_button_,
            side_menu_button_};
}

bool MainWin::BrowserOnly() const {
    return windowFlags().testFlag(Qt::FramelessWindowHint);
}

}  // namespace xl
