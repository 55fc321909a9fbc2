// The command table's lines of cash movements, legal documents (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "cash_movements/commands.hpp"
#include "legal_documents/commands.hpp"

namespace pos::commands {

void add_cash_movements_commands(std::vector<Entry>& table) {
    append(table,
           {
               // the cashier the request names must be the logged-in user
               catalogued<"add_cash_movement">(cash_movements::add_cash_movement, Guard::in_body()),
               catalogued<"get_closure_cash_movements">(cash_movements::get_closure_cash_movements, Guard::none()),
               catalogued<"search_cash_movements">(cash_movements::search_cash_movements, Guard::none()),
           });
}

void add_legal_documents_commands(std::vector<Entry>& table) {
    append(table, {
                      catalogued<"add_legal_document">(legal_documents::add_legal_document, Guard::manager()),
                      catalogued<"archive_legal_document">(legal_documents::archive_legal_document, Guard::manager()),
                      catalogued<"get_legal_documents">(legal_documents::get_legal_documents, Guard::none()),
                      catalogued<"update_legal_document">(legal_documents::update_legal_document, Guard::manager()),
                  });
}

}  // namespace pos::commands
