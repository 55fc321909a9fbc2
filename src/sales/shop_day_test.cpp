// A small shop's day at the register, two shifts of it, step by step through the real command
// table the way the window calls it: goods, free-text lines and vouchers sold, every payment
// method, credit, parked carts, refunds with and without a receipt, cash movements, closing
// the shift and opening the next. After every step the books are read back with plain SQL and
// must balance; a step that leaves them wrong is named.
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audit/verify.hpp"
#include "cart/queries.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "payments/queries.hpp"
#include "sales/test_fixture.hpp"
#include "support/books_rules.hpp"
#include "support/test_app.hpp"

namespace pos::sales {
namespace {

using nlohmann::json;
using test_support::TestApp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What must hold of the books at any moment, whatever the register did last: the rules of
// support/books_rules.sql, each naming the rows that break it; no row, no fault.
class Books {
public:
    explicit Books(TestApp& app) : app_(app), audited_(app.audit_count()) {}

    // Every fault of the books, and of the audit entries written since the last call compared
    // with `actions`, in their order.
    std::vector<std::string> faults(const std::vector<std::string>& actions) {
        std::vector<std::string> found;
        for (const auto& query : rules_)
            for (auto& fault : app_.db()->all<std::string>(query)) found.push_back(std::move(fault));
        audit_faults(actions, found);
        return found;
    }

private:
    // Read once: the statements are the same for every step.
    const std::vector<std::string> rules_ = test_support::books_rules();

    void audit_faults(const std::vector<std::string>& actions, std::vector<std::string>& found) {
        const auto entries = app_.audit_entries();
        std::vector<std::string> written;
        for (std::size_t i = static_cast<std::size_t>(audited_); i < entries.size(); ++i)
            written.push_back(entries[i].action);
        audited_ = static_cast<std::int64_t>(entries.size());
        if (written != actions) found.push_back("audit entries written: " + joined(written));
        const auto chain = audit::verify_audit_chain(app_.audit_db());
        if (!chain.is_valid || chain.total_records != audited_)
            found.push_back("audit trail does not verify: " + chain.error_message.value_or("") + " (" +
                            std::to_string(chain.total_records) + " of " + std::to_string(audited_) + " entries)");
    }

    static std::string joined(const std::vector<std::string>& texts) {
        std::string out;
        for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
        return out.empty() ? "none" : out;
    }

    TestApp& app_;
    std::int64_t audited_;
};

struct Staff {
    std::string id;
    std::string pin;
};

// The shop: its catalogue, staff and regular customer, set up through the managers' screens.
struct DayShop {
    // The card-payment service: it pays refunds of card payments back to the card.
    sales::testing::CardService card_service;
    TestApp app;
    SessionUser owner = app.login_manager("Majitel");  // who sets the shop up
    Books books{app};
    Staff jana, petr, eva;
    std::string period, marie;
    std::string t21, t12, t0;
    std::string coffee, mug, voucher500, voucher_any, coffee_voucher;
    std::string shift;

    json ok(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    }
    std::string fails(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_FALSE(r.ok) << command << " succeeded: " << r.json;
        return r.error();
    }

    // Runs one step of the day, then reads the books: the step's audit entries must be
    // `actions`, and every rule must hold.
    void step(const std::string& name, const std::vector<std::string>& actions, const std::function<void()>& body) {
        SCOPED_TRACE("step: " + name);
        body();
        const auto faults = books.faults(actions);
        std::ostringstream text;
        for (const auto& f : faults) text << "\n  " << f;
        EXPECT_TRUE(faults.empty()) << "after the step \"" << name << "\":" << text.str();
    }

    std::string product_id(const std::string& name) {
        return app.db()->one<std::string>("SELECT id FROM products WHERE name = ?", name);
    }
    Staff hire(const std::string& name, const char* role, const std::string& pin) {
        return {ok("add_user", {{"data", {{"name", name}, {"role", role}, {"pin", pin}}}})["id"], pin};
    }

