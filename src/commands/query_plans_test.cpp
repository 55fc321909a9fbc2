// The plans of the statements a shop waits for, read with EXPLAIN QUERY PLAN on a database
// without statistics (as every shop's is) and again after ANALYZE: each must use the index it
// was written for, and none may read a large table whole, either way.
#include <sqlite3.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cart/queries.hpp"
#include "closures/commands.hpp"
#include "models/card_in_flight.hpp"
#include "mollie/db.hpp"
#include "products/queries.hpp"
#include "sales/search.hpp"
#include "sales/tax_report.hpp"
#include "sales/voucher_steps.hpp"
#include "support/temp_db.hpp"

namespace pos {
namespace {

// A small shop with the shape of a large one: few users and shifts, many sales, lines and
// payments, a third of them settled by card and three still pending.
void fill(db::Pool& pool) {
    pool.transaction([](db::Transaction& tx) {
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4) "
            "INSERT INTO users (id, name, role, pin) SELECT 'u' || i, 'U' || i, 'CASHIER', '!' FROM n");
        tx.exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
            "VALUES ('f', '26', 'Rok', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')");
        tx.exec("INSERT INTO taxes (id, name, rate) VALUES ('t', 'DPH', 21.0)");
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
            "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, "
            "fiscal_period_id, closed_by, starting_cash, actual_cash) "
            "SELECT printf('c%02d', i), printf('C-DEV1-26-%04d', i + 1), 'CLOSED', "
            "printf('2026-01-%02dT07:00:00Z', i + 1), printf('2026-01-%02dT19:00:00Z', i + 1), 'u' || (i % 5), "
            "'f', 'u' || (i % 5), 0, 0 FROM n");
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) SELECT printf('s%05d', i), printf('S-DEV1-26-%04d', i + 1), "
            "printf('2026-01-%02dT%02d:%02d:%02dZ', i / 200 + 1, 8 + i % 200 / 20, i % 20, i % 7), 100, 'SALE', "
            "'u' || (i / 200 % 5), printf('c%02d', i / 200) FROM n");
        tx.exec(
            "INSERT INTO sale_items (id, sale_id, item_type, name, quantity, unit_price_gross, tax_rate) "
            "SELECT id || '-' || k, id, 'MANUAL', 'x', 1.0, 100, 21.0 FROM sales, (SELECT 1 AS k UNION SELECT 2)");
        tx.exec(
            "INSERT INTO payments (id, method, amount, timestamp, external_id, terminal_status) "
            "SELECT 'p' || substr(id, 2), CASE WHEN rowid % 3 = 0 THEN 'CARD' ELSE 'CASH' END, 100, timestamp, "
            "CASE WHEN rowid % 3 = 0 THEN 'tr_' || rowid END, CASE WHEN rowid % 3 = 0 THEN 'PAID' END FROM sales");
        tx.exec(
            "INSERT INTO payments (id, method, amount, timestamp, external_id, terminal_status) "
            "VALUES ('q1', 'CARD', 100, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'tr_q1', 'PENDING'), "
            "('q2', 'CARD', 100, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'tr_q2', 'PENDING'), "
            "('q3', 'CARD', 100, '2026-01-01T10:00:00Z', 'tr_q3', 'PENDING')");
        // Three carts open at the register, two of them holding a pending card payment.
        tx.exec(
            "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES "
            "('k0', 'ACTIVE', '2026-01-30T10:00:00Z', '2026-01-30T10:00:00Z', 'u0'), "
            "('k1', 'PARKED', '2026-01-30T10:00:00Z', '2026-01-30T10:00:00Z', 'u1'), "
            "('k2', 'PARKED', '2026-01-30T10:00:00Z', '2026-01-30T10:00:00Z', 'u2')");
        tx.exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES ('k0', 'q1'), ('k1', 'q2')");
        tx.exec(
            "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
            "SELECT id, 'p' || substr(id, 2), 100 FROM sales");
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
            "INSERT INTO products (id, name, price_gross, type, tax_id, plu, ean, is_archived) "
            "SELECT printf('p%05d', i), 'Zboží ' || i, 100, 'GOODS', 't', printf('%04d', i), "
            "printf('859%010d', i), i % 20 = 0 FROM n");
    });
}

