#pragma once
// Wire shapes of VAT rates.
#include <string>

#include "models/ids.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::taxes {

struct Tax {
    TaxId id;
    std::string name;
    double rate = 0;  // a percentage: 21.0
};
POS_RECORD(Tax, id, name, rate);

struct CreateTaxDto {
    wire::Name name;
    double rate = 0;
};
POS_RECORD(CreateTaxDto, name, rate);

struct UpdateTaxDto {
    wire::Name name;
    double rate = 0;
};
POS_RECORD(UpdateTaxDto, name, rate);

}  // namespace pos::taxes
