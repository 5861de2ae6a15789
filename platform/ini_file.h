// Windows private-profile INI files: one key at a time, every call a whole read or write.
#pragma once

#include <string>

#include "platform/text.h"

namespace xl::ini {

// The value of key in section, or def when the file, the section or the key is missing.
// Section and key names compare ignoring ASCII case, as the Windows functions do.
Text Read(const std::string& path, const Text& section, const Text& key, const Text& def);

// Sets key in section, creating the file, the section (at the end) or the key (at the end of its
// section) as needed; every other line stays as it was. The new file replaces the old one by
// rename (WriteFileAtomic), so a reader never sees half a file. Writes from several threads or
// processes take turns, so none undoes another's key. Gives false when it could not be written.
[[nodiscard]] bool Write(const std::string& path, const Text& section, const Text& key,
                         const Text& value);

}  // namespace xl::ini