std::string plan_of(db::Pool& pool, const std::string& sql) {
    // Read with SQLite's own calls: a plan listing stays "busy" after its last row, which the
    // statement wrapper takes for a statement left half run.
    auto conn = pool.acquire();
    sqlite3_stmt* explain = nullptr;
    const std::string text = "EXPLAIN QUERY PLAN " + sql;
    EXPECT_EQ(sqlite3_prepare_v2(conn->handle(), text.c_str(), -1, &explain, nullptr), SQLITE_OK)
        << sqlite3_errmsg(conn->handle()) << "\n"
        << sql;
    std::string out;
    while (explain && sqlite3_step(explain) == SQLITE_ROW)
        out += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)) + std::string("\n");
    sqlite3_finalize(explain);
    return out;
}

// The lines that read a table or index whole, without a search key ("SCAN x" without a
// named index, or "SCAN x USING ... INDEX" of an index not in the sort order).
std::vector<std::string> whole_reads(const std::string& plan) {
    std::vector<std::string> out;
    std::istringstream lines(plan);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SCAN ", 0) == 0) out.push_back(line);
    return out;
}

struct Expectation {
    const char* what;
    std::string sql;
    std::vector<std::string> uses;              // each must appear in the plan
    std::set<std::string> whole_reads_allowed;  // the only "SCAN ..." lines it may hold
    std::vector<std::string> absent = {};       // none may appear in the plan
};

