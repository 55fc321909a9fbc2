#pragma once
// A sale paid by QR and the QR refunds a shop makes, written straight into a migrated pos.db for
// the matching's tests: every one is a QR payment waiting (PENDING) with a symbol of its own,
// and only the sale's may be settled by money coming in.
//   sale-qr      the sale's QR payment, 500,00 Kč, symbol 111
//   refund-qr    a line of that sale refunded back to its QR payment (a payout of it), 30,00 Kč,
//                symbol 222, on the refund sale
//   free-qr      a refund without a receipt paid out by QR, 20,00 Kč, symbol 333, still in its
//                refund cart
//   payout-qr    the same checked out: on a refund sale, 15,00 Kč, symbol 444
namespace pos::bank::test_fixture {

inline constexpr const char* kQrSaleAndRefunds =
    "INSERT INTO users (id, name, role, pin, is_archived) VALUES ('rf-u', 'Jana', 'CASHIER', 'x', 0);"
    "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES "
    "  ('rf-fp', '25', '2025', '2025-01-01T00:00:00Z', '2025-12-31T23:59:59Z', 'OPEN');"
    "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
    "  VALUES ('rf-c', 'Z-1', 'OPEN', '2025-03-01T08:00:00Z', 'rf-u', 'rf-fp', 0);"
    "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, closure_id) "
    "  VALUES ('rf-sale', 'P-1', '2025-03-10T09:00:00Z', 50000, 'SALE', 'rf-u', 'rf-c');"
    "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, cashier_id, "
    "  closure_id) VALUES ('rf-refund', 'V-1', '2025-03-10T10:00:00Z', -3000, 'REFUND', 'rf-sale', 'rf-u', 'rf-c');"
    "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, closure_id) "
    "  VALUES ('rf-free', 'V-2', '2025-03-10T10:00:00Z', -1500, 'REFUND', 'rf-u', 'rf-c');"
    "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs, parent_payment_id) VALUES "
    "  ('sale-qr', 'QR', 50000, '2025-03-10T09:00:00Z', 'PENDING', '111', NULL),"
    "  ('refund-qr', 'QR', 3000, '2025-03-10T10:00:00Z', 'PENDING', '222', 'sale-qr'),"
    "  ('free-qr', 'QR', 2000, '2025-03-10T10:00:00Z', 'PENDING', '333', NULL),"
    "  ('payout-qr', 'QR', 1500, '2025-03-10T10:00:00Z', 'PENDING', '444', NULL);"
    "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES ('rf-sale', 'sale-qr', 50000), "
    "  ('rf-refund', 'refund-qr', -3000), ('rf-free', 'payout-qr', -1500);"
    "INSERT INTO carts (id, status, created_at, updated_at, owner_id, transaction_type) VALUES "
    "  ('rf-cart', 'ACTIVE', '2025-03-10T10:00:00Z', '2025-03-10T10:00:00Z', 'rf-u', 'REFUND');"
    "INSERT INTO cart_payments (cart_id, payment_id) VALUES ('rf-cart', 'free-qr');";

// The four payments' ids, each with its symbol and amount in minor units.
struct FixturePayment {
    const char* id;
    const char* vs;
    long long amount;
};
inline constexpr FixturePayment kRefunds[] = {
    {"refund-qr", "222", 3000}, {"free-qr", "333", 2000}, {"payout-qr", "444", 1500}};
inline constexpr FixturePayment kSale{"sale-qr", "111", 50000};

}  // namespace pos::bank::test_fixture
