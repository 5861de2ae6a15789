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

    // The form; each control keeps its form name (按钮2, 按钮1, 透明标签1) as its object name.
    QPushButton* cancel_button_;
    QPushButton* play_button_;
    QLabel* prompt_label_;

    // The outer size, frame included.
    static constexpr int kOuterWidth = 269;
    static constexpr int kOuterHeight = 165;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::function<void()> play_;
};

}  // namespace xl
