/*
 * Filters the whole application's events, so drags are seen before a child widget can take them
 * for itself. Each drag stage over the window is checked for local file paths: with some, the
 * event is accepted and consumed here, otherwise it goes on to the widget. Only the drop itself
 * leads to the handler.
 */
#include "ui/main/drop_catcher.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace xl {
namespace {

QStringList LocalFiles(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

DropCatcher::DropCatcher(QWidget* window, Handler handler)
    : window_(window), handler_(std::move(handler)) {
    window->setAcceptDrops(true);
    qApp->installEventFilter(this);
}

DropCatcher::~DropCatcher() {
    if (qApp) qApp->removeEventFilter(this);
}

bool DropCatcher::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !window_ || widget->window() != window_) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList paths = LocalFiles(drop->mimeData());
    if (paths.isEmpty()) return false;
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // The lambda owns copies of the handler and the paths, and having window_ as context cancels
    // the call if the window is destroyed first.
    if (type == QEvent::Drop) {
        // The drop finishes first: the handler may wait on the network, the dragging
        // program should not.
        QTimer::singleShot(0, window_, [handler = handler_, paths] { handler(paths); });
    }
    return true;
}

}  // namespace xl
