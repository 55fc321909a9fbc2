#pragma once
// Fiscal periods: listing, creating (the wizard makes the first one with nobody logged in)
// and closing. Closing is a mark only; nothing reopens, edits or deletes a period.
#include <vector>

#include "fiscal_periods/types.hpp"
#include "wire/codec.hpp"

namespace pos {
class AppState;
}

namespace pos::fiscal_periods {

std::vector<FiscalPeriod> get_fiscal_periods(AppState& state);
FiscalPeriod add_fiscal_period(AppState& state, const CreateFiscalPeriodDto& data);
FiscalPeriod close_fiscal_period(AppState& state, const FiscalPeriodId& id);

// A time as the audit details of this area carry it: [year, day of the year, hour, minute,
// second, nanosecond, offset hours, offset minutes, offset seconds], all at the time's own
// offset, the offset parts signed like the offset.
wire::Json time_details(const Time& time);

}  // namespace pos::fiscal_periods
