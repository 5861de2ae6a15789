// The process-wide cookie store that every request shares, from any thread. The browser control
// reads and writes it so a login made on either side holds on both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xl::cookies {

// Every cookie as a line of the Netscape cookie-file format (curl's own).
std::vector<std::string> All();
// Adds or replaces one cookie, given as a Netscape line or as "Set-Cookie: ..." text.
void Add(const std::string& line);
// Forgets every cookie.
void Clear();
// Grows whenever the store may have changed: an Add, a Clear, or a request whose answer set
// cookies. A reader that saw the same number has seen every cookie since.
uint64_t Version();
// Called by the engine after an answer that carried Set-Cookie.
void NoteChanged();

}  // namespace xl::cookies
