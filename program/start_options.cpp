/*
 * Answers the help and version options from the first argument alone, tests the environment for a
 * display, and sets logging variables. QuietLibraryLogs works through the process environment, so
 * it has to run before Qt and the web engine read it.
 */
#include "program/start_options.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstring>

#include "program/version_info.h"

namespace xl::program {
namespace {

constexpr const char* kUsage =
    "用法: xinglan-vod [种子文件 | info hash | 链接]\n"
    "Usage: xinglan-vod [TORRENT FILE | INFO HASH | LINK]\n"
    "\n"
    "Plays download links at once in the cloud. The first start opens the main window; a later\n"
    "start hands its argument to the running one and ends.\n"
    "\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "XL_DEBUG=1 shows what Qt and the web engine log.\n";

// A variable that exists but is empty counts as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::optional<int> AnswerInfoOption(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const char* first = argv[1];
    if (!std::strcmp(first, "--help") || !std::strcmp(first, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!std::strcmp(first, "--version") || !std::strcmp(first, "-V")) {
        std::printf("xinglan-vod %s (%s)\n", version::kVersion, version::kProductName);
        return 0;
    }
    return std::nullopt;
}

bool HasDisplay() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

void QuietLibraryLogs() {
    // Only the exact value "1" counts; the environment is then left as it is.
    if (qgetenv("XL_DEBUG") == "1") return;
    if (!Set("QT_LOGGING_RULES")) qputenv("QT_LOGGING_RULES", "qt.*=false;js.*=false");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Flags already there are kept and the level is appended after a blank: "--disable-gpu"
    // becomes "--disable-gpu --log-level=3". A log level already among them stays.
    if (!flags.contains("--log-level")) {
        if (!flags.isEmpty()) flags += ' ';
        flags += "--log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

}  // namespace xl::program
