// The program's name, version and description, as its version block and desktop entry carry them.
#pragma once

#define XL_PRODUCT_NAME "星澜云点播 V9.2 正式版"
#define XL_VERSION "9.2.9.2"
#define XL_DESCRIPTION "支持普通下载链接、BT种子、电驴、磁力链…在线云加速播放！"

namespace xl::version {

inline constexpr char kProductName[] = XL_PRODUCT_NAME;
inline constexpr char kVersion[] = XL_VERSION;
inline constexpr char kDescription[] = XL_DESCRIPTION;

}  // namespace xl::version
