// What the movie site's catalogue is seeded with at every start: the programmes of the list the
// project ships (cloud/movie/movies.txt) and one programme for each library item. Each
// programme plays one library item, so every entry the site lists can be played.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud {

class MediaLibrary;

struct MovieProgramme {
    int number = 0;       // its id in "GvodPlay/<number>.html"
    std::string name;     // UTF-8
    int year = 0;         // the year it came out
    bool series = false;  // a series plays a folder of the library, a film a single file
    std::vector<int> categories;
    std::string media;  // the name of the library item it plays
};

// Numbers of the shipped list stay below this; the library's own items follow from it.
inline constexpr int kLibraryNumbers = 9001;

// Reads the shipped list (UTF-8 lines "number<TAB>name<TAB>year<TAB>categories<TAB>影片|剧集",
// "#" comments and empty lines skipped). A bad line gives false with its number and the reason.
[[nodiscard]] bool ParseMovieList(std::string_view text, std::vector<MovieProgramme>& out,
                                  std::string* error);

// The shipped programmes with a library item each (films take single files, series folders,
// in turn; either kind when the library lacks the other), then the library's items in its
// order: a single file as an action film, a folder as a mainland series. year is the year
// the library's own programmes carry. Without library items nothing plays, so nothing is seeded.
std::vector<MovieProgramme> SeedProgrammes(const std::vector<MovieProgramme>& shipped,
                                           const MediaLibrary& library, int year);

// The shipped list next to the sources of this build.
std::string DefaultMovieList();

}  // namespace xl::cloud
