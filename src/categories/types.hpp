#pragma once
// Wire shapes of product categories.
#include <optional>
#include <string>

#include "models/ids.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::categories {

struct Category {
    CategoryId id;
    std::string name;
    std::optional<std::string> color;  // the colour the register shows the category in
};
POS_RECORD(Category, id, name, color);

struct CreateCategoryDto {
    wire::Name name;
    std::optional<std::string> color;
};
POS_RECORD(CreateCategoryDto, name, color);

}  // namespace pos::categories
