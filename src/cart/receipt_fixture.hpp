/*
 * Builds sales history directly in a database file over a connection of its own, bypassing the
 * checkout and its checks. A sale row comes first; its id is then passed to the calls that add
 * lines and payments, and a refund takes the id of the receipt it returns against. Each insert
 * returns the generated id, so later rows can point at earlier ones. No transaction is opened
 * here, so rows written before a failing insert stay.
 */
#pragma once
// Finished receipts and refunds written straight into the sales tables, as checkout leaves
// them: a refund's lines with negative quantities, its payouts positive on the payment row and
// negative in the allocation. The shift and the cashier's row are left out (foreign keys off on
// this connection only).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"

namespace pos::cart::testing {

class Receipts {
public:
    explicit Receipts(const std::filesystem::path& db_file) : conn_(db::Connection::open({db_file})) {
        conn_->exec("PRAGMA foreign_keys = OFF");
    }

    struct Sale {
        std::string cashier = "u";
        std::optional<std::string> customer = std::nullopt;
        std::string type = "SALE";
        std::optional<std::string> parent = std::nullopt;
        std::string timestamp = "2026-03-01T12:00:00Z";
    };
    // The total is stored as 0 whatever lines and payments follow, so nothing may be read from it.
    // The number is "S-" plus the id from its 31st character on: the last six of a 36-character
    // UUID.
    std::string sale(const Sale& s) {
        std::string id = new_id();
        conn_->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, "
            "cashier_id, closure_id, customer_id) VALUES (:id, :number, :at, 0, :type, :parent, :cashier, 'z', "
            ":customer)",
            db::arg(":id", id), db::arg(":number", "S-" + id.substr(30)), db::arg(":at", s.timestamp),
            db::arg(":type", s.type), db::arg(":parent", s.parent), db::arg(":cashier", s.cashier),
            db::arg(":customer", s.customer));
        return id;
    }
    std::string receipt(const std::string& cashier = "u", std::optional<std::string> customer = std::nullopt) {
        return sale({cashier, std::move(customer)});
    }
    // The receipt's customer is not carried over, and the cashier is "u" even if the receipt names
    // another.
    std::string refund_of(const std::string& receipt, const std::string& timestamp = "2026-03-02T12:00:00Z") {
        return sale({"u", std::nullopt, "REFUND", receipt, timestamp});
    }

    // The quantity is stored as given: to return 2 of 3 pieces sold, pass -2 with the refund's id.
    std::string line(const std::string& sale, const std::string& kind, const std::optional<std::string>& product,
                     const std::string& name, double quantity, std::int64_t unit_price, double rate = 12.0) {
        std::string id = new_id();
        conn_->exec(
            "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
            "VALUES (:id, :sale, :kind, :product, :name, :quantity, :price, :rate)",
            db::arg(":id", id), db::arg(":sale", sale), db::arg(":kind", kind), db::arg(":product", product),
            db::arg(":name", name), db::arg(":quantity", quantity), db::arg(":price", unit_price),
            db::arg(":rate", rate));
        return id;
    }

    struct Payment {
        std::string method = "CASH";
        std::int64_t amount = 0;
        // For a payout, the id of the receipt's payment it pays back.
        std::optional<std::string> parent = std::nullopt;
        std::optional<std::string> vs = std::nullopt;
        std::optional<std::string> iban = std::nullopt;
        std::optional<std::string> external_id = std::nullopt;
    };
    // The payment row and its allocation to the sale: the whole amount, negative on a refund.
    std::string payment(const std::string& sale, const Payment& p) {
        std::string id = new_id();
        const bool card = p.method == "CARD";
        conn_->exec(
            "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs, parent_payment_id, iban, "
            "external_id, terminal_status) VALUES (:id, :method, :amount, '2026-03-01T12:00:00Z', :qr, :vs, "
            ":parent, :iban, :external, :terminal)",
            db::arg(":id", id), db::arg(":method", p.method), db::arg(":amount", p.amount),
            db::arg(":qr", p.method == "QR" ? std::optional<std::string>("MATCHED") : std::nullopt),
            db::arg(":vs", p.vs), db::arg(":parent", p.parent), db::arg(":iban", p.iban),
            db::arg(":external", card ? std::optional<std::string>(p.external_id.value_or("tr_" + id)) : std::nullopt),
            db::arg(":terminal", card ? std::optional<std::string>("PAID") : std::nullopt));
        // The sign comes from the stored sale, so the sale must exist first: a payout of 500 is
        // allocated as -500 on a refund, 500 otherwise. An unknown sale id would also give 500.
        conn_->exec(
            "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?1, ?2, "
            "CASE WHEN (SELECT transaction_type FROM sales WHERE id = ?1) = 'REFUND' THEN -?3 ELSE ?3 END)",
            sale, id, p.amount);
        return id;
    }

private:
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace pos::cart::testing
