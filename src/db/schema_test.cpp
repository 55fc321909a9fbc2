// The schema the migrations leave: shapes, and the constraints and triggers the business areas
// rely on. Each case runs inside a transaction that is rolled back, on one migrated database.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/migrate.hpp"
#include "db/pool.hpp"
#include "support/temp_db.hpp"

namespace pos::db {
namespace {

// Shares one database among the tests of the suite, so whatever one test commits the others see:
// SeedRows expects several tables to be empty, and the comparison with the fixtures' copy reads
// every row. A test that writes must therefore do so in a transaction it does not commit.
// GoogleTest makes a new fixture object for each test, which is why the database hangs on a static
// member and not on an ordinary one.
class SchemaTest : public ::testing::Test {
protected:
    // AppliedHere has the migration steps run on this very database instead of starting from the
    // ready-made copy. The last test depends on it: it compares a copy with this database, and two
    // copies would agree whatever the steps do.
    static void SetUpTestSuite() { db_ = new test_support::TempDb({}, test_support::TempDb::Migrations::AppliedHere); }
    // Runs after the last test of the suite. The suite owns the raw pointer, so the delete here is
    // what ends the database; clearing the pointer keeps a stale address from being used
    // afterwards.
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    // Valid between suite setup and teardown; outside that span db_ is null.
    static Pool& pool() { return *db_->pool(); }
    static test_support::TempDb* db_;
};
test_support::TempDb* SchemaTest::db_ = nullptr;

// Compares names and their order, not types or defaults. The order is part of the contract because
// a statement may insert without naming columns, as kSeed does for fiscal_periods, sale_items and
// sale_payments: a column moved or added there shifts or breaks those inserts.
TEST_F(SchemaTest, TablesHaveTheirColumnsInOrder) {
    const std::pair<const char*, const char*> tables[] = {
        {"users", "id,name,role,pin,is_archived"},
        {"settings",
         "id,company_name,ico,dic,is_vat_payer,address,device_id,sale_prefix,refund_prefix,closure_prefix,"
         "cash_in_prefix,cash_out_prefix,receipt_width_chars,printer_vid,printer_pid,merchant_iban,fio_api_token,"
         "mollie_api_token,mollie_terminal_id,registry_info"},
        {"categories", "id,name,color"},
        {"taxes", "id,name,rate"},
        {"products",
         "id,name,price_gross,type,tax_id,category_id,priority,plu,sku,ean,is_archived,is_variable_price,name_lower"},
        {"fiscal_periods", "id,code,name,start_date,end_date,status"},
        {"legal_documents", "id,name,retention_days,is_default,is_archived,created_at"},
        {"carts", "id,name,status,created_at,updated_at,customer_id,transaction_type,parent_sale_id,owner_id,revision"},
        {"cart_items", "id,cart_id,item_type,product_id,name,unit_price_gross,tax_id,quantity,tax_rate"},
        {"cart_payments", "cart_id,payment_id"},
        {"cart_audit_log", "id,cart_id,user_id,action,details,created_at"},
        {"sales",
         "id,sequence_number,timestamp,total_amount,transaction_type,parent_sale_id,cashier_id,closure_id,"
         "notes,customer_id"},
        {"sale_items", "id,sale_id,item_type,product_id,name,quantity,unit_price_gross,tax_rate"},
        {"payments",
         "id,method,amount,timestamp,voucher_id,qr_status,vs,parent_payment_id,iban,message,external_id,"
         "terminal_status"},
        {"sale_payments", "sale_id,payment_id,allocated_amount"},
        {"sequences", "name,value"},
        {"closures",
         "id,sequence_number,status,opened_at,closed_at,opened_by,fiscal_period_id,closed_by,"
         "starting_cash,actual_cash"},
        {"cash_movements", "id,sequence_number,type,amount,note,timestamp,cashier_id,closure_id"},
        {"customers", "id,given_name,family_name,email,phone,is_archived,credit_balance,email_lower,phone_lower"},
        {"customers_fts", "id,given_name,family_name"},
        {"customers_contacts_fts", "email,phone"},
        {"products_code_search", "name,sku,ean,plu"},
        {"sales_number_search", "sequence_number"},
        {"customer_consents", "id,customer_id,legal_document_id,granted_at,revoked_at"},
        {"customer_notes", "id,customer_id,author_id,content,severity,created_at,updated_at"},
        {"customer_credit_transactions", "id,customer_id,payment_id,amount,type,note,created_at,created_by"},
        {"vouchers",
         "id,code,product_id,issued_sale_item_id,initial_value,remaining_value,status,created_at,"
         "expires_at,tax_rate"},
        {"voucher_events", "id,voucher_id,event_type,user_id,timestamp,old_expires_at,new_expires_at"},
        {"bank_transactions",
         "id,date,amount,currency,vs,ks,ss,sender_account,message_for_recipient,created_at,"
         "matching_status,account"},
        {"bank_reversals", "reversal_id,reversal_account,credit_id,credit_account,created_at"},
        {"bank_transaction_matches", "id,bank_transaction_id,payment_id,amount,created_at,bank_transaction_account"},
        {"bank_sync_logs", "id,started_at,finished_at,status,error_message,new_transactions_count"},
        {"bank_refund_matches_undone",
         "match_id,payment_id,bank_transaction_id,bank_transaction_account,amount,payment_status,undone_at"},
        {"shift_cash_allocations", "sale_id,payment_id,closure_id,allocated_amount"},
        {"card_attempts",
         "id,kind,cart_id,user_id,amount,idempotency_key,metadata,original_payment_id,original_external_id,"
         "created_at,state,external_id,payment_id,resolved_at,held_at,let_go_at,not_made_reason,unrecorded,"
         "unrecorded_seen_at,unrecorded_seen_by,request_path,request_body,service_created_at,held_until,"
         "cart_revision"},
        {"numbering_notice", "id,reason,backup_until,trail_from,noted_at"},
        {"number_raises_unrecorded", "id,user_id,user_name,details_json,raised_at"},
    };
    for (const auto& [table, columns] : tables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(pool().one<std::string>("SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info(?) "
                                          "ORDER BY cid)",
                                          table),
                  columns);
    }
    // The loop above notices a missing table but not an extra one; this count does, so a migration
    // that adds a table needs a new entry in the list. The search tables' own storage tables are
    // left out. In LIKE an underscore stands for one character, so 'customers_fts_%' needs at
    // least one more after customers_fts: customers_fts_data is skipped while customers_fts itself
    // is still counted.
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'customers_fts_%' AND name NOT LIKE 'customers_contacts_fts_%' "
                                       "AND name NOT LIKE 'products_code_search_%' "
                                       "AND name NOT LIKE 'sales_number_search_%' "
                                       "AND name <> '_schema_migrations'"),
              static_cast<std::int64_t>(std::size(tables)));
}