    void set_up() {
        step("the shop is set up",
             {"FISCAL_PERIOD_CREATED", "TAX_RATE_CREATED", "TAX_RATE_CREATED", "TAX_RATE_CREATED", "PRODUCT_CREATED",
              "PRODUCT_CREATED", "PRODUCT_CREATED", "PRODUCT_CREATED", "PRODUCT_CREATED", "USER_CREATED",
              "USER_CREATED", "USER_CREATED", "CUSTOMER_CREATED", "MOLLIE_SETTINGS_UPDATED"},
             [&] {
                 period = ok("add_fiscal_period", {{"data",
                                                    {{"code", "26"},
                                                     {"name", "Rok 2026"},
                                                     {"startDate", "2026-01-01T00:00:00Z"},
                                                     {"endDate", "2026-12-31T23:59:59Z"}}}})["id"];
                 t21 = ok("add_tax", {{"data", {{"name", "Základní"}, {"rate", 21.0}}}})["id"];
                 t12 = ok("add_tax", {{"data", {{"name", "Snížená"}, {"rate", 12.0}}}})["id"];
                 t0 = ok("add_tax", {{"data", {{"name", "Bez DPH"}, {"rate", 0.0}}}})["id"];
                 ok("add_goods", {{"data", {{"name", "Káva"}, {"priceGross", 4500}, {"taxId", t12}}}});
                 ok("add_goods", {{"data", {{"name", "Hrnek"}, {"priceGross", 25000}, {"taxId", t21}}}});
                 const auto voucher = [&](const char* name, std::int64_t price, const std::string& tax, bool variable) {
                     ok("add_voucher",
                        {{"data",
                          {{"name", name}, {"priceGross", price}, {"taxId", tax}, {"isVariablePrice", variable}}}});
                 };
                 voucher("Poukaz 500 Kč", 50000, t0, false);
                 voucher("Poukaz na částku", 0, t0, true);
                 voucher("Poukaz na kávu", 30000, t21, false);  // its VAT is charged when it is sold
                 coffee = product_id("Káva");
                 mug = product_id("Hrnek");
                 voucher500 = product_id("Poukaz 500 Kč");
                 voucher_any = product_id("Poukaz na částku");
                 coffee_voucher = product_id("Poukaz na kávu");
                 jana = hire("Jana", "CASHIER", "1111");
                 petr = hire("Petr", "CASHIER", "2222");
                 eva = hire("Eva", "MANAGER", "9999");
                 const std::string consent = ok("get_legal_documents")[0]["id"];
                 marie = ok("add_customer", {{"data",
                                              {{"givenName", "Marie"},
                                               {"familyName", "Dvořáková"},
                                               {"email", nullptr},
                                               {"phone", nullptr},
                                               {"legalDocumentId", consent}}}})["id"];
                 ok("update_mollie_settings", {{"data", {{"apiToken", "shop_card_token"}, {"terminalId", "term_1"}}}});
             });
    }

    // The register.
    Staff* at_register = nullptr;
    void log_in(Staff& who) {
        ok("authenticate_user", {{"id", who.id}, {"pin", who.pin}});
        at_register = &who;
    }
    json cart() { return ok("find_cart"); }
    void add(const std::string& product, int pieces = 1) {
        for (int i = 0; i < pieces; ++i) ok("add_product_to_cart", {{"productId", product}});
    }
    void add_manual(const std::string& name, std::int64_t price, const std::string& tax) {
        ok("add_manual_to_cart", {{"name", name}, {"unitPriceGross", price}, {"taxId", tax}});
    }
    std::string pay(const char* method, std::int64_t amount, const std::optional<std::string>& voucher = {}) {
        json payment = {{"method", method}, {"amount", amount}};
        if (voucher) payment["voucherId"] = *voucher;
        return ok("add_cart_payment", {{"payment", payment}});
    }
    std::string checkout() { return ok("checkout"); }
    std::string number(const std::string& sale) {
        return app.db()->one<std::string>("SELECT sequence_number FROM sales WHERE id = ?", sale);
    }
    std::int64_t balance() {
        return app.db()->one<std::int64_t>("SELECT credit_balance FROM customers WHERE id = ?", marie);
    }

