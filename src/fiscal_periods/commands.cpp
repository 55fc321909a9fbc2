#include "fiscal_periods/commands.hpp"

#include <chrono>

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "state/app_state.hpp"
#include "wire/enum.hpp"

namespace pos::fiscal_periods {
namespace {

// Dates are read back with the offset they were stored with, so a reply shows the stored text.
Time read_time(const db::Row& row, int index) {
    auto text = row.get<std::string>(index);
    std::string reason;
    if (auto time = parse_time(text, &reason)) return *time;
    throw db::column_decode(std::to_string(index), reason);
}

FiscalPeriodStatus read_status(const db::Row& row, int index) {
    auto text = row.get<std::string>(index);
    if (auto status = wire::enum_from_stored<FiscalPeriodStatus>(text)) return *status;
    throw db::column_decode(std::to_string(index), wire::invalid_enum_message<FiscalPeriodStatus>(text));
}

}  // namespace
}  // namespace pos::fiscal_periods

template <>
struct pos::db::FromRow<pos::fiscal_periods::FiscalPeriod> {
    static pos::fiscal_periods::FiscalPeriod read(const Row& r) {
        using namespace pos::fiscal_periods;
        return {FiscalPeriodId(r.get<std::string>(0)),
                r.get<std::string>(1),
                r.get<std::string>(2),
                read_time(r, 3),
                read_time(r, 4),
                read_status(r, 5)};
    }
};

namespace pos::fiscal_periods {

wire::Json time_details(const Time& time) {
    using namespace std::chrono;
    const int offset = time.offset_minutes();
    const auto local = time.seconds() + minutes(offset);
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const auto ordinal = (day - sys_days{ymd.year() / January / 1}).count() + 1;
    const hh_mm_ss clock{local - day};
    return wire::Json::array({static_cast<int>(ymd.year()), ordinal, clock.hours().count(), clock.minutes().count(),
                              clock.seconds().count(), time.nanos(), offset / 60, offset % 60, 0});
}

std::vector<FiscalPeriod> get_fiscal_periods(AppState& state) {
    auto pool = state.db_pool();
    // Start dates compare as stored text, as every time column of the database does.
    return pool->all<FiscalPeriod>(
        "SELECT id, code, name, start_date, end_date, status FROM fiscal_periods ORDER BY start_date DESC");
}

FiscalPeriod add_fiscal_period(AppState& state, const CreateFiscalPeriodDto& data) {
    auto pool = state.db_pool();
    // A shift books into the period that holds its moment, so no moment may lie in two: the
    // check and the insert share one write transaction, and the ends belong to their periods.
    auto period = pool->transaction([&](db::Transaction& tx) {
        for (const FiscalPeriod& other : tx.all<FiscalPeriod>(
                 "SELECT id, code, name, start_date, end_date, status FROM fiscal_periods ORDER BY start_date")) {
            if (data.startDate <= other.endDate && other.startDate <= data.endDate)
                throw AppError::validation("Účetní období se překrývá s obdobím „" + other.name + "“ (" + other.code +
                                           "), období se nesmějí překrývat.");
        }
        return tx.one<FiscalPeriod>(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
            "VALUES (:id, :code, :name, :start_date, :end_date, 'OPEN') "
            "RETURNING id, code, name, start_date, end_date, status",
            db::arg(":id", new_id()), db::arg(":code", data.code), db::arg(":name", data.name),
            db::arg(":start_date", data.startDate.text()), db::arg(":end_date", data.endDate.text()));
    });
    audit::log_audit(
        state, "FISCAL_PERIOD_CREATED", audit::Severity::Info,
        {{"name", period.name}, {"periodId", period.id.value}, {"startDate", time_details(period.startDate)}});
    return period;
}

FiscalPeriod close_fiscal_period(AppState& state, const FiscalPeriodId& id) {
    auto pool = state.db_pool();
    auto period = pool->one<FiscalPeriod>(
        "UPDATE fiscal_periods SET status = 'CLOSED' WHERE id = ? "
        "RETURNING id, code, name, start_date, end_date, status",
        id.value);
    audit::log_audit(state, "FISCAL_PERIOD_CLOSED", audit::Severity::Warn,
                     {{"endDate", time_details(period.endDate)}, {"name", period.name}, {"periodId", period.id.value}});
    return period;
}

}  // namespace pos::fiscal_periods
