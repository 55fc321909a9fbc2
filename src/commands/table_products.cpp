// The command table's lines of products (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "products/commands.hpp"

namespace pos::commands {

void add_products_commands(std::vector<Entry>& table) {
    append(table,
           {
               catalogued<"add_goods">(products::add_goods, Guard::manager()),
               catalogued<"add_service">(products::add_service, Guard::manager()),
               catalogued<"add_voucher">(products::add_voucher, Guard::manager()),
               catalogued<"archive_product">(products::archive_product, Guard::manager()),
               catalogued<"find_product">(products::find_product, Guard::none()),
               catalogued<"find_products_by_code">(products::find_products_by_code, Guard::none()),
               catalogued<"get_voucher_products_for_select">(products::get_voucher_products_for_select, Guard::none()),
               catalogued<"search_products">(products::search_products, Guard::none()),
               catalogued<"update_goods">(products::update_goods, Guard::manager()),
               catalogued<"update_service">(products::update_service, Guard::manager()),
               catalogued<"update_voucher">(products::update_voucher, Guard::manager()),
           });
}

}  // namespace pos::commands
