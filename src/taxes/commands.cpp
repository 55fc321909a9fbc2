#include "taxes/commands.hpp"

#include <sqlite3.h>

#include "audit/audit.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "db/error.hpp"
#include "models/sql_types.hpp"
#include "state/app_state.hpp"

template <>
struct pos::db::FromRow<pos::taxes::Tax> {
    static pos::taxes::Tax read(const Row& row) {
        return {row.get<TaxId>("id"), row.get<std::string>("name"), row.get<double>("rate")};
    }
};

namespace pos::taxes {

namespace {

nlohmann::json tax_details(const Tax& tax) { return {{"name", tax.name}, {"rate", tax.rate}, {"taxId", tax.id.value}}; }

// A rate above 100 % is a typing slip (500 instead of 5.0) that would print on every receipt of
// every product that carries it; a negative one (−5 for 5) would make the VAT a refund.
void check_rate(double rate) {
    if (rate > 100.0) throw AppError::validation("Sazba DPH nesmí být vyšší než 100 %.");
    if (!(rate >= 0.0)) throw AppError::validation("Sazba DPH nesmí být záporná.");
}

}  // namespace

std::vector<Tax> get_taxes(AppState& state) {
    auto pool = state.db_pool();
    // Equal rates keep whatever order the database gives them.
    return pool->all<Tax>("SELECT id, name, rate FROM taxes ORDER BY rate");
}

Tax add_tax(AppState& state, const CreateTaxDto& data) {
    check_rate(data.rate);
    auto pool = state.db_pool();
    Tax tax = pool->one<Tax>("INSERT INTO taxes (id, name, rate) VALUES (?, ?, ?) RETURNING id, name, rate", new_id(),
                             data.name, data.rate);
    audit::log_audit(state, "TAX_RATE_CREATED", audit::Severity::Info, tax_details(tax));
    return tax;
}

Tax update_tax(AppState& state, const TaxId& id, const UpdateTaxDto& data) {
    check_rate(data.rate);
    auto pool = state.db_pool();
    Tax tax = pool->one<Tax>("UPDATE taxes SET name = ?, rate = ? WHERE id = ? RETURNING id, name, rate", data.name,
                             data.rate, id);
    audit::log_audit(state, "TAX_RATE_UPDATED", audit::Severity::Warn, tax_details(tax));
    return tax;
}

void delete_tax(AppState& state, const TaxId& id) {
    auto pool = state.db_pool();
    // A rate still in use is refused by the foreign keys (products, archived ones included, and
    // cart lines); the manager is told so in words, not with the database's text. An unknown id
    // deletes nothing and is still recorded.
    try {
        pool->exec("DELETE FROM taxes WHERE id = ?", id);
    } catch (const db::DbError& e) {
        if (e.reason() != db::Failure::Database || e.code() != SQLITE_CONSTRAINT_FOREIGNKEY) throw;
        throw AppError::validation(
            "Sazbu DPH používají produkty nebo položky košíku, nelze ji smazat. Nejprve jim nastavte jinou sazbu.");
    }
    audit::log_audit(state, "TAX_RATE_DELETED", audit::Severity::Warn, {{"taxId", id.value}});
}

}  // namespace pos::taxes
