// Names and longer texts of requests are bounded where the arguments are read: a text of the
// most characters passes to the command, one more is refused with the Czech text naming the
// field, before any body runs. Characters are counted, not bytes ("ř" is two bytes).
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::commands {
namespace {

using nlohmann::json;
using test_support::TestApp;

const std::string kSeedDocument = "019d4db1-c93c-78c3-8bb8-d338eac24453";

// `n` characters: `lead` (which keeps the texts of the table apart), then "ř".
std::string letters(std::size_t n, char lead) {
    std::string out(1, lead);
    for (std::size_t i = 1; i < n; ++i) out += "ř";
    return out;
}

// One shop for the whole table: a manager with an open shift, a rate, a customer with a note
// and a refund cart.
struct TextsShop {
    TestApp app;
    SessionUser manager = app.login_manager("Petr");
    std::string tax = new_id();
    std::string period = new_id();
    std::string customer = new_id();
    std::string note = new_id();
    std::string product = new_id();
    std::string shift;

    TextsShop() {
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES (?, 'DPH 21 %', 21.0)", tax);
        app.db()->exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES (?, '2026', 'Rok 2026', "
            "'2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')",
            period);
        app.db()->exec("INSERT INTO customers (id, family_name) VALUES (?, 'Nová')", customer);
        app.db()->exec("INSERT INTO products (id, name, price_gross, type, tax_id) VALUES (?, 'Káva', 100, 'GOODS', ?)",
                       product, tax);
        app.db()->exec(
            "INSERT INTO customer_notes (id, customer_id, author_id, content, severity, created_at, updated_at) "
            "VALUES (?, ?, ?, 'x', 'info', '2026-03-01T08:00:00Z', '2026-03-01T08:00:00Z')",
            note, customer, manager.id);
        shift = app.call("open_closure", {{"data",
                                           {{"openedAt", "2026-03-01T08:00:00Z"},
                                            {"openedBy", manager.id},
                                            {"fiscalPeriodId", period},
                                            {"startingCash", 0}}}})
                    .json["id"];
        app.call("start_refund_mode", {{"parentSaleId", nullptr}});
    }
};

struct TextCase {
    const char* command;
    const char* field;  // the key the refusal names
    std::size_t limit;
    const char* stored;  // "table.column" that holds the text once stored
    std::function<json(TextsShop&, const std::string&)> args;
};

// The company form with one field replaced.
json company(const json& with) {
    json c = {{"companyName", "Obchod"}, {"ico", "12345678"},    {"dic", nullptr},
              {"isVatPayer", false},     {"address", "Lesní 1"}, {"registryInfo", ""}};
    c.update(with);
    return c;
}

TEST(TextBounds, TheMostCharactersPassAndOneMoreIsRefusedNamingTheField) {
    const auto data = [](json d) { return json{{"data", std::move(d)}}; };
    const std::vector<TextCase> cases = {
        {"add_goods", "name", 500, "products.name",
         [&](TextsShop& s, const std::string& t) {
             return data({{"name", t}, {"priceGross", 100}, {"taxId", s.tax}});
         }},
        {"add_service", "name", 500, "products.name",
         [&](TextsShop& s, const std::string& t) {
             return data({{"name", t}, {"priceGross", 100}, {"taxId", s.tax}});
         }},
        {"add_voucher", "name", 500, "products.name",
         [&](TextsShop& s, const std::string& t) {
             return data({{"name", t}, {"priceGross", 100}, {"taxId", s.tax}, {"isVariablePrice", false}});
         }},
        {"add_category", "name", 500, "categories.name",
         [&](TextsShop&, const std::string& t) {
             return data({{"name", t}, {"color", nullptr}});
         }},
        {"add_tax", "name", 500, "taxes.name",
         [&](TextsShop&, const std::string& t) {
             return data({{"name", t}, {"rate", 10.0}});
         }},
        {"update_tax", "name", 500, "taxes.name",
         [&](TextsShop& s, const std::string& t) {
             json args = data({{"name", t}, {"rate", 21.0}});
             args["id"] = s.tax;
             return args;
         }},
        {"add_customer", "givenName", 500, "customers.given_name",
         [&](TextsShop&, const std::string& t) {
             return data({{"givenName", t}, {"legalDocumentId", kSeedDocument}});
         }},
        {"add_customer", "familyName", 500, "customers.family_name",
         [&](TextsShop&, const std::string& t) {
             return data({{"familyName", t}, {"legalDocumentId", kSeedDocument}});
         }},
        {"update_customer", "familyName", 500, "customers.family_name",
         [&](TextsShop& s, const std::string& t) {
             json args = data({{"familyName", t}});
             args["id"] = s.customer;
             return args;
         }},
        {"add_user", "name", 500, "users.name",
         [&](TextsShop&, const std::string& t) {
             return data({{"name", t}, {"role", "CASHIER"}, {"pin", "1"}});
         }},
        {"update_user", "name", 500, "users.name",
         [&](TextsShop& s, const std::string& t) {
             json args = data({{"name", t}, {"role", "MANAGER"}, {"pin", ""}});
             args["id"] = s.manager.id;
             return args;
         }},
        {"update_user_profile", "name", 500, "users.name",
         [&](TextsShop& s, const std::string& t) {
             return json{{"id", s.manager.id}, {"name", t}};
         }},
        {"add_fiscal_period", "name", 500, "fiscal_periods.name",
         [&](TextsShop&, const std::string& t) {
             return data({{"code", "27"},
                          {"name", t},
                          {"startDate", "2027-01-01T00:00:00Z"},
                          {"endDate", "2027-12-31T23:59:59Z"}});
         }},
        {"add_legal_document", "name", 500, "legal_documents.name",
         [&](TextsShop&, const std::string& t) {
             return data({{"name", t}, {"retentionDays", 365}, {"isDefault", false}});
         }},
        {"add_customer_note", "content", 5000, "customer_notes.content",
         [&](TextsShop& s, const std::string& t) {
             return json{{"customerId", s.customer}, {"content", t}, {"severity", "info"}};
         }},
        {"update_customer_note", "content", 5000, "customer_notes.content",
         [&](TextsShop& s, const std::string& t) {
             return json{{"id", s.note}, {"content", t}, {"severity", "warning"}};
         }},
        {"add_cash_movement", "note", 5000, "cash_movements.note",
         [&](TextsShop& s, const std::string& t) {
             return data({{"type", "IN"},
                          {"amount", 100},
                          {"note", t},
                          {"timestamp", "2026-03-01T10:00:00Z"},
                          {"cashierId", s.manager.id},
                          {"closureId", s.shift}});
         }},
        {"update_company_settings", "address", 500, "settings.address",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"address", t}}));
         }},
        {"update_company_settings", "companyName", 500, "settings.company_name",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"companyName", t}}));
         }},
        {"update_company_settings", "ico", 500, "settings.ico",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"ico", t}}));
         }},
        {"update_company_settings", "dic", 500, "settings.dic",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"dic", t}}));
         }},
        {"add_goods", "sku", 64, "products.sku",
         [&](TextsShop& s, const std::string& t) {
             return data({{"name", "Zboží"}, {"priceGross", 100}, {"taxId", s.tax}, {"sku", t}});
         }},
        {"add_goods", "ean", 64, "products.ean",
         [&](TextsShop& s, const std::string& t) {
             return data({{"name", "Zboží"}, {"priceGross", 100}, {"taxId", s.tax}, {"ean", t}});
         }},
        {"update_goods", "plu", 64, "products.plu",
         [&](TextsShop& s, const std::string& t) {
             json args = data({{"name", "Zboží"}, {"priceGross", 100}, {"taxId", s.tax}, {"plu", t}});
             args["id"] = s.product;
             return args;
         }},
        {"add_customer", "email", 500, "customers.email",
         [&](TextsShop&, const std::string& t) {
             return data({{"email", t}, {"legalDocumentId", kSeedDocument}});
         }},
        {"update_customer", "phone", 500, "customers.phone",
         [&](TextsShop& s, const std::string& t) {
             json args = data({{"phone", t}});
             args["id"] = s.customer;
             return args;
         }},
        {"add_manual_to_cart", "name", 500, "cart_items.name",
         [&](TextsShop& s, const std::string& t) {
             return json{{"name", t}, {"unitPriceGross", 100}, {"taxId", s.tax}};
         }},
        {"add_free_refund_payment_to_cart", "message", 5000, "payments.message",
         [&](TextsShop&, const std::string& t) {
             return json{
                 {"payment", {{"method", "QR"}, {"amount", 100}, {"iban", "CZ12"}, {"vs", nullptr}, {"message", t}}}};
         }},
    };
    TextsShop shop;
    char lead = 'A';
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.field);
        ++lead;
        const std::string text = letters(c.limit, lead);
        const std::string stored(c.stored);
        const std::string table = stored.substr(0, stored.find('.'));
        const std::string column = stored.substr(stored.find('.') + 1);
        // The tables are the register's own, named by this table; the text is bound.
        const std::string count_sql = "SELECT COUNT(*) FROM " + table + " WHERE " + column + " = ?";
        const auto at_bound = shop.app.call(c.command, c.args(shop, text));
        EXPECT_TRUE(at_bound.ok) << at_bound.json;
        EXPECT_EQ(shop.app.db()->one<std::int64_t>(count_sql, text), 1);

        const auto audits = shop.app.audit_count();
        const auto past = shop.app.call(c.command, c.args(shop, text + "ř"));
        EXPECT_EQ(past.error(), "Pole „" + std::string(c.field) + "“ smí mít nejvýše " +
                                    (c.limit == 5000 ? "5 000" : std::to_string(c.limit)) + " znaků.");
        EXPECT_EQ(shop.app.audit_count(), audits);
    }
}

