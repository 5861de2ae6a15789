// Modal message boxes that show their texts literally, with a seam through which widget tests
// answer the real box once it is on screen.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace xl::qt {

struct BoxRequest {
    QString caption;
    QString text;  // shown as plain text; blanks and line breaks stay as they are
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// Shows the box modally over parent and gives the button pressed.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const BoxRequest& request);

// What a box showed, as a test sees it.
struct SeenBox {
    QString caption;
    QString label_text;  // the text as the box's label holds it
    Qt::TextFormat label_format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    bool modal = false;
};

// Test seam: the next box that opens is answered with answer as soon as it is shown, and seen
// hears what it showed. Calls queue up, one answer per box; boxes with no answer waiting wait
// for the user.
void AnswerNextBox(QMessageBox::StandardButton answer, std::function<void(const SeenBox&)> seen);

}  // namespace xl::qt