    // The card terminal's side: the service has taken the payment, which waits in the
    // register's cart as PENDING under the service's id until the polling records the answer.
    std::string card(std::int64_t amount) {
        const std::string id = new_id();
        const std::string cart_id = cart()["id"];
        app.db()->transaction([&](db::Transaction& tx) {
            payments::insert_card_payment(tx.connection(), PaymentId(id), amount, Time::now(), TerminalStatus::Pending,
                                          "tr_" + id.substr(26));
            cart::add_payment_to_cart(tx.connection(), CartId(cart_id), PaymentId(id), UserId(at_register->id));
        });
        return id;
    }
    void terminal_answers(const std::string& payment, const char* status) {
        EXPECT_EQ(app.db()->exec("UPDATE payments SET terminal_status = ? WHERE id = ? AND terminal_status = 'PENDING'",
                                 status, payment),
                  1);
        EXPECT_EQ(ok("get_payment_status", {{"paymentId", payment}})["status"], status);
    }

    // A receipt's line and payment, as the sale detail offers them to a refund.
    std::string line_of(const std::string& sale, const std::string& name) {
        return app.db()->one<std::string>("SELECT id FROM sale_items WHERE sale_id = ? AND name = ?", sale, name);
    }
    std::string payment_of(const std::string& sale, const char* method) {
        return app.db()->one<std::string>(
            "SELECT p.id FROM payments p JOIN sale_payments sp ON sp.payment_id = p.id "
            "WHERE sp.sale_id = ? AND p.method = ? AND sp.allocated_amount > 0",
            sale, method);
    }
    json take_back(const std::string& line, double pieces) {
        return app.call("add_refund_item_to_cart", {{"saleItemId", line}, {"quantity", pieces}}).json;
    }
    test_support::CallResult pay_back(const std::string& payment, std::int64_t amount) {
        return app.call("add_sale_refund_payment_to_cart",
                        {{"payment", {{"originalPaymentId", payment}, {"amount", amount}}}});
    }
    // The voucher a receipt sold of a voucher product: its id, its code.
    std::string voucher_of(const std::string& sale, const std::string& product) {
        return app.db()->one<std::string>(
            "SELECT v.id FROM vouchers v JOIN sale_items i ON i.id = v.issued_sale_item_id "
            "WHERE i.sale_id = ? AND v.product_id = ?",
            sale, product);
    }
    std::string code_of(const std::string& sale, const std::string& product) {
        return app.db()->one<std::string>("SELECT code FROM vouchers WHERE id = ?", voucher_of(sale, product));
    }
    std::string voucher_status(const std::string& code) {
        return ok("find_voucher_by_code", {{"code", code}})["status"];
    }

    json shift_open(Staff& who, std::int64_t starting_cash, const char* at) {
        return ok(
            "open_closure",
            {{"data",
              {{"openedAt", at}, {"openedBy", who.id}, {"fiscalPeriodId", period}, {"startingCash", starting_cash}}}});
    }
};

// The day's documents, in the order they are made.
struct Day : DayShop {
    std::string first_sale, voucher_sale, free_refund, mixed_sale, mixed_refund;
    std::string parked;

