// MainWin while the cloud is asked for a torrent's files, and what it says when a torrent file
// cannot be read: a busy cursor and a status note over the browser's corner.
#include <QApplication>
#include <QCursor>

#include "links/link_texts.h"
#include "platform/qt/qt_text.h"
#include "ui/main/main_win.h"
#include "ui/main/status_note.h"

namespace xl {

void MainWin::SetWaiting(bool waiting) {
    if (waiting) {
        if (waiting_++ > 0) return;
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        status_note_->Say(qt::ToQString(WaitingForListing()),
                          browser_control_->Widget()->geometry());
        return;
    }
    if (waiting_ == 0 || --waiting_ > 0) return;
    QApplication::restoreOverrideCursor();
    status_note_->hide();
}

void MainWin::ShowTorrentProblem(const Text& detail) {
    status_note_->Say(
        qt::ToQString(BtParseFailedMessage()).trimmed() + QLatin1Char(' ') + qt::ToQString(detail),
        browser_control_->Widget()->geometry());
}

void MainWin::PlaceStatusNote() {
    if (status_note_ && status_note_->isVisible())
        status_note_->Place(browser_control_->Widget()->geometry());
}

// A new play puts away what the last one said; while a wait goes on its note stays.
void MainWin::PutAwayStatus() {
    if (waiting_ == 0) status_note_->hide();
}

}  // namespace xl
