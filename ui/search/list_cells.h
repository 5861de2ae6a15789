// Rows of SearchWin's report-style lists. Each cell shows its text and carries its own CP936
// bytes, so a click acts on exactly what the page said, whatever Unicode made of it.
#pragma once

#include <QByteArray>
#include <initializer_list>

#include "platform/text.h"

class QTreeWidgetItem;

namespace xl {

QByteArray ToByteArray(const Text& text);
Text FromByteArray(const QByteArray& bytes);

QTreeWidgetItem* MakeRow(std::initializer_list<const Text*> cells);
// The bytes of a cell; empty for no item.
Text CellText(const QTreeWidgetItem* item, int column);

}  // namespace xl