    void open_the_shop() {
        step("Jana logs in and opens the shift with 2000 Kč in the drawer", {"USER_LOGIN", "CLOSURE_OPENED"}, [&] {
            log_in(jana);
            const json opened = shift_open(jana, 200000, "2026-03-02T07:55:00.000Z");
            shift = opened["id"];
            EXPECT_EQ(opened["sequenceNumber"], "C-DEV1-26-0001");
        });
        step("coffee and a free-text line, paid in cash", {"SALE_CHECKOUT"}, [&] {
            add(coffee, 2);
            add_manual("Broušení nožů", 15000, t21);
            EXPECT_EQ(cart()["totalPriceGross"], 24000);
            pay("CASH", 24000);
            first_sale = checkout();
            EXPECT_EQ(number(first_sale), "S-DEV1-26-0001");
        });
        step("vouchers of all three kinds; the terminal declines the first card payment", {}, [&] {
            ok("add_voucher_to_cart", {{"productId", voucher500}, {"priceGross", nullptr}});
            ok("add_voucher_to_cart", {{"productId", voucher_any}, {"priceGross", 100000}});
            ok("add_voucher_to_cart", {{"productId", coffee_voucher}, {"priceGross", nullptr}});
            EXPECT_EQ(cart()["totalPriceGross"], 180000);
            const std::string declined = card(180000);
            EXPECT_EQ(ok("get_payment_status", {{"paymentId", declined}})["status"], "PENDING");
            EXPECT_EQ(fails("checkout"), "Nelze dokončit prodej: Účtenka není plně uhrazena.");
            terminal_answers(declined, "FAILED");
            EXPECT_EQ(fails("checkout"), "Nelze dokončit prodej: Účtenka není plně uhrazena.");
        });
        step("the terminal takes the second card payment: three vouchers are issued", {"SALE_CHECKOUT"}, [&] {
            const std::string taken = card(180000);
            terminal_answers(taken, "PAID");
            voucher_sale = checkout();
            EXPECT_EQ(number(voucher_sale), "S-DEV1-26-0002");
            for (const auto& [product, value] :
                 {std::pair{voucher500, 50000}, std::pair{voucher_any, 100000}, std::pair{coffee_voucher, 30000}}) {
                const json v = ok("find_voucher_by_code", {{"code", code_of(voucher_sale, product)}});
                EXPECT_EQ(v["status"], "ACTIVE");
                EXPECT_EQ(v["remainingValue"], value);
            }
        });
        step("a refund without a receipt, onto Marie's credit", {"REFUND_MODE_STARTED", "SALE_REFUND"}, [&] {
            ok("start_refund_mode", {{"parentSaleId", nullptr}});
            ok("set_cart_customer", {{"customerId", marie}});
            add_manual("Vrácená záloha", 80000, t21);
            ok("add_free_refund_payment_to_cart", {{"payment", {{"method", "CREDIT"}, {"amount", 80000}}}});
            // Spendable only once the refund exists.
            EXPECT_EQ(balance(), 0);
            free_refund = checkout();
            EXPECT_EQ(number(free_refund), "R-DEV1-26-0001");
            EXPECT_EQ(balance(), 80000);
        });
    }

    void credit_and_parking() {
        step("Marie's cart: credit reserved, released, reserved again; Jana parks it", {"CART_PARKED"}, [&] {
            ok("set_cart_customer", {{"customerId", marie}});
            add(mug);
            add(coffee);
            const std::string first = pay("CREDIT", 20000);
            EXPECT_EQ(balance(), 60000);
            ok("remove_cart_payment", {{"paymentId", first}});
            EXPECT_EQ(balance(), 80000);
            pay("CREDIT", 15000);
            EXPECT_EQ(balance(), 65000);
            parked = cart()["id"];
            ok("park_active_cart");
            EXPECT_EQ(cart()["items"].size(), 0U);
        });
        step("Petr takes the parked cart over and checks it out in cash",
             {"USER_LOGIN", "CART_TAKEN_OVER", "SALE_CHECKOUT"}, [&] {
                 log_in(petr);
                 const json waiting = ok("get_parked_carts");
                 ASSERT_EQ(waiting.size(), 1U);
                 EXPECT_EQ(waiting[0]["owner"]["name"], "Jana");
                 ok("take_over_cart", {{"cartId", parked}});
                 EXPECT_EQ(cart()["remainingAmountGross"], 14500);
                 pay("CASH", 14500);
                 EXPECT_EQ(number(checkout()), "S-DEV1-26-0003");
                 EXPECT_EQ(balance(), 65000);
             });
    }

