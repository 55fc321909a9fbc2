#pragma once
// The VAT rate commands. Rates are deleted for real; the database refuses a deletion while a
// product (archived ones included) or a cart line still refers to the rate.
#include <vector>

#include "taxes/types.hpp"

namespace pos {
class AppState;
}

namespace pos::taxes {

// Every rate, lowest rate first.
std::vector<Tax> get_taxes(AppState& state);
// Also callable with nobody logged in while the shop has no active manager: the first-run
// wizard stores the initial rates before the first manager exists.
Tax add_tax(AppState& state, const CreateTaxDto& data);
Tax update_tax(AppState& state, const TaxId& id, const UpdateTaxDto& data);
void delete_tax(AppState& state, const TaxId& id);

}  // namespace pos::taxes
