#include "net/cookie_store.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

#include "net/curl_shared.h"

namespace xl::cookies {
namespace {

std::atomic<uint64_t> version{0};

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A handle attached to the shared store, only to reach it.
EasyHandle StoreHandle() {
    CURLSH* share = net::SharedHandle();
    EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
    if (easy) curl_easy_setopt(easy.get(), CURLOPT_SHARE, share);
    return easy;
}

void Command(const std::string& command) {
    if (auto easy = StoreHandle())
        curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, command.c_str());
}

}  // namespace

std::vector<std::string> All() {
    std::vector<std::string> lines;
    auto easy = StoreHandle();
    curl_slist* list = nullptr;
    if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return lines;
    for (const curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
    curl_slist_free_all(list);
    return lines;
}

void Add(const std::string& line) {
    // curl takes the special words as commands; a cookie line never looks like them.
    if (line == "ALL" || line == "SESS" || line == "FLUSH" || line == "RELOAD") return;
    Command(line);
    NoteChanged();
}

void Clear() {
    Command("ALL");
    NoteChanged();
}

uint64_t Version() {
    return version.load();
}

void NoteChanged() {
    ++version;
}

}  // namespace xl::cookies