    void rest_of_the_first_shift() {
        step("a mug and a coffee paid with the variable and the single-purpose voucher", {"SALE_CHECKOUT"}, [&] {
            const std::string any = code_of(voucher_sale, voucher_any);
            const std::string spv = code_of(voucher_sale, coffee_voucher);
            add(mug);
            add(coffee);
            pay("VOUCHER", 25000, voucher_of(voucher_sale, voucher_any));
            pay("VOUCHER", 4500, voucher_of(voucher_sale, coffee_voucher));
            const std::string sale = checkout();
            EXPECT_EQ(ok("find_voucher_by_code", {{"code", any}})["remainingValue"], 75000);
            EXPECT_EQ(ok("find_voucher_by_code", {{"code", spv}})["remainingValue"], 25500);
            // The single-purpose voucher's VAT was charged when it was sold.
            EXPECT_EQ(
                (app.db()->one<std::tuple<std::int64_t, double>>(
                    "SELECT unit_price_gross, tax_rate FROM sale_items WHERE sale_id = ? AND item_type = 'MANUAL'",
                    sale)),
                std::make_tuple(std::int64_t{-4500}, 21.0));
        });
        step("change put into the drawer and milk bought from it", {"CASH_MOVEMENT_ADDED", "CASH_MOVEMENT_ADDED"}, [&] {
            const auto movement = [&](const char* type, std::int64_t amount, const char* note) {
                return ok("add_cash_movement", {{"data",
                                                 {{"type", type},
                                                  {"amount", amount},
                                                  {"note", note},
                                                  {"timestamp", "2026-03-02T11:00:00.000Z"},
                                                  {"cashierId", petr.id},
                                                  {"closureId", shift}}}});
            };
            EXPECT_EQ(movement("IN", 50000, "Drobné")["sequenceNumber"], "IN-DEV1-26-0001");
            EXPECT_EQ(movement("OUT", 30000, "Mléko")["sequenceNumber"], "OUT-DEV1-26-0001");
        });
        step("four mugs and gift wrapping for Marie, paid in cash, by QR, by card and from her credit",
             {"SALE_CHECKOUT"}, [&] {
                 ok("set_cart_customer", {{"customerId", marie}});
                 add(mug, 4);
                 add_manual("Dárkové balení", 10000, t21);
                 pay("CASH", 30000);
                 pay("QR", 30000);
                 terminal_answers(card(30000), "PAID");
                 pay("CREDIT", 20000);
                 EXPECT_EQ(balance(), 45000);
                 mixed_sale = checkout();
             });
        step("Jana may not refund Petr's receipt", {"USER_LOGIN"}, [&] {
            log_in(jana);
            EXPECT_EQ(fails("start_refund_mode", {{"parentSaleId", mixed_sale}}), "Authentication failed");
            EXPECT_EQ(cart()["transactionType"], "SALE");
        });
        step("Petr refunds two mugs and the wrapping: back in cash, by QR, to the card and to credit",
             {"USER_LOGIN", "REFUND_MODE_STARTED", "MOLLIE_REFUND_CREATED", "SALE_REFUND"}, [&] {
                 log_in(petr);
                 ok("start_refund_mode", {{"parentSaleId", mixed_sale}});
                 EXPECT_EQ(cart()["customer"]["id"], marie);
                 EXPECT_EQ(take_back(line_of(mixed_sale, "Hrnek"), 2), nullptr);
                 EXPECT_EQ(take_back(line_of(mixed_sale, "Dárkové balení"), 1), nullptr);
                 EXPECT_EQ(cart()["totalPriceGross"], 60000);
                 for (const char* method : {"CASH", "QR", "CARD", "CREDIT"})
                     EXPECT_TRUE(pay_back(payment_of(mixed_sale, method), 15000).ok) << method;
                 // The credit payout is Marie's once the refund is checked out.
                 EXPECT_EQ(balance(), 45000);
                 EXPECT_EQ(cart()["remainingAmountGross"], 0);
                 const std::string refund = mixed_refund = checkout();
                 EXPECT_EQ(balance(), 60000);
                 EXPECT_EQ(number(refund), "R-DEV1-26-0002");
                 const json detail = ok("find_sale_detail", {{"id", refund}});
                 EXPECT_EQ(detail["totalAmount"], -60000);
                 EXPECT_EQ(detail["payments"].size(), 4U);
                 const auto [vs, card_status, card_refund] =
                     app.db()->one<std::tuple<std::string, std::string, std::string>>(
                         "SELECT q.vs, c.terminal_status, c.external_id FROM payments q, payments c "
                         "WHERE q.parent_payment_id = ?1 AND c.parent_payment_id = ?2",
                         payment_of(mixed_sale, "QR"), payment_of(mixed_sale, "CARD"));
                 EXPECT_EQ(vs.size(), 10U);
                 EXPECT_EQ(card_status, "PAID");
                 // The card got its money back by the card service's refund of the receipt's payment.
                 EXPECT_EQ(card_refund, "re_1");
                 const std::string taken = app.db()->one<std::string>("SELECT external_id FROM payments WHERE id = ?",
                                                                      payment_of(mixed_sale, "CARD"));
                 const auto sent = card_service.service.requests();
                 ASSERT_EQ(sent.size(), 1U);
                 EXPECT_EQ(sent[0].path, "/v2/payments/" + taken + "/refunds");
                 EXPECT_THAT(sent[0].body, HasSubstr(R"({"amount":{"currency":"CZK","value":"150.00"})"));
             });
        step("a second refund of the receipt gets no more than is left",
             {"REFUND_MODE_STARTED", "REFUND_MODE_CANCELLED"}, [&] {
                 ok("start_refund_mode", {{"parentSaleId", mixed_sale}});
                 EXPECT_EQ(take_back(line_of(mixed_sale, "Hrnek"), 3),
                           "Nelze přidat více kusů. Na účtence: 4, Již vráceno: 2, V košíku: 0");
                 EXPECT_EQ(take_back(line_of(mixed_sale, "Dárkové balení"), 1),
                           "Nelze přidat více kusů. Na účtence: 1, Již vráceno: 1, V košíku: 0");
                 EXPECT_EQ(take_back(line_of(mixed_sale, "Hrnek"), 2), nullptr);
                 EXPECT_EQ(pay_back(payment_of(mixed_sale, "CASH"), 15001).error(),
                           "Částka překračuje zbývající zůstatek původní platby.");
                 EXPECT_EQ(pay_back(payment_of(mixed_sale, "CREDIT"), 5001).error(),
                           "Částka překračuje zbývající zůstatek původní platby.");
                 EXPECT_TRUE(pay_back(payment_of(mixed_sale, "CASH"), 15000).ok);
                 EXPECT_TRUE(pay_back(payment_of(mixed_sale, "CREDIT"), 5000).ok);
                 EXPECT_EQ(balance(), 60000);
                 ok("cancel_refund_mode");
                 EXPECT_EQ(balance(), 60000);
             });
    }

