/*
 * Builds the play address, checking for an empty list first because front() would be undefined
 * there.
 */
#include "links/play_address.h"

#include "links/codecs.h"

namespace xl {

Text MakePlayAddress(const std::vector<Text>& server_list, const Text& payload) {
    const Text page = server_list.empty() ? Text() : server_list.front();
    return page + "?url=" + Base64Encode(payload);
}

}  // namespace xl
