/*
 * Shows a modal message box and returns the standard button that closed it. AnswerNextBox queues a
 * prepared answer, and ShowMessageBox takes the front one just before exec, as a timer that fires
 * inside the box's own event loop. There the callback gets a description of the box before the
 * button is clicked. The queue is a static deque without a lock, so both calls belong on one
 * thread.
 */
#include "platform/qt/message_box.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <utility>

namespace xl::qt {
namespace {

struct Answer {
    QMessageBox::StandardButton button;
    std::function<void(const SeenBox&)> seen;
};

// Only the window thread opens boxes.
std::deque<Answer>& Answers() {
    static std::deque<Answer> answers;
    return answers;
}

// A CR LF pair is one line break, as in the texts the program was written for.
QString LineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Must follow the pair replacement: in the other order "a\r\nb" would get two line breaks.
    text.replace(u'\r', u'\n');
    return text;
}

SeenBox Look(const QMessageBox& box) {
    SeenBox seen;
    seen.caption = box.windowTitle();
    // Read from the label Qt creates inside the box under this name, so a test sees the text as
    // displayed and not as requested.
    if (const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        seen.label_text = label->text();
        seen.label_format = label->textFormat();
    }
    seen.icon = box.icon();
    seen.buttons = box.standardButtons();
    if (QPushButton* def = box.defaultButton()) seen.default_button = box.standardButton(def);
    seen.modal = box.isModal() && box.isVisible();
    return seen;
}

void AnswerWhenShown(QMessageBox& box) {
    if (Answers().empty()) return;
    Answer answer = std::move(Answers().front());
    Answers().pop_front();
    // Called directly, this would run before exec has shown the box. With the box as context, the
    // timer is dropped if the box goes first.
    QTimer::singleShot(0, &box, [&box, answer = std::move(answer)] {
        if (answer.seen) answer.seen(Look(box));
        if (QAbstractButton* button = box.button(answer.button)) {
            button->click();
        } else {
            // The box lacks the queued button; rejecting it still ends exec, so the caller does
            // not hang.
            box.reject();
        }
    });
}

}  // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const BoxRequest& request) {
    QMessageBox box(request.icon, request.caption, LineBreaks(request.text), request.buttons,
                    parent);
    // Server texts may hold markup; they are shown as written.
    box.setTextFormat(Qt::PlainText);
    if (request.default_button != QMessageBox::NoButton)
        box.setDefaultButton(request.default_button);
    AnswerWhenShown(box);
    box.exec();
    return box.standardButton(box.clickedButton());
}

void AnswerNextBox(QMessageBox::StandardButton answer, std::function<void(const SeenBox&)> seen) {
    Answers().push_back(Answer{answer, std::move(seen)});
}

}  // namespace xl::qt