    std::string expired_code;
    void vouchers_changed_and_shift_closed() {
        step("Eva extends the 500 Kč voucher and expires the variable one",
             {"USER_LOGIN", "VOUCHER_EXTENDED", "VOUCHER_EXPIRED"}, [&] {
                 log_in(eva);
                 ok("extend_voucher", {{"id", voucher_of(voucher_sale, voucher500)},
                                       {"data", {{"newExpiresAt", "2027-06-30T22:00:00Z"}}}});
                 ok("expire_voucher", {{"id", voucher_of(voucher_sale, voucher_any)}});
                 expired_code = code_of(voucher_sale, voucher_any);
                 const json expired = ok("find_voucher_by_code", {{"code", expired_code}});
                 EXPECT_EQ(expired["status"], "EXPIRED");
                 EXPECT_EQ(expired["remainingValue"], 75000);
                 EXPECT_EQ(voucher_status(code_of(voucher_sale, voucher500)), "ACTIVE");
             });
        step("the expired voucher pays for nothing; the coffee is paid in cash", {"SALE_CHECKOUT"}, [&] {
            const std::string expired = voucher_of(voucher_sale, voucher_any);
            EXPECT_EQ(fails("redeem_voucher", {{"id", expired}, {"amount", 4500}}),
                      "Tento poukaz nelze použít (Stav: EXPIRED)");
            add(coffee);
            const std::string payment = pay("VOUCHER", 4500, expired);
            EXPECT_EQ(fails("checkout"),
                      "encountered unexpected or invalid data: Poukaz nelze uplatnit, protože "
                      "není aktivní (Stav: EXPIRED).");
            ok("remove_cart_payment", {{"paymentId", payment}});
            pay("CASH", 4500);
            EXPECT_EQ(number(checkout()), "S-DEV1-26-0006");
        });
        step("Eva closes the shift with the cash the drawer should hold", {"CLOSURE_CLOSED"}, [&] {
            // 2000 Kč to start, the day's cash takings less the cash paid back, change in, milk out.
            const std::int64_t expected = 200000 + 24000 + 14500 + 30000 - 15000 + 4500 + 50000 - 30000;
            EXPECT_EQ(ok("get_x_report_summary", {{"closureId", shift}})["expectedCash"], expected);
            const json closed = ok(
                "close_closure",
                {{"id", shift},
                 {"data", {{"closedAt", "2026-03-02T18:05:00.000Z"}, {"closedBy", eva.id}, {"actualCash", expected}}}});
            EXPECT_EQ(closed["status"], "CLOSED");
            EXPECT_EQ(ok("list_auto_backups").size(), 1U);
        });
    }

