// The start page: the media library, each item with the magnet link a user can copy.
#pragma once

#include <string>

namespace xl::cloud {

class MediaLibrary;

// The page in CP936.
std::string StartPage(const MediaLibrary& library);
// The download page of the program, in CP936.
std::string DownloadPage();
// The answer to any address no site knows, in CP936.
std::string NotFoundPage();

// What a page that needs the accounts or catalogues says while their database is away.
std::string StoreUnavailablePage();

}  // namespace xl::cloud
