#include "taxes/commands.hpp"

#include "audit/audit.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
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

}  // namespace

std::vector<Tax> get_taxes(AppState& state) {
    auto pool = state.db_pool();
    // Equal rates keep whatever order the database gives them.
    return pool->all<Tax>("SELECT id, name, rate FROM taxes ORDER BY rate");
}

Tax add_tax(AppState& state, const CreateTaxDto& data) {
    auto pool = state.db_pool();
    Tax tax = pool->one<Tax>("INSERT INTO taxes (id, name, rate) VALUES (?, ?, ?) RETURNING id, name, rate", new_id(),
                             data.name, data.rate);
    audit::log_audit(state, "TAX_RATE_CREATED", audit::Severity::Info, tax_details(tax));
    return tax;
}

Tax update_tax(AppState& state, const TaxId& id, const UpdateTaxDto& data) {
    auto pool = state.db_pool();
    Tax tax = pool->one<Tax>("UPDATE taxes SET name = ?, rate = ? WHERE id = ? RETURNING id, name, rate", data.name,
                             data.rate, id);
    audit::log_audit(state, "TAX_RATE_UPDATED", audit::Severity::Warn, tax_details(tax));
    return tax;
}

void delete_tax(AppState& state, const TaxId& id) {
    auto pool = state.db_pool();
    // A rate still in use fails here with the foreign-key refusal; an unknown id deletes nothing
    // and is still recorded.
    pool->exec("DELETE FROM taxes WHERE id = ?", id);
    audit::log_audit(state, "TAX_RATE_DELETED", audit::Severity::Warn, {{"taxId", id.value}});
}

}  // namespace pos::taxes