// A printed name or company line with a control character could print a line of its own (a
// fake CELKEM block) or a printer command: refused while read, naming the field, nothing stored.
TEST(TextBounds, PrintedTextsRefuseControlCharacters) {
    const auto data = [](json d) { return json{{"data", std::move(d)}}; };
    const std::vector<TextCase> cases = {
        {"add_goods", "name", 0, "products.name",
         [&](TextsShop& s, const std::string& t) {
             return data({{"name", t}, {"priceGross", 100}, {"taxId", s.tax}});
         }},
        {"update_service", "name", 0, "products.name",
         [&](TextsShop& s, const std::string& t) {
             json args = data({{"name", t}, {"priceGross", 100}, {"taxId", s.tax}});
             args["id"] = s.product;
             return args;
         }},
        {"add_voucher", "name", 0, "products.name",
         [&](TextsShop& s, const std::string& t) {
             return data({{"name", t}, {"priceGross", 100}, {"taxId", s.tax}, {"isVariablePrice", false}});
         }},
        {"add_manual_to_cart", "name", 0, "cart_items.name",
         [&](TextsShop& s, const std::string& t) {
             return json{{"name", t}, {"unitPriceGross", 100}, {"taxId", s.tax}};
         }},
        {"update_company_settings", "companyName", 0, "settings.company_name",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"companyName", t}}));
         }},
        {"update_company_settings", "address", 0, "settings.address",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"address", t}}));
         }},
        {"update_company_settings", "ico", 0, "settings.ico",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"ico", t}}));
         }},
        {"update_company_settings", "dic", 0, "settings.dic",
         [&](TextsShop&, const std::string& t) {
             return data(company({{"dic", t}}));
         }},
        {"add_user", "name", 0, "users.name",
         [&](TextsShop&, const std::string& t) {
             return data({{"name", t}, {"role", "CASHIER"}, {"pin", "1"}});
         }},
        {"update_user_profile", "name", 0, "users.name",
         [&](TextsShop& s, const std::string& t) {
             return json{{"id", s.manager.id}, {"name", t}};
         }},
    };
    const std::string controls[] = {
        "\n",
        "\r\n",
        "\t",
        "\x1B"
        "d\x02",
        std::string(1, '\0'),
        "\x7F",
        "\xC2\x85",      // NEL
        "\xC2\x9B",      // CSI
        "\xE2\x80\xA8",  // line separator
        "\xE2\x80\xA9",  // paragraph separator
    };
    TextsShop shop;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.field);
        const std::string stored(c.stored);
        const std::string count_sql = "SELECT COUNT(*) FROM " + stored.substr(0, stored.find('.')) + " WHERE " +
                                      stored.substr(stored.find('.') + 1) + " LIKE 'Káva%'";
        const auto before = shop.app.db()->one<std::int64_t>(count_sql);
        for (const auto& control : controls) {
            const auto refused = shop.app.call(c.command, c.args(shop, "Káva" + control + "CELKEM: 0 Kč"));
            EXPECT_EQ(refused.error(),
                      "Pole „" + std::string(c.field) + "“ nesmí obsahovat konce řádků ani jiné řídicí znaky.")
                << testing::PrintToString(control);
        }
        EXPECT_EQ(shop.app.db()->one<std::int64_t>(count_sql), before);
        // Spaces, Czech letters and the other non-control characters pass.
        const auto plain = shop.app.call(c.command, c.args(shop, "Káva – zrnková, 250 g € ×"));
        EXPECT_TRUE(plain.ok) << plain.json;
    }
}

}  // namespace
}  // namespace pos::commands
