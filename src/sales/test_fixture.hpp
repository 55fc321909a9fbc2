#pragma once
// What the sale tests share: the cart tests' register with an open shift in a fiscal period,
// voucher rows written straight into the table, and payments reserved the way the payment
// commands reserve them.
#include <cstdint>
#include <optional>
#include <string>

#include "cart/test_fixture.hpp"
#include "crypto/secret.hpp"
#include "support/https_stand_in.hpp"

namespace pos::sales::testing {

using cart::testing::db_error;
using nlohmann::json;

struct Shop : cart::testing::Register {
    std::string period;
    std::string shift;

    Shop() {
        period = add_period("26");
        shift = open_shift(period);
    }

    std::string add_period(const std::string& code, const std::string& status = "OPEN") {
        std::string id = new_id();
        app.db()->exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
            "VALUES (?, ?, 'Období', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', ?)",
            id, code, status);
        return id;
    }
    std::string open_shift(const std::string& in_period) {
        std::string id = new_id();
        app.db()->exec(
            "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, "
            "starting_cash) VALUES (?, ?, 'OPEN', '2026-03-01T08:00:00Z', ?, ?, 0)",
            id, "C-DEV1-" + id.substr(0, 8), user.id, in_period);
        return id;
    }
    void close_shift(const std::string& id) {
        app.db()->exec("UPDATE closures SET status = 'CLOSED', closed_at = '2026-03-01T18:00:00Z' WHERE id = ?", id);
    }

    // A payment row of `method` reserved in the cart, as the payment commands leave it.
    std::string pay(const std::string& cart, PaymentMethod method, std::int64_t amount,
                    const std::optional<std::string>& voucher = std::nullopt) {
        std::string id = new_id();
        app.db()->transaction([&](db::Transaction& tx) {
            payments::insert_payment(tx.connection(), PaymentId(id), method, amount, Time::now(),
                                     voucher ? std::optional<VoucherId>(*voucher) : std::nullopt, std::nullopt);
            cart::add_payment_to_cart(tx.connection(), CartId(cart), PaymentId(id), UserId(user.id));
        });
        return id;
    }
    std::string cash(const std::string& cart, std::int64_t amount) { return pay(cart, PaymentMethod::Cash, amount); }
    std::string voucher_payment(const std::string& cart, const std::string& voucher_id, std::int64_t amount) {
        return pay(cart, PaymentMethod::Voucher, amount, voucher_id);
    }

    // A cart of `product` pieces of one item, paid in cash.
    std::string paid_cart(const std::string& product, int pieces, std::int64_t cash_amount) {
        for (int i = 0; i < pieces; ++i) ok("add_product_to_cart", {{"productId", product}});
        std::string id = cart_id();
        if (cash_amount > 0) cash(id, cash_amount);
        return id;
    }

    // A voucher row issued by a receipt of its own, written without the foreign keys.
    std::string voucher(std::int64_t remaining, const std::string& status = "ACTIVE", double rate = 0,
                        const std::optional<std::string>& expires = std::nullopt, std::int64_t initial = 1000) {
        auto conn = db::Connection::open({app.db_file()});
        conn->exec("PRAGMA foreign_keys = OFF");
        std::string id = new_id();
        conn->exec(
            "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, "
            "status, created_at, expires_at, tax_rate) VALUES (:id, :code, 'pv', 'si', :initial, :remaining, "
            ":status, '2026-01-01T10:00:00Z', :expires, :rate)",
            db::arg(":id", id), db::arg(":code", id.substr(id.size() - 8)), db::arg(":initial", initial),
            db::arg(":remaining", remaining), db::arg(":status", status), db::arg(":expires", expires),
            db::arg(":rate", rate));
        return id;
    }
    std::int64_t remaining(const std::string& voucher_id) {
        return app.db()->one<std::int64_t>("SELECT remaining_value FROM vouchers WHERE id = ?", voucher_id);
    }
    std::string stored_status(const std::string& voucher_id) {
        return app.db()->one<std::string>("SELECT status FROM vouchers WHERE id = ?", voucher_id);
    }

    // Refund mode through the register's own commands.
    void start_refund(const std::optional<std::string>& receipt) {
        ok("start_refund_mode", {{"parentSaleId", receipt ? json(*receipt) : json(nullptr)}});
    }
    void take_back(const std::string& sale_item, double quantity) {
        ok("add_refund_item_to_cart", {{"saleItemId", sale_item}, {"quantity", quantity}});
    }
    std::string pay_back(const std::string& payment, std::int64_t amount) {
        return ok("add_sale_refund_payment_to_cart",
                  {{"payment", {{"originalPaymentId", payment}, {"amount", amount}}}})
            .get<std::string>();
    }
    std::string line_of(const std::string& sale, const std::string& product) {
        return app.db()->one<std::string>("SELECT id FROM sale_items WHERE sale_id = ? AND product_id = ? LIMIT 1",
                                          sale, product);
    }
    std::string payment_of(const std::string& sale, const std::string& method) {
        return app.db()->one<std::string>(
            "SELECT p.id FROM payments p JOIN sale_payments sp ON sp.payment_id = p.id "
            "WHERE sp.sale_id = ? AND p.method = ? LIMIT 1",
            sale, method);
    }

    std::string checkout() { return ok("checkout").get<std::string>(); }
    std::string number(const std::string& sale) {
        return app.db()->one<std::string>("SELECT sequence_number FROM sales WHERE id = ?", sale);
    }
};

// The card-payment service's stand-in, answering refunds of payments as the service does, with
// the register's client pointed at it. The token that reaches it is stored enciphered under
// the key file's key, which this loads.
struct CardService {
    static bool load_key() {
        crypto::Key key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
        crypto::encryption_key().fill(key);  // once per process; later calls keep the first key
        return true;
    }

    bool key_loaded = load_key();
    test_support::HttpsStandIn service;
    test_support::ScopedEnv env{{"POS_TEST_MOLLIE_URL", service.base_address("/v2")},
                                {"POS_TEST_CA_FILE", service.ca_file().string()}};

    CardService() { service.set_handler(test_support::card_refund_answers()); }
    // Stores a token, as the terminal settings screen would.
    static void connect(test_support::TestApp& app) {
        app.db()->exec("UPDATE settings SET mollie_api_token = ? WHERE id = 1", crypto::encrypt_secret("test_card42"));
    }
};

// The text a refused read of stored data starts with.
inline constexpr const char* kInvalid = "encountered unexpected or invalid data: ";

// Turns a cart into a refund of `parent` (or of no sale) straight in the table.
inline void make_refund(Shop& shop, const std::string& cart, const std::optional<std::string>& parent) {
    shop.app.db()->exec("UPDATE carts SET transaction_type = 'REFUND', parent_sale_id = ? WHERE id = ?", parent, cart);
}

}  // namespace pos::sales::testing