std::vector<Expectation> hot_statements() {
    using products::TextCondition;
    std::vector<Expectation> out;
    out.push_back({"the card-polling pass",
                   std::string(mollie::kPendingCardPaymentsSql),
                   {"SEARCH payments USING INDEX idx_payments_pending_card"},
                   {}});
    // Inside the write transaction of every checkout and discard: led by the payments' method,
    // it would visit every card payment the shop ever took.
    out.push_back({"the card money of one cart",
                   std::string(kCartPendingCardSql),
                   {"SEARCH cp USING COVERING INDEX sqlite_autoindex_cart_payments_1 (cart_id=?)", "SEARCH p USING"},
                   {},
                   {"(method=?)"}});
    // The carts' payments are those of carts still open, a few rows: with statistics the
    // planner reads them whole for each pending payment instead of looking them up.
    out.push_back({"the card money of the whole shop",
                   std::string(kShopPendingCardSql),
                   {"SCAN p USING INDEX idx_payments_card_pending"},
                   {"SCAN p USING INDEX idx_payments_card_pending", "SCAN cp"}});
    // A refund's payouts are among the cart's few payments: the cart leads there too.
    out.push_back({"the paid card payouts of one cart",
                   std::string(kCartPaidPayoutSql),
                   {"SEARCH cp USING COVERING INDEX sqlite_autoindex_cart_payments_1 (cart_id=?)", "SEARCH p USING"},
                   {},
                   {"(method=?)"}});
    // The carts still open lead (a handful), never the shop's card payments.
    out.push_back({"the paid card payouts of the whole shop",
                   std::string(kShopPaidPayoutSql),
                   {"SCAN c", "SEARCH p USING"},
                   {"SCAN c"},
                   {"(method=?)"}});
    // Every cart's, at the close: the carts lead, their open requests through the partial index.
    out.push_back({"the card money in flight of every cart",
                   carts_card_in_flight_sql(),
                   {"SCAN c", "SEARCH p USING", "USING INDEX idx_card_attempts_open (cart_id=?)"},
                   {"SCAN c"},
                   {"(method=?)"}});
    out.push_back({"the sale history along the time index",
                   sales::kSearchSalesSql,
                   {"SCAN s USING INDEX idx_sales_timestamp", "SEARCH u USING INDEX sqlite_autoindex_users_1",
                    "SEARCH c USING INDEX sqlite_autoindex_closures_1",
                    "SEARCH si USING COVERING INDEX idx_sale_items_sale_rate"},
                   {"SCAN s USING INDEX idx_sales_timestamp"}});
    // With statistics, a candidate list the planner thought long made it filter the sales
    // through a Bloom filter, which is built by reading every sale.
    out.push_back({"the sale history among candidates",
                   sales::kSearchSalesAmongSql,
                   {"SEARCH s USING INTEGER PRIMARY KEY", "SEARCH cs USING COVERING INDEX idx_sales_closure_id"},
                   {"SCAN json_each VIRTUAL TABLE", "SCAN cc", "SCAN candidate"},
                   {"BLOOM FILTER ON s "}});
    out.push_back({"the sale numbers holding a text",
                   std::string(sales::kSaleNumberCandidatesSql),
                   {"VIRTUAL TABLE INDEX"},
                   {"SCAN sales_number_search VIRTUAL TABLE INDEX 0:L0"}});
    out.push_back({"the codes holding the digits",
                   std::string(products::kCodeCandidatesSql),
                   {"VIRTUAL TABLE INDEX"},
                   {"SCAN products_code_search VIRTUAL TABLE INDEX 0:M4"}});
    out.push_back({"a scanned code among the products holding it",
                   products::code_lookup_sql(true),
                   {"SEARCH products USING INTEGER PRIMARY KEY", "VIRTUAL TABLE INDEX"},
                   {"SCAN products_code_search VIRTUAL TABLE INDEX 0:M4"}});
    for (const auto& sort : std::vector<std::vector<products::ProductSort>>{
             {},
             {{ProductSortField::PriceGross, SortDirection::Desc}},
             {{ProductSortField::Priority, SortDirection::Asc}, {ProductSortField::Name, SortDirection::Asc}}})
        out.push_back({"a code among its candidates",
                       products::search_sql(TextCondition::NameOrCodes, false, sort, true),
                       {"SEARCH products USING INTEGER PRIMARY KEY"},
                       {"SCAN candidate VIRTUAL TABLE"}});
    out.push_back({"the catalogue's first page",
                   products::search_sql(TextCondition::NameOnly, false, {}),
                   {"idx_products_search_name"},
                   {"SCAN products USING INDEX idx_products_search_name",
                    "SCAN products USING COVERING INDEX idx_products_search_name", "SCAN page"}});
    // A cart's payments read with the cart leading: led by the payments' method index, each
    // would visit every payment of that method the shop ever took.
    out.push_back({"the customers of a cart's credit payments",
                   std::string(cart::kCreditPaymentOwnersSql),
                   {"SEARCH cp USING COVERING INDEX sqlite_autoindex_cart_payments_1 (cart_id=?)",
                    "SEARCH t USING INDEX idx_credit_transactions_payment_id"},
                   {},
                   {"(method=?)"}});
    // Only the carts in use are kept: the close may read them all, but not every payment.
    out.push_back({"the carts holding cash, at the close",
                   closures::kCartsHoldingCashSql,
                   {"SEARCH cp USING COVERING INDEX sqlite_autoindex_cart_payments_1 (cart_id=?)"},
                   {"SCAN c"},
                   {"(method=?)", "SCAN cp"}});
    out.push_back({"the vouchers a refund takes back",
                   sales::kReceiptLineVouchersSql,
                   {"SEARCH si USING INDEX idx_sale_items_sale",
                    "SEARCH v USING INDEX idx_vouchers_issued_sale_item_id (issued_sale_item_id=?)"},
                   {},
                   {"idx_vouchers_status"}});
    out.push_back({"the discrepancy report",
                   closures::discrepancy_report_sql(),
                   {"idx_closures_closed_at", "SEARCH a USING COVERING INDEX idx_shift_cash_allocations_closure"},
                   {"SCAN chosen", "SCAN ms", "SCAN ss", "SCAN c USING INDEX idx_closures_closed_at"}});
    out.push_back(
        {"the VAT report",
         std::string(sales::kTaxReportLinesSql),
         {"SEARCH s USING INDEX idx_sales_timestamp", "SEARCH si USING COVERING INDEX idx_sale_items_sale_rate"},
         {}});
    return out;
}

class QueryPlansTest : public ::testing::TestWithParam<bool> {};

TEST_P(QueryPlansTest, HotStatementsUseTheirIndexes) {
    test_support::TempDb db;
    fill(*db.pool());
    if (GetParam()) db.pool()->exec("ANALYZE");
    for (const Expectation& e : hot_statements()) {
        SCOPED_TRACE(e.what);
        const std::string plan = plan_of(*db.pool(), e.sql);
        for (const auto& use : e.uses) EXPECT_NE(plan.find(use), std::string::npos) << use << " in\n" << plan;
        for (const auto& no : e.absent) EXPECT_EQ(plan.find(no), std::string::npos) << no << " in\n" << plan;
        for (const auto& line : whole_reads(plan)) {
            bool allowed = false;
            for (const auto& prefix : e.whole_reads_allowed) allowed = allowed || line.rfind(prefix, 0) == 0;
            EXPECT_TRUE(allowed) << line << " in\n" << plan;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Statistics, QueryPlansTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Analyzed" : "WithoutStatistics";
});

}  // namespace
}  // namespace pos
