// The command table's lines of vouchers, fiscal periods (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "fiscal_periods/commands.hpp"
#include "vouchers/commands.hpp"

namespace pos::commands {

using enum users::Exception;

void add_vouchers_commands(std::vector<Entry>& table) {
    append(table, {
                      catalogued<"expire_voucher">(vouchers::expire_voucher, Guard::manager()),
                      catalogued<"extend_voucher">(vouchers::extend_voucher, Guard::manager()),
                      catalogued<"find_voucher_by_code">(vouchers::find_voucher_by_code, Guard::logged_in()),
                      catalogued<"find_voucher_detail">(vouchers::find_voucher_detail, Guard::manager()),
                      catalogued<"redeem_voucher">(vouchers::redeem_voucher, Guard::logged_in()),
                      catalogued<"search_vouchers">(vouchers::search_vouchers, Guard::manager()),
                  });
}

void add_fiscal_periods_commands(std::vector<Entry>& table) {
    append(table,
           {
               catalogued<"add_fiscal_period">(fiscal_periods::add_fiscal_period, Guard::manager_or(FiscalPeriod)),
               catalogued<"close_fiscal_period">(fiscal_periods::close_fiscal_period, Guard::manager()),
               catalogued<"get_fiscal_periods">(fiscal_periods::get_fiscal_periods, Guard::none()),
           });
}

}  // namespace pos::commands
