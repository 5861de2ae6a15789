// What the ftp and direct-link proxies answer alike: a refusal in plain words, and the answer
// that follows a look at the other server.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cloud/fetch/fetch_tally.h"
#include "cloud/http/http_message.h"

namespace xl::cloud {

// status with reason as one line of UTF-8 text.
void Refuse(Response& response, int status, std::string reason);

// The look (a size query, the origin's answer to a one-byte range) waits on the other server:
// it runs on a thread of its own, holding the client's slot, and fills the answer, which follows
// as a LaterAnswer so the event thread serves others meanwhile. The slot is let go before the
// client hears anything; a stream made by the look holds its own copy.
using Look = std::function<void(const std::shared_ptr<FetchTally::Slot>& slot, Response& answer)>;
void AnswerAfterLook(Response& response, std::shared_ptr<FetchTally::Slot> slot, Look look);

}  // namespace xl::cloud
