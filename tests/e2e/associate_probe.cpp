// Associates torrent files with a program for the user the environment names, as the
// association button does; for the end-to-end run that opens a torrent through the desktop.
//   associate_probe PROGRAM ICON.png
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/desktop_identity.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: associate_probe PROGRAM ICON.png\n";
        return 2;
    }
    std::ifstream icon_file(argv[2], std::ios::binary);
    const std::string icon{std::istreambuf_iterator<char>(icon_file),
                           std::istreambuf_iterator<char>()};
    const auto result = xl::AssociateExtension(xl::ProgramDesktopApp(argv[1], icon), "torrent",
                                               xl::XdgDirs::FromEnvironment());
    if (!result.ok) std::cerr << "associate_probe: " << result.error << "\n";
    return result.ok ? 0 : 1;
}
