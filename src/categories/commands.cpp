/*
 * Lists and changes the rows of the categories table through the pool held by the application
 * state. Insert and update read their row back with RETURNING, so the reply and the audit entry
 * both show what the database stored. Each change is audited after its statement succeeds; a
 * thrown error leaves the function before the log call.
 */
#include "categories/commands.hpp"

#include <sqlite3.h>

#include "audit/audit.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "db/error.hpp"
#include "models/sql_types.hpp"
#include "state/app_state.hpp"

// Columns are read by name, so every statement yielding a Category has to return id, name and
// color. A NULL color becomes an empty optional.
template <>
struct pos::db::FromRow<pos::categories::Category> {
    static pos::categories::Category read(const Row& row) {
        return {row.get<CategoryId>("id"), row.get<std::string>("name"), row.get<std::optional<std::string>>("color")};
    }
};

namespace pos::categories {

namespace {

// The colour is left out: an update that changes only the colour logs the same details as one that
// changes nothing.
nlohmann::json category_details(const Category& category) {
    return {{"categoryId", category.id.value}, {"name", category.name}};
}

}  // namespace

std::vector<Category> get_categories(AppState& state) {
    auto pool = state.db_pool();
    return pool->all<Category>("SELECT id, name, color FROM categories ORDER BY name");
}

Category add_category(AppState& state, const CreateCategoryDto& data) {
    auto pool = state.db_pool();
    Category category =
        pool->one<Category>("INSERT INTO categories (id, name, color) VALUES (?, ?, ?) RETURNING id, name, color",
                            new_id(), data.name, data.color);
    audit::log_audit(state, "CATEGORY_CREATED", audit::Severity::Info, category_details(category));
    return category;
}

Category update_category(AppState& state, const CategoryId& id, const CreateCategoryDto& data) {
    auto pool = state.db_pool();
    // An unknown id matches no row, so RETURNING yields nothing and `one` throws before the audit
    // call.
    Category category = pool->one<Category>(
        "UPDATE categories SET name = ?, color = ? WHERE id = ? RETURNING id, name, color", data.name, data.color, id);
    audit::log_audit(state, "CATEGORY_UPDATED", audit::Severity::Info, category_details(category));
    return category;
}

void delete_category(AppState& state, const CategoryId& id) {
    auto pool = state.db_pool();
    // Products that still point to the category, archived ones included, make the foreign keys
    // refuse the deletion; the manager is told so in words, not with the database's text.
    try {
        // An unknown id deletes nothing and raises no error, so it is audited like a real
        // deletion.
        pool->exec("DELETE FROM categories WHERE id = ?", id);
    } catch (const db::DbError& e) {
        // This constant is SQLite's extended code; other constraint or database errors pass
        // through unchanged.
        if (e.reason() != db::Failure::Database || e.code() != SQLITE_CONSTRAINT_FOREIGNKEY) throw;
        throw AppError::validation(
            "Kategorii používají produkty, nelze ji smazat. Nejprve produktům nastavte jinou kategorii.");
    }
    audit::log_audit(state, "CATEGORY_DELETED", audit::Severity::Warn, {{"categoryId", id.value}});
}

}  // namespace pos::categories
