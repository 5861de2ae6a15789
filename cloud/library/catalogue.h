// The catalogue: which library items the side menu's categories list. It lives as a small text
// file in the data folder, seeded from the library at first start, so the categories of a
// programme can be edited by hand.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud {

class MediaLibrary;
struct LibraryItem;

// One category of the program's default menu: the key the catalogue file uses, the name the
// menu shows and the target of its first page below the search site.
struct MenuCategory {
    std::string_view key;
    std::string_view name;
    std::string_view target;
};

// Every category, in the order of the default menu.
std::span<const MenuCategory> MenuCategories();
const MenuCategory* FindMenuCategory(std::string_view key);

struct MenuProgramme {
    int number = 0;                       // the programme's id in addresses, stable across starts
    std::string name;                     // the library item's name
    std::vector<std::string> categories;  // category keys
    const LibraryItem* item = nullptr;    // null while the library lacks it
};

class MenuCatalogue {
  public:
    static constexpr int kMaxNumber = 999999;
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    // Reads file. A missing file is seeded from the library and written; library items the
    // file does not name join in their seed categories and the file is written again. A broken
    // file is left as it is and the seed serves instead, with a line in log saying why.
    static MenuCatalogue Load(const std::filesystem::path& file, const MediaLibrary& library,
                              std::string* log);
    // Films go into action, high definition and the recommended films; folders of several
    // files into the series categories and the recommended series.
    static MenuCatalogue Seed(const MediaLibrary& library);
    // The file's text; a broken text gives false with the line and the reason in error.
    [[nodiscard]] static bool Parse(std::string_view text, MenuCatalogue& out, std::string* error);
    std::string Text() const;
    // A text Text() wrote, with the library's items attached; nothing when it is broken.
    static std::optional<MenuCatalogue> FromText(std::string_view text, const MediaLibrary& library,
                                                 std::string* error);

    // Programmes the library holds, in number order.
    std::vector<const MenuProgramme*> Available() const;
    std::vector<const MenuProgramme*> InCategory(std::string_view key) const;
    // The programme with this number when the library holds it.
    const MenuProgramme* Find(int number) const;

  private:
    void Attach(const MediaLibrary& library);
    // Adds the library items not named yet, in their seed categories; true when any was.
    bool AddMissing(const MediaLibrary& library);

    std::vector<MenuProgramme> programmes_;  // in number order
};

}  // namespace xl::cloud
