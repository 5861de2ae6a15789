/*
 * Wraps the style sheet from the resources into a skin package on first use and returns copies of
 * that one result from then on.
 */
#include "ui/main/builtin_skin.h"

#include <QFile>

#include "platform/qt/skin.h"

namespace xl {
namespace {

std::string StyleSheet() {
    QFile file(QStringLiteral(":/xl/skin/xinglan.qss"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

}  // namespace

Bytes BuiltinSkin() {
    static const Bytes skin = skin::MakePackage(StyleSheet(), true);
    return skin;
}

Bytes SkinLibraryPackage() {
    return BuiltinSkin();
}

}  // namespace xl
