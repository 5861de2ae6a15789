// PromptWin: the small always-on-top window that asks whether to play a link the clipboard
// monitor found. Play runs the given action and closes; Cancel and Esc just close.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace xl {

class PromptWin : public QDialog {
  public:
    explicit PromptWin(std::function<void()> play);

    QPushButton* 按钮2;  // 取消
    QPushButton* 按钮1;  // 播放
    QLabel* 透明标签1;

    // The outer size, frame included.
    static constexpr int kOuterWidth = 269;
    static constexpr int kOuterHeight = 165;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::function<void()> play_;
};

}  // namespace xl
