// The version block: a section of its own in the program file, "key=value" entries each ended by
// a zero byte, readable with `readelf -p .xl_version xinglan-vod`.
#include "program/version_info.h"

extern "C" {
[[gnu::used, gnu::section(".xl_version")]] const char xl_version_block[] =
    "ProductName=" XL_PRODUCT_NAME
    "\0"
    "FileVersion=" XL_VERSION
    "\0"
    "ProductVersion=" XL_VERSION
    "\0"
    "FileDescription=" XL_DESCRIPTION "\0";
}