// Compares full lists of names, so an index or trigger that is missing, renamed or added fails
// here. A migration that rebuilds a table has to create both again, because dropping a table drops
// its indexes and triggers with it.
TEST_F(SchemaTest, IndexesAndTriggersExist) {
    // Names come back in byte order, so a new index goes into its sorted place in the text and not
    // at the end. The sqlite_autoindex_ entries are the ones SQLite makes itself for PRIMARY KEY
    // and UNIQUE constraints; their names follow from the table definition and are not listed.
    EXPECT_EQ(
        pool().one<std::string>("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                                "WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex_%' ORDER BY name)"),
        "idx_bank_reversals_credit idx_bank_sync_logs_started_at idx_bank_transaction_matches_bt_id "
        "idx_bank_transaction_matches_payment_id idx_bank_transaction_matches_unique_pair "
        "idx_bank_transactions_amount idx_bank_transactions_created_at idx_bank_transactions_date "
        "idx_bank_transactions_vs idx_card_attempts_closed idx_card_attempts_open idx_card_attempts_unrecorded "
        "idx_cart_audit_log_cart_id "
        "idx_cart_items_cart_id "
        "idx_cart_items_product_id idx_cart_payments_cart_id idx_cart_payments_payment_id "
        "idx_carts_active idx_carts_customer_id idx_carts_parent_sale_id idx_cash_movements_cashier_id "
        "idx_cash_movements_closure_id idx_closures_closed_at idx_closures_fiscal_period_id "
        "idx_closures_single_open idx_credit_transactions_customer_id "
        "idx_credit_transactions_payment_id idx_customer_consents_customer_id "
        "idx_customer_consents_legal_document_id idx_customer_notes_customer_id "
        "idx_customers_active_contacts idx_customers_active_names idx_payments_card_pending idx_payments_id_method "
        "idx_payments_method_id "
        "idx_payments_parent_payment_id "
        "idx_payments_pending_card "
        "idx_payments_unresolved_qr idx_payments_voucher_id idx_payments_vs idx_products_category_id "
        "idx_products_is_archived idx_products_priority_asc idx_products_priority_desc "
        "idx_products_search_name "
        "idx_products_search_price idx_products_search_priority idx_products_tax_id idx_products_type "
        "idx_sale_items_product_id idx_sale_items_sale_id idx_sale_items_sale_rate idx_sale_payments_payment_id "
        "idx_sale_payments_payment_sale idx_sale_payments_sale_allocation idx_sales_cashier_id idx_sales_closure_id "
        "idx_sales_closure_sale idx_sales_customer_id idx_sales_parent_sale_id idx_sales_timestamp "
        "idx_shift_cash_allocations_closure idx_voucher_events_user_id idx_voucher_events_voucher_id "
        "idx_vouchers_created_at_id idx_vouchers_expires_at "
        "idx_vouchers_issued_sale_item_id idx_vouchers_product_id idx_vouchers_status");
    // The names show what must stay in step with what. The search and lowercase-name triggers
    // follow writes to customers, products and sales; the revision triggers follow writes to
    // carts, their items and their payments; the shift_cash_allocations ones cover insert, update
    // and delete for allocation, payment and sale alike, nine in total. Losing one would raise no
    // error at run time, only leave derived data behind its source.
    EXPECT_EQ(pool().one<std::string>("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                                      "WHERE type = 'trigger' ORDER BY name)"),
              "trg_cart_items_revision_delete trg_cart_items_revision_insert trg_cart_items_revision_update "
              "trg_cart_payments_revision_delete trg_cart_payments_revision_insert trg_carts_revision_update "
              "trg_customers_after_delete trg_customers_after_insert trg_customers_after_update "
              "trg_customers_contacts_delete trg_customers_contacts_insert trg_customers_contacts_update "
              "trg_legal_docs_toggle_default_insert trg_legal_docs_toggle_default_update "
              "trg_products_code_search_delete trg_products_code_search_insert trg_products_code_search_update "
              "trg_products_name_lower_insert trg_products_name_lower_update "
              "trg_sales_number_search_delete trg_sales_number_search_insert trg_sales_number_search_update "
              "trg_shift_cash_allocations_allocation_delete trg_shift_cash_allocations_allocation_insert "
              "trg_shift_cash_allocations_allocation_update trg_shift_cash_allocations_payment_delete "
              "trg_shift_cash_allocations_payment_insert trg_shift_cash_allocations_payment_update "
              "trg_shift_cash_allocations_sale_delete trg_shift_cash_allocations_sale_insert "
              "trg_shift_cash_allocations_sale_update");
    // No reference was left pointing at a rebuild's temporary table.
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE instr(sql, '_new') > 0"), 0);
    // The sync log index is descending.
    EXPECT_THAT(pool().one<std::string>("SELECT sql FROM sqlite_master WHERE name = 'idx_bank_sync_logs_started_at'"),
                ::testing::HasSubstr("started_at DESC"));
}

// Checks what a new database holds before anyone uses it: one settings row, one legal document,
// and nothing in the tables counted at the end.
TEST_F(SchemaTest, SeedRows) {
    // One text covers the whole row. In SQL, joining with NULL gives NULL, so the expected text
    // also proves that none of these columns is NULL. Traced: S, R and C join to SRC, 42 is the
    // receipt width, then come an empty registry_info and the empty company name, ico and address,
    // which leave the three bars before the final 0 of is_vat_payer.
    EXPECT_EQ(pool().one<std::string>(
                  "SELECT id || '|' || device_id || '|' || sale_prefix || refund_prefix || closure_prefix || '|' || "
                  "cash_in_prefix || '|' || cash_out_prefix || '|' || receipt_width_chars || '|' || registry_info || "
                  "'|' || company_name || ico || address || '|' || is_vat_payer FROM settings"),
              "1|DEV1|SRC|IN|OUT|42|||0");
    // The counterpart of the text above: these seven columns start as NULL, not as empty strings.
    // The condition matches the row only if all seven are NULL, so a single one with a value turns
    // the count from 1 to 0.
    EXPECT_EQ(pool().one<std::int64_t>(
                  "SELECT COUNT(*) FROM settings WHERE dic IS NULL AND printer_vid IS NULL AND printer_pid IS NULL "
                  "AND merchant_iban IS NULL AND fio_api_token IS NULL AND mollie_api_token IS NULL "
                  "AND mollie_terminal_id IS NULL"),
              1);
    auto doc = pool().one<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t, std::string>>(
        "SELECT id, name, retention_days, is_default, is_archived, created_at FROM legal_documents");
    // The id is fixed by the migration and not generated, so it is the same in every database.
    // Cases further down name it to set the default again or to attach a consent.
    EXPECT_EQ(std::get<0>(doc), "019d4db1-c93c-78c3-8bb8-d338eac24453");
    EXPECT_EQ(std::get<1>(doc), "Základní souhlas se zpracováním osobních údajů");
    // 1095 days are three years of 365 days.
    EXPECT_EQ(std::get<2>(doc), 1095);
    EXPECT_EQ(std::get<3>(doc), 1);
    EXPECT_EQ(std::get<4>(doc), 0);
    // The time is that of the migration run and differs from run to run, so its shape is checked
    // and not its value. The pattern wants three digits of milliseconds and a closing Z, as in
    // 2026-01-01T08:00:00.000Z; GLOB matches the whole text, so a missing fraction or an offset
    // such as +01:00 fails.
    EXPECT_TRUE(
        pool().one<bool>("SELECT ? GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:"
                         "[0-9][0-9].[0-9][0-9][0-9]Z'",
                         std::get<5>(doc)))
        << std::get<5>(doc);
    // Counts cannot be negative, so a sum of 0 means that each of the six tables is empty. It
    // would also show rows that another test of this suite had committed.
    std::int64_t others = pool().one<std::int64_t>(
        "SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM taxes) + "
        "(SELECT COUNT(*) FROM sequences) + (SELECT COUNT(*) FROM fiscal_periods) + (SELECT COUNT(*) FROM carts)");
    EXPECT_EQ(others, 0);
}

// The rows the constraint cases build on, inserted parents first because a foreign key is checked
// as each statement ends. Cases rely on details: k1 is the active cart of u1, c1 the open shift,
// t1 and g1 are named by p1 while nothing names t2, pay1 pays s1, and v1 was issued by line si1 of
// that sale. Adding a row here can change the counts the cases expect; a product with tax t2, for
// instance, would make the deletion of t2 fail.
constexpr const char* kSeed =
    "INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Eva', 'MANAGER', 'h'), ('u2', 'Petr', 'CASHIER', 'h');"
    "INSERT INTO taxes (id, name, rate) VALUES ('t1', 'Základní', 21.0), ('t2', 'Snížená', 12.0);"
    "INSERT INTO categories (id, name) VALUES ('g1', 'Nápoje'), ('g2', 'Jídlo');"
    "INSERT INTO products (id, name, price_gross, type, tax_id, category_id) VALUES "
    "  ('p1', 'Káva', 5000, 'GOODS', 't1', 'g1'), ('pv', 'Poukaz', 50000, 'VOUCHER', 't1', NULL);"
    "INSERT INTO fiscal_periods VALUES ('f1', '26', 'Rok 2026', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', "
    "  'OPEN');"
    "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
    "  VALUES ('c1', 'C-DEV1-26-0001', 'OPEN', '2026-01-01T08:00:00Z', 'u1', 'f1', 0);"
    "INSERT INTO customers (id, given_name, family_name) VALUES ('cu1', 'Jan', 'Dvořák');"
    "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, closure_id, "
    "  customer_id) VALUES ('s1', 'S-DEV1-26-0001', '2026-01-01T09:00:00Z', 5000, 'SALE', 'u1', 'c1', 'cu1');"
    "INSERT INTO sale_items VALUES ('si1', 's1', 'VOUCHER', 'pv', 'Poukaz', 1, 50000, 0);"
    "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, status, "
    "  created_at) VALUES ('v1', 'ABCD2345', 'pv', 'si1', 50000, 50000, 'ACTIVE', '2026-01-01T09:00:00Z');"
    "INSERT INTO payments (id, method, amount, timestamp) VALUES ('pay1', 'CASH', 5000, '2026-01-01T09:00:00Z');"
    "INSERT INTO sale_payments VALUES ('s1', 'pay1', 5000);"
    "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES "
    "  ('k1', 'ACTIVE', 'x', 'x', 'u1');";

// One row of the constraint table: what to prepare, the statement to try, and either the error
// code it must give or what the database must show afterwards.
struct Case {
    // Printed with a failure through SCOPED_TRACE, so it is what tells one case from another in
    // the output.
    const char* name;
    const char* setup;      // run first (may be empty)
    const char* statement;  // the statement under test
    // An extended code is the base code plus 256 times a detail number. All constraint failures
    // have base 19: CHECK is 19 + 256 = 275, a foreign key 19 + 3 * 256 = 787, a trigger 19 + 7 *
    // 256 = 1811 and UNIQUE 19 + 8 * 256 = 2067.
    int code;               // 0: it succeeds; else SQLite's extended code (RESTRICT refusals are 1811)
    // Looked at for cases that expect success; for a refusal it has no effect. With nullptr,
    // acceptance of the statement is the whole test.
    const char* check;      // a query giving one text, or nullptr
    // Must not be null when check is set, as it is compared with a std::string.
    const char* expected;
};

// The cases do not depend on one another or on their order: each gets the seed rows afresh and
// loses them again. What they pin down is the difference between deletes that cascade, deletes
// that set a reference to NULL, and deletes that are refused, along with the allowed values, the
// defaults and the partial unique indexes.
TEST_F(SchemaTest, ConstraintsAndTriggers) {
    // Checks often join several counts into one text. Deleting the customer expects 0011: no
    // consents, no notes, then one cart and one sale whose customer_id became NULL. Deleting pay1
    // expects 001: its sale link and bank match are gone, and the refund r1 stays with its parent
    // set to NULL. The four active carts are k1, k2 of another owner, and k3 and k4 without an
    // owner, which may coexist because a unique index treats NULLs as different. Cases whose
    // statement is SELECT 1 test the setup or the seed rows through their check.
    const Case cases[] = {
        // settings, users, products, periods
        {"second settings row", "",
         "INSERT INTO settings (id, company_name, ico, address, device_id, sale_prefix, refund_prefix, "
         "closure_prefix, cash_in_prefix, cash_out_prefix) VALUES (2, '', '', '', 'D', 'S', 'R', 'C', 'I', 'O')",
         275, nullptr, nullptr},
        {"user role", "", "INSERT INTO users (id, name, role, pin) VALUES ('u9', 'X', 'ADMIN', 'h')", 275, nullptr,
         nullptr},
        {"product type", "",
         "INSERT INTO products (id, name, price_gross, type, tax_id) VALUES ('p9', 'X', 1, 'FOOD', 't1')", 275, nullptr,
         nullptr},
        {"voucher product type", "",
         "INSERT INTO products (id, name, price_gross, type, tax_id) VALUES ('p9', 'X', 1, 'VOUCHER', 't1')", 0,
         "SELECT is_variable_price || is_archived FROM products WHERE id = 'p9'", "00"},
        {"period status", "", "INSERT INTO fiscal_periods VALUES ('f9', '27', 'X', 'a', 'b', 'DRAFT')", 275, nullptr,
         nullptr},
        {"tax still named", "", "DELETE FROM taxes WHERE id = 't1'", 787, nullptr, nullptr},
        {"tax named by nothing", "", "DELETE FROM taxes WHERE id = 't2'", 0, "SELECT COUNT(*) FROM taxes", "1"},
        {"category still named", "", "DELETE FROM categories WHERE id = 'g1'", 787, nullptr, nullptr},
        {"product of another tax", "",
         "INSERT INTO products (id, name, price_gross, type, tax_id) VALUES "
         "('p9', 'X', 1, 'GOODS', 'nope')",
         787, nullptr, nullptr},
        // legal documents
        {"new default takes the mark", "",
         "INSERT INTO legal_documents (id, name, retention_days, is_default, created_at) VALUES ('d2', 'B', 30, 1, "
         "'x')",
         0, "SELECT group_concat(id) FROM legal_documents WHERE is_default = 1", "d2"},
        {"default moves on update",
         "INSERT INTO legal_documents (id, name, retention_days, is_default, created_at) VALUES ('d2', 'B', 30, 0, "
         "'x')",
         "UPDATE legal_documents SET is_default = 1 WHERE id = 'd2'", 0,
         "SELECT group_concat(id) FROM legal_documents WHERE is_default = 1", "d2"},
        {"default set again", "",
         "UPDATE legal_documents SET is_default = 1 WHERE id = '019d4db1-c93c-78c3-8bb8-d338eac24453'", 0,
         "SELECT COUNT(*) || '|' || MIN(id) FROM legal_documents WHERE is_default = 1",
         "1|019d4db1-c93c-78c3-8bb8-d338eac24453"},
        {"default cleared", "", "UPDATE legal_documents SET is_default = 0", 0,
         "SELECT COUNT(*) FROM legal_documents WHERE is_default = 1", "0"},
        {"document names ignore ASCII case",
         "INSERT INTO legal_documents (id, name, retention_days, created_at) VALUES ('d2', 'Obchodní Podmínky', 30, "
         "'x')",
         "SELECT 1", 0, "SELECT COUNT(*) FROM legal_documents WHERE name = 'OBCHODNí podmínky'", "1"},
        {"consented document stays",
         "INSERT INTO customer_consents VALUES ('cc1', 'cu1', '019d4db1-c93c-78c3-8bb8-d338eac24453', 'x', NULL)",
         "DELETE FROM legal_documents", 1811, nullptr, nullptr},
        // carts
        {"second active cart of an owner", "",
         "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES ('k2', 'ACTIVE', 'x', 'x', 'u1')",
         2067, nullptr, nullptr},
        {"parked carts unlimited",
         "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES ('k2', 'PARKED', 'x', 'x', 'u1')",
         "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES ('k3', 'PARKED', 'x', 'x', 'u1')", 0,
         "SELECT COUNT(*) FROM carts WHERE owner_id = 'u1'", "3"},
        {"active after parking", "UPDATE carts SET status = 'PARKED' WHERE id = 'k1'",
         "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES ('k2', 'ACTIVE', 'x', 'x', 'u1')", 0,
         "SELECT transaction_type FROM carts WHERE id = 'k2'", "SALE"},
        {"active carts of other owners",
         "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES ('k2', 'ACTIVE', 'x', 'x', 'u2')",
         "INSERT INTO carts (id, status, created_at, updated_at) VALUES ('k3', 'ACTIVE', 'x', 'x'), "
         "('k4', 'ACTIVE', 'x', 'x')",
         0, "SELECT COUNT(*) FROM carts WHERE status = 'ACTIVE'", "4"},
        {"cart status", "", "UPDATE carts SET status = 'DONE'", 275, nullptr, nullptr},
        {"deleting a cart takes lines and history",
         "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) VALUES ('ci1', 'k1', 'PRODUCT', "
         "'p1', 1), ('ci2', 'k1', 'PRODUCT', 'p1', 2);"
         "INSERT INTO cart_audit_log (id, cart_id, user_id, action) VALUES ('a1', 'k1', 'u1', 'CREATED')",
         "DELETE FROM carts WHERE id = 'k1'", 0,
         "SELECT (SELECT COUNT(*) FROM cart_items) || (SELECT COUNT(*) FROM cart_audit_log)", "00"},
        {"cart history time", "",
         "INSERT INTO cart_audit_log (id, cart_id, user_id, action) VALUES ('a1', 'k1', 'u1', 'CREATED')", 0,
         "SELECT created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z' "
         "FROM cart_audit_log",
         "1"},
        {"cart with a payment link", "INSERT INTO cart_payments VALUES ('k1', 'pay1')", "DELETE FROM carts", 1811,
         nullptr, nullptr},
        {"line type", "", "INSERT INTO cart_items (id, cart_id, item_type, quantity) VALUES ('ci1', 'k1', 'GIFT', 1)",
         275, nullptr, nullptr},
        // payments
        {"voucher payment without voucher", "",
         "INSERT INTO payments (id, method, amount, timestamp) VALUES ('p9', 'VOUCHER', 1, 'x')", 275, nullptr,
         nullptr},
        {"cash payment with voucher", "",
         "INSERT INTO payments (id, method, amount, timestamp, voucher_id) VALUES ('p9', 'CASH', 1, 'x', 'v1')", 275,
         nullptr, nullptr},
        {"voucher payment", "",
         "INSERT INTO payments (id, method, amount, timestamp, voucher_id) VALUES ('p9', 'VOUCHER', 1, 'x', 'v1')", 0,
         nullptr, nullptr},
        {"credit payment", "", "INSERT INTO payments (id, method, amount, timestamp) VALUES ('p9', 'CREDIT', 1, 'x')",
         0, nullptr, nullptr},
        {"unknown method", "", "INSERT INTO payments (id, method, amount, timestamp) VALUES ('p9', 'CHEQUE', 1, 'x')",
         275, nullptr, nullptr},
        {"qr status", "", "UPDATE payments SET qr_status = 'DONE'", 275, nullptr, nullptr},
        {"two QR payments, one symbol",
         "INSERT INTO payments (id, method, amount, timestamp, vs) VALUES ('q1', 'QR', 1, 'x', '123')",
         "INSERT INTO payments (id, method, amount, timestamp, vs) VALUES ('q2', 'QR', 1, 'x', '123')", 2067, nullptr,
         nullptr},
        {"two cash payments, one symbol",
         "INSERT INTO payments (id, method, amount, timestamp, vs) VALUES ('q1', 'CASH', 1, 'x', '123')",
         "INSERT INTO payments (id, method, amount, timestamp, vs) VALUES ('q2', 'CASH', 1, 'x', '123')", 0, nullptr,
         nullptr},
        {"two QR payments without symbol",
         "INSERT INTO payments (id, method, amount, timestamp) VALUES ('q1', 'QR', 1, 'x')",
         "INSERT INTO payments (id, method, amount, timestamp) VALUES ('q2', 'QR', 1, 'x')", 0, nullptr, nullptr},
        {"deleting a payment",
         "INSERT INTO payments (id, method, amount, timestamp, parent_payment_id) VALUES ('r1', 'CASH', -1, 'x', "
         "'pay1');"
         "INSERT INTO bank_transactions (id, date, amount, currency, created_at) VALUES ('b1', '2026-01-02', 1, "
         "'CZK', 'x');"
         "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) VALUES ('m1', "
         "'b1', 'pay1', 1, 'x')",
         "DELETE FROM payments WHERE id = 'pay1'", 0,
         "SELECT (SELECT COUNT(*) FROM sale_payments) || (SELECT COUNT(*) FROM bank_transaction_matches) || "
         "(SELECT COUNT(*) FROM payments WHERE id = 'r1' AND parent_payment_id IS NULL)",
         "001"},
        {"payment linked to a cart", "INSERT INTO cart_payments VALUES ('k1', 'pay1')",
         "DELETE FROM payments WHERE id = 'pay1'", 1811, nullptr, nullptr},
        {"payment named by credit",
         "INSERT INTO customer_credit_transactions (id, customer_id, payment_id, amount, type, created_at, "
         "created_by) VALUES ('cr1', 'cu1', 'pay1', -1, 'REDEEM', 'x', 'u1')",
         "DELETE FROM payments WHERE id = 'pay1'", 1811, nullptr, nullptr},
        {"credit type", "",
         "INSERT INTO customer_credit_transactions (id, customer_id, amount, type, created_at, created_by) VALUES "
         "('cr1', 'cu1', 1, 'GIFT', 'x', 'u1')",
         275, nullptr, nullptr},
        // sales
        {"sale kind", "", "UPDATE sales SET transaction_type = 'RETURN'", 275, nullptr, nullptr},
        {"deleting a refunded sale",
         "UPDATE carts SET transaction_type = 'REFUND', parent_sale_id = 's1'; DELETE FROM sale_payments; "
         "DELETE FROM vouchers",
         "DELETE FROM sales WHERE id = 's1'", 0,
         "SELECT COUNT(*) FROM carts WHERE id = 'k1' AND parent_sale_id IS NULL", "1"},
        {"same product in several lines",
         "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) VALUES ('ci1', 'k1', 'PRODUCT', "
         "'p1', 1)",
         "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) VALUES ('ci2', 'k1', 'PRODUCT', "
         "'p1', 1)",
         0, nullptr, nullptr},
        // shifts
        {"second open shift", "",
         "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
         "VALUES ('c2', 'C-2', 'OPEN', 'x', 'u1', 'f1', 0)",
         2067, nullptr, nullptr},
        {"closed shifts unlimited",
         "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
         "VALUES ('c2', 'C-2', 'CLOSED', 'x', 'u1', 'f1', 0)",
         "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
         "VALUES ('c3', 'C-3', 'CLOSED', 'x', 'u1', 'f1', 0)",
         0, nullptr, nullptr},
        {"cash movement type", "",
         "INSERT INTO cash_movements VALUES ('m1', 'IN-1', 'SIDEWAYS', 1, 'x', 'x', 'u1', 'c1')", 275, nullptr,
         nullptr},
        // customers
        {"deleting a customer",
         "INSERT INTO customer_consents VALUES ('cc1', 'cu1', '019d4db1-c93c-78c3-8bb8-d338eac24453', 'x', NULL);"
         "INSERT INTO customer_notes (id, customer_id, author_id, content, created_at, updated_at) VALUES "
         "('n1', 'cu1', 'u1', 'VIP', 'x', 'x');"
         "UPDATE carts SET customer_id = 'cu1'",
         "DELETE FROM customers WHERE id = 'cu1'", 0,
         "SELECT (SELECT COUNT(*) FROM customer_consents) || (SELECT COUNT(*) FROM customer_notes) || "
         "(SELECT COUNT(*) FROM carts WHERE customer_id IS NULL) || (SELECT COUNT(*) FROM sales WHERE customer_id "
         "IS NULL)",
         "0011"},
        {"customer with credit entries",
         "INSERT INTO customer_credit_transactions (id, customer_id, amount, type, created_at, created_by) VALUES "
         "('cr1', 'cu1', 1, 'REFUND_CREDIT', 'x', 'u1')",
         "DELETE FROM customers WHERE id = 'cu1'", 1811, nullptr, nullptr},
        {"note severity default", "",
         "INSERT INTO customer_notes (id, customer_id, author_id, content, created_at, updated_at) VALUES "
         "('n1', 'cu1', 'u1', 'x', 'x', 'x')",
         0, "SELECT severity FROM customer_notes", "info"},
        {"note severity upper case", "",
         "INSERT INTO customer_notes (id, customer_id, author_id, content, severity, created_at, updated_at) VALUES "
         "('n1', 'cu1', 'u1', 'x', 'INFO', 'x', 'x')",
         275, nullptr, nullptr},
        {"customer credit default", "", "SELECT 1", 0, "SELECT credit_balance || is_archived FROM customers", "00"},
        {"customer texts ignore ASCII case", "", "SELECT 1", 0,
         "SELECT COUNT(*) FROM customers WHERE given_name = 'JAN' AND family_name = 'dvořák'", "1"},
        // vouchers
        {"voucher status CANCELLED", "", "UPDATE vouchers SET status = 'CANCELLED'", 0, "SELECT tax_rate FROM vouchers",
         "0.0"},
        {"voucher status CANCELED", "", "UPDATE vouchers SET status = 'CANCELED'", 275, nullptr, nullptr},
        {"voucher code unique", "",
         "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, status, "
         "created_at) VALUES ('v2', 'ABCD2345', 'pv', 'si1', 1, 1, 'ACTIVE', 'x')",
         2067, nullptr, nullptr},
        {"voucher event type", "",
         "INSERT INTO voucher_events (id, voucher_id, event_type, user_id, timestamp) VALUES ('e1', 'v1', "
         "'REDEEMED', 'u1', 'x')",
         275, nullptr, nullptr},
        // bank
        {"bank movement defaults", "",
         "INSERT INTO bank_transactions (id, date, amount, currency, created_at) VALUES ('b1', '2026-01-02', 1, "
         "'CZK', 'x')",
         0, "SELECT matching_status FROM bank_transactions", "UNMATCHED"},
        {"bank matching status", "",
         "INSERT INTO bank_transactions (id, date, amount, currency, created_at, matching_status) VALUES ('b1', "
         "'2026-01-02', 1, 'CZK', 'x', 'DONE')",
         275, nullptr, nullptr},
        {"deleting a bank movement",
         "INSERT INTO bank_transactions (id, date, amount, currency, created_at) VALUES ('b1', '2026-01-02', 1, "
         "'CZK', 'x');"
         "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) VALUES ('m1', "
         "'b1', 'pay1', 1, 'x')",
         "DELETE FROM bank_transactions", 0, "SELECT COUNT(*) FROM bank_transaction_matches", "0"},
        {"one match per movement and payment",
         "INSERT INTO bank_transactions (id, date, amount, currency, created_at) VALUES ('b1', '2026-01-02', 1, "
         "'CZK', 'x');"
         "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) VALUES ('m1', "
         "'b1', 'pay1', 1, 'x')",
         "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) VALUES "
         "('m2', 'b1', 'pay1', 1, 'x')",
         2067, nullptr, nullptr},
        {"sync log status", "", "INSERT INTO bank_sync_logs (id, started_at, status) VALUES ('l1', 'x', 'DONE')", 275,
         nullptr, nullptr},
        {"sequence default", "", "INSERT INTO sequences (name) VALUES ('S-DEV1-26')", 0, "SELECT value FROM sequences",
         "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A transaction per case, so that the seed's fixed ids can be inserted again next time
        // round.
        auto tx = pool().begin();
        tx.connection().execute_batch(kSeed);
        // Stands outside the try block, as the seed does: an error in the preparation ends the
        // test and cannot be taken for the refusal a case expects.
        if (*c.setup) tx.connection().execute_batch(c.setup);
        try {
            tx.exec(c.statement);
            // Reached when the statement was accepted. A case that expects a refusal has a code
            // other than 0 and fails here.
            EXPECT_EQ(c.code, 0) << "accepted";
        } catch (const DbError& e) {
            // Covers both the wrong refusal and the unexpected one: for a case that should
            // succeed, the code is compared with 0 and the message tells why SQLite refused.
            EXPECT_EQ(e.code(), c.code) << e.message();
        }
        if (c.code == 0 && c.check != nullptr) {
            // Read as an untyped Value because the checks return different types. A COUNT gives
            // the integer 3 and becomes "3"; columns joined with || give text such as "00"; the
            // voucher's tax_rate is a real and becomes "0.0". A real other than zero becomes the
            // word real, so a check can tell zero from non-zero but not compare amounts; for
            // those, cast to text in the query.
            auto v = tx.one<Value>(c.check);
            std::string text = v.type() == Value::Type::Text      ? v.as_text()
                               : v.type() == Value::Type::Integer ? std::to_string(v.as_integer())
                               : v.type() == Value::Type::Real    ? (v.as_real() == 0.0 ? "0.0" : "real")
                                                                  : "NULL";
            EXPECT_EQ(text, c.expected);
        }
        // Takes back seed, setup and statement together, which leaves the shared database as the
        // migrations made it.
        tx.rollback();
    }
}

// The table of cases looks at codes; this test pins the full message. The part after the colon
// comes from SQLite and depends on how the schema is written, so changing the index's columns or
// the wording of a CHECK changes what callers see.
TEST_F(SchemaTest, UniqueIndexTextsNameTheColumns) {
    auto tx = pool().begin();
    tx.connection().execute_batch(kSeed);
    try {
        // Collides with k1 from the seed, which is already the ACTIVE cart of u1.
        tx.exec(
            "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES ('k2', 'ACTIVE', 'x', 'x', "
            "'u1')");
        FAIL();
    } catch (const DbError& e) {
        // SQLite names the columns in the order the index lists them, owner_id before status, and
        // does not give the name of the index.
        EXPECT_EQ(e.message(),
                  "error returned from database: (code: 2067) UNIQUE constraint failed: carts.owner_id, carts.status");
    }
    try {
        // Still in the same transaction: a constraint failure undoes the failed statement by
        // default and leaves the transaction open, so a second refusal can be provoked without
        // starting over.
        tx.exec("INSERT INTO users (id, name, role, pin) VALUES ('u9', 'X', 'ADMIN', 'h')");
        FAIL();
    } catch (const DbError& e) {
        // For a CHECK without a name SQLite quotes the expression from the table definition, so
        // the list of roles appears here as the migration spells it.
        EXPECT_EQ(e.message(),
                  "error returned from database: (code: 275) CHECK constraint failed: role IN "
                  "('CASHIER', 'MANAGER')");
    }
}

// Follows one customer through insert, update and delete and looks after each step at what
// customers_fts holds. The test writes to customers alone; whatever changes in the index is the
// work of the triggers. It does not use kSeed, so c1 is the only customer, which the final count
// of 0 relies on.
TEST_F(SchemaTest, NameIndexFollowsTheCustomerRow) {
    auto tx = pool().begin();
    // Returns the ids found, joined by commas, or an empty text. Without rows group_concat gives
    // NULL, which COALESCE turns into a string that can be compared. Queries carry their own
    // double quotes, which make the search syntax take the content as one literal phrase and not
    // as operators.
    auto matches = [&](const char* query) {
        return tx.one<std::string>(
            "SELECT COALESCE(group_concat(id), '') FROM customers_fts WHERE customers_fts "
            "MATCH ?",
            query);
    };
    tx.exec(
        "INSERT INTO customers (id, given_name, family_name, email) VALUES ('c1', 'Jiří', 'Novák', "
        "'jiri@example.cz')");
    auto rowid = tx.one<std::int64_t>("SELECT rowid FROM customers WHERE id = 'c1'");
    // The index row has the same rowid as the customer row. That ties the two together without a
    // search by name, and the lookup after the credit change below uses it.
    EXPECT_EQ(tx.one<std::int64_t>("SELECT rowid FROM customers_fts WHERE id = 'c1'"), rowid);
    // Three letters find the whole word, and the next line finds it in capitals, including the
    // accented Á.
    EXPECT_EQ(matches("\"nov\""), "c1");
    EXPECT_EQ(matches("\"NOVÁK\""), "c1");
    EXPECT_EQ(matches("\"jiř\""), "c1");
    EXPECT_EQ(matches("\"example\""), "");  // e-mail is not indexed

    // An update has to remove the old words as well as add the new ones, so both searches are
    // needed: novák must no longer find c1, and svob must.
    tx.exec("UPDATE customers SET family_name = 'Svoboda' WHERE id = 'c1'");
    EXPECT_EQ(matches("\"novák\""), "");
    EXPECT_EQ(matches("\"svob\""), "c1");

    // A change to a column outside the index must leave the entry complete. It is read by rowid
    // here and not searched for, so both stored names are seen, including the one changed just
    // before.
    tx.exec("UPDATE customers SET credit_balance = 500 WHERE id = 'c1'");
    EXPECT_EQ(tx.one<std::string>("SELECT given_name || ' ' || family_name FROM customers_fts WHERE rowid = ?", rowid),
              "Jiří Svoboda");

    tx.exec("DELETE FROM customers WHERE id = 'c1'");
    EXPECT_EQ(tx.one<std::int64_t>("SELECT COUNT(*) FROM customers_fts"), 0);
    tx.rollback();
}

// The schema, every row of every table and the file's settings, as text; the times that say
// when the steps ran (the bookkeeping's and the seeded legal document's) are left out.
std::string contents(Pool& pool) {
    // Builds one long text so that two databases can be compared with a single EXPECT_EQ, whose
    // failure output then shows the lines that differ.
    std::string out;
    for (const char* pragma : {"user_version", "application_id", "page_size", "auto_vacuum", "encoding"})
        out += std::string(pragma) + "=" +
               pool.one<std::string>(std::string("SELECT CAST(") + pragma + " AS TEXT) FROM pragma_" + pragma) + '\n';
    // SQLite stores no SQL for the indexes it makes itself. Joined as it is, that NULL would turn
    // the whole line into NULL, hence the IFNULL. Sorting by name keeps the order of creation out
    // of the comparison.
    for (const auto& item : pool.all<std::string>("SELECT type || ' ' || name || ' ' || tbl_name || ' ' || IFNULL(sql, "
                                                  "'') FROM sqlite_schema ORDER BY name"))
        out += item + '\n';
    // Type 'table' includes the virtual search tables and the tables they store their data in, so
    // the search indexes are compared down to their stored blocks and not just by definition.
    for (const auto& table :
         pool.all<std::string>("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
        out += table + ":\n";
        // A migration that seeds another row stamped with the current time needs an entry here
        // too; with "*" the time would be part of the text and the two databases would differ.
        const std::string columns = table == "_schema_migrations" ? "version, description, success, checksum"
                                    : table == "legal_documents"  ? "id, name, retention_days, is_default, is_archived"
                                                                  : "*";
        std::vector<std::string> lines;  // sorted: not every table has a rowid to order by
        // Double quotes mark the name as an identifier, so a table whose name is also an SQL
        // keyword can be read.
        for (const auto& row : pool.query("SELECT " + columns + " FROM \"" + table + "\"")) {
            std::string line;
            for (int i = 0; i < static_cast<int>(row.size()); ++i) {
                const Value& v = row.at(i);
                // The types are kept apart in the text: a string is put in quotes, so 'NULL' and
                // NULL, or '1' and 1, do not look alike. Reals are written with six decimals, 21.0
                // as 21.000000, and a blob as its raw bytes, zero bytes included.
                switch (v.type()) {
                    case Value::Type::Null: line += "NULL"; break;
                    case Value::Type::Integer: line += std::to_string(v.as_integer()); break;
                    case Value::Type::Real: line += std::to_string(v.as_real()); break;
                    case Value::Type::Text: line += "'" + v.as_text() + "'"; break;
                    case Value::Type::Blob: line += std::string(v.as_blob().begin(), v.as_blob().end()); break;
                }
                // The bar closes every value, empty ones too, so that neighbouring columns cannot
                // run together: 1 and 23 give 1|23| while 12 and 3 give 12|3|.
                line += '|';
            }
            lines.push_back(std::move(line));
        }
        // The order in which SELECT returns rows without ORDER BY is not fixed; sorting the
        // finished lines makes equal contents give equal text.
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines) out += line + '\n';
    }
    return out;
}

// The fixtures start from a copy of one migrated file instead of migrating each database:
// the copy must be what the steps make.
TEST_F(SchemaTest, TheFixturesCopyIsWhatTheStepsMake) {
    test_support::TempDb copy;
    // The suite's database had its steps applied on the spot, the other one started from the copy.
    // This holds only while the other tests leave nothing behind in the shared database, so a
    // difference in rows may also point to a test that committed.
    EXPECT_EQ(contents(*copy.pool()), contents(pool()));
    // Equality alone would not show that both stopped short of the last step. One recorded row per
    // embedded migration shows that the copy has been through the full list, including steps added
    // since.
    EXPECT_EQ(copy.pool()->one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"),
              static_cast<std::int64_t>(embedded_migrations().size()));
}

}  // namespace
}  // namespace pos::db
