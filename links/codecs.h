// The program's text codecs: percent-encoding in two forms, Base64, code-page conversion and
// cutting a text out between two markers. Pure functions; outputs are exact, since the play page,
// the on-demand service and the movie site receive them unchanged.
#pragma once

#include "platform/pump.h"
#include "platform/text.h"

namespace xl {

Text UrlDecode(std::string_view text);
Text UrlDecodeUtf8(std::string_view text);
Text UrlEncode(std::string_view text);
Text UrlEncodeAnsi(std::string_view text);

Text Base64Encode(std::string_view bytes);
// pump, when set, is called now and then during long inputs so the window stays responsive.
Bytes Base64Decode(std::string_view text, const PumpHook& pump = {});

Text TextBetween(std::string_view text, std::string_view start, std::string_view end);

Text Utf8ToAnsi(std::string_view utf8);
// UTF-16LE bytes (up to the first zero character) to text.
Text WideToAnsi(std::string_view utf16le);
// UTF-16LE bytes of the text plus one terminating zero character.
Bytes AnsiToWide(std::string_view text);
Bytes AnsiToUtf8(std::string_view text);

}  // namespace xl
