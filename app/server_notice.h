// The server notice: where the program's own web pages are, an optional newer version and a
// message for the users. The logic is plain functions; windows call LoadServerNotice with a view.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/app_state.h"
#include "platform/text.h"

namespace xl {

// What LoadServerNotice needs of the main window.
class NoticeView {
  public:
    virtual ~NoticeView() = default;
    virtual Text Title() const = 0;
    virtual void Navigate(const Text& address) = 0;
    // Yes/No box, question icon, No as default (flags 0x124); true for Yes.
    virtual bool AskYesNo(const Text& caption, const Text& text) = 0;
    // OK box without icon (flags 0).
    virtual void ShowMessage(const Text& caption, const Text& text) = 0;
};

// The largest notice page read. The page is a small web page around a Base64 notice of a few
// addresses and a message; a megabyte leaves room for a whole site page around it, and a longer
// answer is no notice page: the built-in default is used instead.
inline constexpr std::size_t kNoticePageBound = std::size_t{1} << 20;

// The decoded notice from a fetched notice page, or from default_base64 when the page has none
// or its notice has fewer than four or five or six fields.
Text DecodeServerNotice(const Text& page, const Text& default_base64);
// The notice split at every "|", as far as fields 0 to 6 go: further fields are ignored, so they
// are not kept either. Linear in the notice, whatever its number of bars.
std::vector<Text> SplitServerNotice(const Text& notice);

// Field 1 + "?V92"; empty when the list has no field 1.
Text StartPageAddress(const std::vector<Text>& server_list);

struct UpdatePrompt {
    Text caption;
    Text text;
    Text update_page;  // field 5, opened on Yes
};
// The update prompt when the list has seven or more fields and field 4 differs from title.
std::optional<UpdatePrompt> MakeUpdatePrompt(const std::vector<Text>& server_list,
                                             const Text& title);
// Field 6 when the list has seven or more fields and field 6 is not "提示".
std::optional<Text> NoticeMessage(const std::vector<Text>& server_list);
// The caption of the box that shows the notice message: "温馨提示".
Text NoticeCaption();

// Fetches the notice page, fills the notice values of state, navigates to the start page and
// shows the prompt and message. notice_address and default_base64 are the built-in settings.
void LoadServerNotice(AppState& state, NoticeView& view, const Text& notice_address,
                      const Text& default_base64);

}  // namespace xl
