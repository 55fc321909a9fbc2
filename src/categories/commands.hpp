#pragma once
// The product category commands. Categories are deleted for real; the database refuses a
// deletion while a product (archived ones included) still refers to the category.
#include <vector>

#include "categories/types.hpp"

namespace pos {
class AppState;
}

namespace pos::categories {

// Every category by name in byte order (capitals first, letters with diacritics last).
std::vector<Category> get_categories(AppState& state);
Category add_category(AppState& state, const CreateCategoryDto& data);
Category update_category(AppState& state, const CategoryId& id, const CreateCategoryDto& data);
void delete_category(AppState& state, const CategoryId& id);

}  // namespace pos::categories
