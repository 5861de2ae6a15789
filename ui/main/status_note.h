// A line of text over the bottom-left corner of the browser, as browsers show a link's address:
// what the window is waiting for, or what went wrong. A click puts it away.
#pragma once

#include <QLabel>

namespace xl {

class StatusNote : public QLabel {
  public:
    explicit StatusNote(QWidget* parent);

    // Shows text over the corner of area (in the parent's coordinates), in front of it.
    void Say(const QString& text, const QRect& area);
    // Follows area when the window is laid out again.
    void Place(const QRect& area);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace xl
