// The process-wide cookie store that every request shares, from any thread. The browser control
// reads and writes it so a login made on either side holds on both.
#pragma once

#include <string>
#include <vector>

namespace xl::cookies {

// Every cookie as a line of the Netscape cookie-file format (curl's own).
std::vector<std::string> All();
// Adds or replaces one cookie, given as a Netscape line or as "Set-Cookie: ..." text.
void Add(const std::string& line);
// Forgets every cookie.
void Clear();

}  // namespace xl::cookies
