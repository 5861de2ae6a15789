/*
 * Builds rows whose cells hold both the displayed text and the original bytes, and reads those
 * bytes back. MakeRow stores under Qt::UserRole what CellText fetches, so the two must use the
 * same role.
 */
#include "ui/search/list_cells.h"

#include <QTreeWidgetItem>

#include "platform/qt/qt_text.h"

namespace xl {

QByteArray ToByteArray(const Text& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Text FromByteArray(const QByteArray& bytes) {
    return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QTreeWidgetItem* MakeRow(std::initializer_list<const Text*> cells) {
    auto* item = new QTreeWidgetItem();
    int column = 0;
    for (const Text* cell : cells) {
        item->setText(column, qt::ToQString(*cell));
        item->setData(column, Qt::UserRole, ToByteArray(*cell));
        ++column;
    }
    return item;
}

Text CellText(const QTreeWidgetItem* item, int column) {
    if (!item) return {};
    // A column without stored bytes gives an empty Text.
    return FromByteArray(item->data(column, Qt::UserRole).toByteArray());
}

}  // namespace xl
