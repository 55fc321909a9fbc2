// The command table's lines of closures, setup (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "closures/commands.hpp"
#include "setup/commands.hpp"

namespace pos::commands {

void add_closures_commands(std::vector<Entry>& table) {
    append(table, {
                      // the closing user the request names must be the logged-in user
                      catalogued<"close_closure">(closures::close_closure, Guard::in_body()),
                      catalogued<"find_active_closure">(closures::find_active_closure, Guard::none()),
                      // the time bounds are refused as arguments before the manager check
                      catalogued<"get_discrepancy_report">(closures::get_discrepancy_report, Guard::in_body()),
                      catalogued<"get_x_report_summary">(closures::get_x_report_summary, Guard::none()),
                      // the opening user the request names must be the logged-in user
                      catalogued<"open_closure">(closures::open_closure, Guard::in_body()),
                      catalogued<"search_closures">(closures::search_closures, Guard::manager()),
                  });
}

void add_setup_commands(std::vector<Entry>& table) {
    append(table, {
                      catalogued<"get_setup_status">(setup::get_setup_status, Guard::none()),
                  });
}

}  // namespace pos::commands