    void next_shift() {
        std::string waiting;
        step("with the shift closed, Jana's next sale is refused and her cart kept", {"USER_LOGIN"}, [&] {
            log_in(jana);
            add(coffee);
            pay("CASH", 4500);
            waiting = cart()["id"];
            EXPECT_EQ(fails("checkout"), "Nelze dokončit prodej: Chybí aktivní uzávěrka.");
            const json kept = cart();
            EXPECT_EQ(kept["id"], waiting);
            EXPECT_EQ(kept["items"].size(), 1U);
            EXPECT_EQ(kept["payments"].size(), 1U);
        });
        step("Jana opens the next shift and sells what waited", {"CLOSURE_OPENED", "SALE_CHECKOUT"}, [&] {
            const json opened = shift_open(jana, 200000, "2026-03-03T07:58:00.000Z");
            shift = opened["id"];
            EXPECT_EQ(opened["sequenceNumber"], "C-DEV1-26-0002");
            EXPECT_EQ(number(checkout()), "S-DEV1-26-0007");
        });
        step("yesterday's 500 Kč voucher comes back to the card and is cancelled; the others stay",
             {"REFUND_MODE_STARTED", "MOLLIE_REFUND_CREATED", "SALE_REFUND"}, [&] {
                 ok("start_refund_mode", {{"parentSaleId", voucher_sale}});
                 EXPECT_EQ(take_back(line_of(voucher_sale, "Poukaz 500 Kč"), 0.5),
                           "Množství poukazu musí být celé číslo.");
                 EXPECT_EQ(take_back(line_of(voucher_sale, "Poukaz 500 Kč"), 1), nullptr);
                 EXPECT_TRUE(pay_back(payment_of(voucher_sale, "CARD"), 50000).ok);
                 EXPECT_EQ(number(checkout()), "R-DEV1-26-0003");
                 EXPECT_EQ(voucher_status(code_of(voucher_sale, voucher500)), "CANCELED");
                 EXPECT_EQ(voucher_status(code_of(voucher_sale, coffee_voucher)), "ACTIVE");
                 EXPECT_EQ(voucher_status(expired_code), "EXPIRED");
             });
    }
};

TEST(ShopDay, TwoShiftsKeepTheBooks) {
    Day day;
    day.set_up();
    day.open_the_shop();
    day.credit_and_parking();
    day.rest_of_the_first_shift();
    day.vouchers_changed_and_shift_closed();
    day.next_shift();
}

// The checks are only worth the day if they see the books go wrong. Each change below is made
// behind the program's back, must be the one fault found, and is undone before the next.
TEST(ShopDay, TheChecksSeeTheBooksChangedBehindTheProgramsBack) {
    Day day;
    day.set_up();
    day.open_the_shop();
    day.credit_and_parking();
    day.rest_of_the_first_shift();
    ASSERT_THAT(day.books.faults({}), ::testing::IsEmpty());

    auto pos_db = db::Connection::open({day.app.db_file()});
    auto audit_db = db::Connection::open({day.app.audit_file()});
    const std::string voucher = day.voucher_of(day.voucher_sale, day.voucher_any);
    const std::string cash = day.payment_of(day.mixed_sale, "CASH");
    const std::string payout = pos_db->one<std::string>("SELECT id FROM payments WHERE parent_payment_id = ?", cash);
    struct Case {
        const char* what;
        std::function<void()> change, undo;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"a voucher's balance raised",
         [&] { pos_db->exec("UPDATE vouchers SET remaining_value = remaining_value + 100 WHERE id = ?", voucher); },
         [&] { pos_db->exec("UPDATE vouchers SET remaining_value = remaining_value - 100 WHERE id = ?", voucher); },
         "voucher " + day.code_of(day.voucher_sale, day.voucher_any) + ": remaining 75100"},
        {"a payment allocated to a second sale",
         [&] {
             pos_db->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, 0)",
                          day.first_sale, cash);
         },
         [&] { pos_db->exec("DELETE FROM sale_payments WHERE sale_id = ? AND payment_id = ?", day.first_sale, cash); },
         "payment " + cash + " (CASH): 0 cart links, 2 sale links"},
        {"a number skipped", [&] { pos_db->exec("UPDATE sequences SET value = value + 1 WHERE name = 'S-DEV1-26'"); },
         [&] { pos_db->exec("UPDATE sequences SET value = value - 1 WHERE name = 'S-DEV1-26'"); },
         "series S-DEV1-26: counter 6, 5 documents"},
        {"more pieces refunded than sold",
         [&] {
             pos_db->exec("UPDATE sale_items SET quantity = quantity - 3 WHERE sale_id = ? AND name = 'Hrnek'",
                          day.mixed_refund);
         },
         [&] {
             pos_db->exec("UPDATE sale_items SET quantity = quantity + 3 WHERE sale_id = ? AND name = 'Hrnek'",
                          day.mixed_refund);
         },
         "sale " + day.mixed_sale + ", " + day.mug + " at 25000: sold 4, refunded 5"},
        {"more money paid back than taken",
         [&] {
             pos_db->exec("UPDATE sale_payments SET allocated_amount = allocated_amount - 20000 WHERE payment_id = ?",
                          payout);
         },
         [&] {
             pos_db->exec("UPDATE sale_payments SET allocated_amount = allocated_amount + 20000 WHERE payment_id = ?",
                          payout);
         },
         "payment " + cash + ": took 30000, paid back 35000"},
        {"an audit entry altered",
         [&] { audit_db->exec("UPDATE audit_logs SET action = 'SALE_VOID' WHERE action = 'SALE_REFUND'"); },
         [&] { audit_db->exec("UPDATE audit_logs SET action = 'SALE_REFUND' WHERE action = 'SALE_VOID'"); },
         "audit trail does not verify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_THAT(day.books.faults({}), ElementsAre(HasSubstr(c.fault)));
        c.undo();
        EXPECT_THAT(day.books.faults({}), ::testing::IsEmpty());
    }
    // An entry the step should have written and did not.
    EXPECT_THAT(day.books.faults({"SALE_CHECKOUT"}), ElementsAre("audit entries written: none"));

    // A ledger row gone leaves a balance its ledger no longer explains.
    EXPECT_EQ(
        pos_db->exec("DELETE FROM customer_credit_transactions WHERE id = (SELECT id FROM "
                     "customer_credit_transactions WHERE type = 'REDEEM' AND payment_id IN (SELECT payment_id FROM "
                     "sale_payments) LIMIT 1)"),
        1);
    EXPECT_THAT(day.books.faults({}), ElementsAre(HasSubstr("customer " + day.marie + ": balance 60000, ledger ")));
}

}  // namespace
}  // namespace pos::sales
