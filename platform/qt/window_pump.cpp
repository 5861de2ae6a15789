/*
 * Runs the calling thread's pending Qt events behind a per-thread flag, so a nested call returns
 * false at once.
 */
#include "platform/qt/window_pump.h"

#include <QCoreApplication>

namespace xl::qt {
namespace {

thread_local bool t_pumping = false;

}  // namespace

bool PumpWindowEvents(QEventLoop::ProcessEventsFlags flags) {
    if (t_pumping) return false;
    t_pumping = true;
    QCoreApplication::processEvents(flags);
    t_pumping = false;
    return true;
}

}  // namespace xl::qt
