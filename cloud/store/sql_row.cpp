#include <cstdlib>

#include "cloud/store/database.h"

namespace xl::cloud {

bool SqlRow::Null(std::size_t column) const {
    return column >= cells.size() || !cells[column];
}

std::string SqlRow::Text(std::size_t column) const {
    return Null(column) ? std::string() : *cells[column];
}

std::int64_t SqlRow::Int(std::size_t column) const {
    return Null(column) ? 0 : std::strtoll(cells[column]->c_str(), nullptr, 10);
}

double SqlRow::Real(std::size_t column) const {
    return Null(column) ? 0 : std::strtod(cells[column]->c_str(), nullptr);
}

}  // namespace xl::cloud
