#pragma once
// Wire shapes of fiscal periods. Both times of a request must be full RFC 3339 times; a bare
// date is refused.
#include <string>

#include "models/enums.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::fiscal_periods {

struct FiscalPeriod {
    FiscalPeriodId id;
    std::string code;  // carried by every document number of the period
    std::string name;
    Time startDate;
    Time endDate;
    FiscalPeriodStatus status{};
};
POS_RECORD(FiscalPeriod, id, code, name, startDate, endDate, status);

struct CreateFiscalPeriodDto {
    std::string code;
    wire::Name name;
    Time startDate;
    Time endDate;
};
POS_RECORD(CreateFiscalPeriodDto, code, name, startDate, endDate);

}  // namespace pos::fiscal_periods
