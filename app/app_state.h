// The program-wide values. The entry creates one AppState and hands it by reference to every
// window and worker; all values start empty and live until the process ends.
#pragma once

#include <string>
#include <vector>

#include "app/settings.h"
#include "links/link_state.h"
#include "platform/guarded.h"
#include "platform/text.h"

namespace xl {

// The Xunlei login as the account window shows it: none yet, logged in, or logged out.
enum class LoginState { kNone, kLoggedIn, kLoggedOut };

struct AppState : LinkState {
    explicit AppState(std::string program_dir) : settings(std::move(program_dir)) {}

    Settings settings;

    Guarded<Text> StartArgument;
    Guarded<Text> ServerNotice;
    Guarded<Text> MenuSiteBase;
    Guarded<Text> SearchSiteBase;

    Guarded<Bytes> SkinData;
    // The file the side menu was filled from last.
    Guarded<std::string> MenuFile;

    Guarded<Text> XunleiAccount;
    Guarded<Text> XunleiPasswordDigest;
    Guarded<xl::LoginState> LoginState;
    Guarded<int> HistoryOffset;

    Guarded<Text> MovieSiteBase;
    Guarded<Text> MovieCategory;
    Guarded<int> MoviePage;
};

}  // namespace xl
