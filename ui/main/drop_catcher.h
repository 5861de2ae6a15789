// Files dropped anywhere on a window, also on children that take drops themselves (edit boxes,
// the browser), reach one handler as local paths.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;

namespace xl {

class DropCatcher : public QObject {
  public:
    using Handler = std::function<void(const QStringList& paths)>;
    // Watches every widget of window's top-level; handler runs after the drop has completed.
    DropCatcher(QWidget* window, Handler handler);
    ~DropCatcher() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    Handler handler_;
};

}  // namespace xl
