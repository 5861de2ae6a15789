/*
 * Shows a plain-text label along the bottom of a given area until it is hidden or clicked. Say
 * sets the text before calling Place, because Place takes its size from the text.
 */
#include "ui/main/status_note.h"

#include <QMouseEvent>
#include <algorithm>

namespace xl {

StatusNote::StatusNote(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("状态"));
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    setMargin(4);
    QPalette note = palette();
    note.setColor(QPalette::Window, QColor(255, 255, 225));
    note.setColor(QPalette::WindowText, Qt::black);
    setPalette(note);
    setFrameShape(QFrame::Box);
    hide();
}

void StatusNote::Say(const QString& text, const QRect& area) {
    setText(text);
    Place(area);
    show();
    raise();
}

void StatusNote::Place(const QRect& area) {
    adjustSize();
    const int width = std::min(sizeHint().width(), std::max(area.width(), 0));
    // bottom() is the last row inside the area, hence the + 1: for an area from 0 with height 100
    // and a note 20 high, the top is 99 + 1 - 20 = 80.
    setGeometry(area.left(), area.bottom() + 1 - height(), width, height());
}

void StatusNote::mousePressEvent(QMouseEvent* event) {
    hide();
    event->accept();
}

}  // namespace xl
