#include "cloud/fetch/probe_answer.h"

#include <system_error>
#include <thread>

namespace xl::cloud {

void Refuse(Response& response, int status, std::string reason) {
    response.status = status;
    reason += '\n';
    response.SetContent(std::move(reason), "text/plain; charset=utf-8");
}

void AnswerAfterLook(Response& response, std::shared_ptr<FetchTally::Slot> slot, Look look) {
    auto later = std::make_shared<LaterAnswer>();
    try {
        std::thread([slot = std::move(slot), later, look = std::move(look)]() mutable {
            Response answer;
            look(slot, answer);
            slot.reset();
            later->Give(std::move(answer));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the service is out of resources, not the client at fault.
        response.SetHeader("Retry-After", "5");
        return Refuse(response, 503, "the service is busy; try again shortly");
    }
    response.later = std::move(later);
}

}  // namespace xl::cloud
