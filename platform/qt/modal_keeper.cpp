/*
 * Watches one window and undoes its minimising while a modal box belonging to it is active. The
 * event filter only schedules; Restore does the work from the event loop and then brings the box
 * forward. The keeper is a child of the window, so Qt deletes it along with the window.
 */
#include "platform/qt/modal_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace xl::qt {
namespace {

class ModalKeeper : public QObject {
  public:
    explicit ModalKeeper(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowStateChange &&
            window_->isMinimized() && OwnModalBox()) {
            // After the state change has run its course, as a user's restore would.
            QTimer::singleShot(0, this, [this] { Restore(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* OwnModalBox() const {
        QWidget* box = QApplication::activeModalWidget();
        // Parents are compared by their top-level window, so a box opened from a panel inside
        // window_ counts too, but a box without a parent does not.
        return box && box != window_ && box->window()->parentWidget() &&
                       box->window()->parentWidget()->window() == window_
                   ? box
                   : nullptr;
    }

    void Restore() {
        // The window may have been restored between the event and this call.
        if (!window_->isMinimized()) return;
        // Clears only the minimised bit, so a maximised window comes back maximised.
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        if (QWidget* box = OwnModalBox()) {
            box->raise();
            box->activateWindow();
        }
    }

    QWidget* window_;
};

}  // namespace

void KeepModalBoxesReachable(QWidget* window) {
    new ModalKeeper(window);
}

}  // namespace xl::qt
