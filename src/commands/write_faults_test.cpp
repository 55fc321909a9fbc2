// Every command that writes pos.db, called while the database cannot keep the write: another
// program holds a read lock past the busy timeout (the commit cannot take the file), or the
// disk is full. Each must fail with the database's own text (a full disk says so in Czech), leave every row as it was
// and write no audit entry; once the cause is gone the same call succeeds.
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/secret.hpp"
#include "db/db.hpp"
#include "support/full_disk.hpp"
#include "support/test_app.hpp"

namespace pos::commands {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A small shop: a manager (PIN "1234") logged in, a cashier, two rates, two categories, a
// product of each type and one to archive, a legal document and two open fiscal periods.
struct FaultShop {
    test_support::FullDisk disk;  // before the app: its connections must write through it
    // The program's connections wait 5 s for a lock (PoolTest checks that value on the
    // program's own pool); these wait 200 ms so a held read lock outlasts them quickly.
    test_support::TestApp app{200ms};
    SessionUser manager;

    FaultShop() {
        crypto::Key key{};
        key.fill(7);
        crypto::encryption_key().fill(key);  // the bank token is stored enciphered; the first key stays
        manager = app.login_manager();
        auto db = app.db();
        // bcrypt of "1234" at the lowest cost: hashing at the program's cost on every case takes
        // long under the sanitizers.
        db->exec("UPDATE users SET pin = ? WHERE id = ?",
                 "$2b$04$abcdefghijklmnopqrstuuLmbu5vDTuG9XSinpEFXpa/UakZY.oz6", manager.id);
        db->exec("INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Jana', 'CASHIER', '!')");
        db->exec("INSERT INTO taxes (id, name, rate) VALUES ('t1', 'Základní', 21.0), ('t2', 'Nulová', 0.0)");
        db->exec("INSERT INTO categories (id, name) VALUES ('c1', 'Nápoje'), ('c2', 'Zrušená')");
        db->exec(
            "INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price) VALUES "
            "('p1', 'Káva', 4900, 'GOODS', 't1', 0), ('p2', 'Střih', 25000, 'SERVICE', 't1', 0), "
            "('p3', 'Poukaz', 50000, 'VOUCHER', 't1', 0), ('p4', 'Staré', 100, 'GOODS', 't1', 0)");
        db->exec(
            "INSERT INTO legal_documents (id, name, retention_days, is_default, created_at) "
            "VALUES ('d1', 'Souhlas', 365, 0, '2026-01-01T00:00:00Z')");
        db->exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES "
            "('f1', '2026', 'Rok 2026', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN'), "
            "('f2', '2025', 'Rok 2025', '2025-01-01T00:00:00Z', '2025-12-31T23:59:59Z', 'OPEN')");
    }

    // A shift of the manager, opened through the command.
    std::string open_shift() {
        auto r = app.call("open_closure", {{"data",
                                            {{"openedAt", "2026-03-01T08:00:00Z"},
                                             {"openedBy", manager.id},
                                             {"fiscalPeriodId", "f1"},
                                             {"startingCash", 1000}}}});
        EXPECT_TRUE(r.ok) << r.json;
        return r.json.value("id", "");
    }

    // Every row of every table, as text.
    std::string rows() {
        auto db = app.db();
        std::string out;
        for (const auto& table : db->all<std::string>(
                 "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
            out += table + ":\n";
            for (const auto& row : db->query("SELECT * FROM \"" + table + "\"")) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const db::Value& v = row.at(static_cast<int>(i));
                    switch (v.type()) {
                        case db::Value::Type::Null: out += "NULL"; break;
                        case db::Value::Type::Integer: out += std::to_string(v.as_integer()); break;
                        case db::Value::Type::Real: out += std::to_string(v.as_real()); break;
                        case db::Value::Type::Text: out += "'" + v.as_text() + "'"; break;
                        case db::Value::Type::Blob: out += "<" + std::to_string(v.as_blob().size()) + " bytes>"; break;
                    }
                    out += '|';
                }
                out += '\n';
            }
        }
        return out;
    }
};

struct Write {
    const char* command;
    std::function<json(FaultShop&)> args;  // may prepare rows the command needs
};

json with_id(const char* id, json data) { return {{"id", id}, {"data", std::move(data)}}; }

void PrintTo(const Write& w, std::ostream* os) { *os << w.command; }

const Write kWrites[] = {
    {"add_category",
     [](FaultShop&) {
         return json{{"data", {{"name", "Pečivo"}, {"color", "#ff0000"}}}};
     }},
    {"update_category",
     [](FaultShop&) {
         return with_id("c1", {{"name", "Pití"}, {"color", nullptr}});
     }},
    {"delete_category",
     [](FaultShop&) {
         return json{{"id", "c2"}};
     }},
    {"add_tax",
     [](FaultShop&) {
         return json{{"data", {{"name", "Snížená"}, {"rate", 12.0}}}};
     }},
    {"update_tax",
     [](FaultShop&) {
         return with_id("t1", {{"name", "Základní 2"}, {"rate", 21.0}});
     }},
    {"delete_tax",
     [](FaultShop&) {
         return json{{"id", "t2"}};
     }},
    {"add_goods",
     [](FaultShop&) {
         return json{{"data", {{"name", "Čaj"}, {"priceGross", 3500}, {"taxId", "t1"}}}};
     }},
    {"add_service",
     [](FaultShop&) {
         return json{{"data", {{"name", "Mytí"}, {"priceGross", 9000}, {"taxId", "t1"}}}};
     }},
    {"add_voucher",
     [](FaultShop&) {
         return json{
             {"data", {{"name", "Poukaz 100"}, {"priceGross", 10000}, {"taxId", "t1"}, {"isVariablePrice", false}}}};
     }},
    {"update_goods",
     [](FaultShop&) {
         return with_id("p1", {{"name", "Káva 2"}, {"priceGross", 5900}, {"taxId", "t1"}});
     }},
    {"update_service",
     [](FaultShop&) {
         return with_id("p2", {{"name", "Střih 2"}, {"priceGross", 30000}, {"taxId", "t1"}});
     }},
    {"update_voucher",
     [](FaultShop&) {
         return with_id("p3",
                        {{"name", "Poukaz 2"}, {"priceGross", 20000}, {"taxId", "t1"}, {"isVariablePrice", true}});
     }},
    {"archive_product",
     [](FaultShop&) {
         return json{{"id", "p4"}};
     }},
    {"add_legal_document",
     [](FaultShop&) {
         return json{{"data", {{"name", "Nový"}, {"retentionDays", 30}, {"isDefault", true}}}};
     }},
    {"update_legal_document",
     [](FaultShop&) {
         return with_id("d1", {{"name", "Souhlas 2"}, {"retentionDays", 31}, {"isDefault", true}});
     }},
    {"archive_legal_document",
     [](FaultShop&) {
         return json{{"id", "d1"}};
     }},
    {"add_fiscal_period",
     [](FaultShop&) {
         return json{{"data",
                      {{"code", "2027"},
                       {"name", "Rok 2027"},
                       {"startDate", "2027-01-01T00:00:00Z"},
                       {"endDate", "2027-12-31T23:59:59Z"}}}};
     }},
    {"close_fiscal_period",
     [](FaultShop&) {
         return json{{"id", "f2"}};
     }},
    {"update_company_settings",
     [](FaultShop&) {
         return json{{"data",
                      {{"companyName", "Firma"},
                       {"ico", "12345678"},
                       {"isVatPayer", true},
                       {"address", "Praha"},
                       {"registryInfo", "OR"}}}};
     }},
    {"update_sequence_settings",
     [](FaultShop&) {
         return json{{"data",
                      {{"deviceId", "D2"},
                       {"salePrefix", "S2"},
                       {"refundPrefix", "R2"},
                       {"closurePrefix", "C2"},
                       {"cashInPrefix", "I2"},
                       {"cashOutPrefix", "O2"}}}};
     }},
    {"update_printer_settings",
     [](FaultShop&) {
         return json{{"data", {{"receiptWidthChars", 32}}}};
     }},
    {"update_bank_settings",
     [](FaultShop&) {
         return json{{"data", {{"merchantIban", "CZ6508000000192000145399"}, {"fioApiToken", "token-1"}}}};
     }},
    {"add_user",
     [](FaultShop&) {
         return json{{"data", {{"name", "Petr"}, {"role", "CASHIER"}, {"pin", "5678"}}}};
     }},
    {"update_user",
     [](FaultShop&) {
         return with_id("u1", {{"name", "Jana Nová"}, {"role", "CASHIER"}, {"pin", ""}});
     }},
    {"update_user_profile",
     [](FaultShop& s) {
         return json{{"id", s.manager.id}, {"name", "Šéfová"}};
     }},
    {"archive_user",
     [](FaultShop&) {
         return json{{"id", "u1"}};
     }},
    {"change_user_pin",
     [](FaultShop& s) {
         return json{{"id", s.manager.id}, {"currentPin", "1234"}, {"newPin", "4321"}};
     }},
    {"open_closure",
     [](FaultShop& s) {
         return json{{"data",
                      {{"openedAt", "2026-03-01T08:00:00Z"},
                       {"openedBy", s.manager.id},
                       {"fiscalPeriodId", "f1"},
                       {"startingCash", 1000}}}};
     }},
    {"add_cash_movement",
     [](FaultShop& s) {
         return json{{"data",
                      {{"type", "IN"},
                       {"amount", 5000},
                       {"note", "drobné"},
                       {"timestamp", "2026-03-01T10:00:00Z"},
                       {"cashierId", s.manager.id},
                       {"closureId", s.open_shift()}}}};
     }},
    {"close_closure",
     [](FaultShop& s) {
         return json{
             {"id", s.open_shift()},
             {"data", {{"closedAt", "2026-03-01T18:00:00Z"}, {"closedBy", s.manager.id}, {"actualCash", 1000}}}};
     }},
};

// What keeps the database from storing a write, for the length of one call.
struct Obstacle {
    const char* name;
    const char* error;
    std::function<std::function<void()>(FaultShop&)> raise;  // returns what removes it again
};

const Obstacle kObstacles[] = {
    {"ReadLockPastTheBusyTimeout", "error returned from database: (code: 5) database is locked",
     [](FaultShop& s) -> std::function<void()> {
         std::shared_ptr<db::Connection> reader = db::Connection::open({s.app.db_file()});
         reader->execute_batch("BEGIN");
         reader->one<std::int64_t>("SELECT COUNT(*) FROM settings");  // the read lock, kept until ROLLBACK
         return [reader] { reader->execute_batch("ROLLBACK"); };
     }},
    {"FullDisk",
     "Disk s daty pokladny je plný, nic se neuložilo. Uvolněte místo na disku (nebo zavolejte správce) "
     "a akci zopakujte.",
     [](FaultShop& s) -> std::function<void()> {
         s.disk.fill(s.app.db_file());
         return [&s] { s.disk.free(); };
     }},
    {"SystemRefusesTheWriteForSpace",
     "Disk s daty pokladny je plný, nic se neuložilo. Uvolněte místo na disku (nebo zavolejte správce) "
     "a akci zopakujte.",
     [](FaultShop& s) -> std::function<void()> {
         s.disk.fill(s.app.db_file(), test_support::FullDisk::Shows::SystemNoSpace);
         return [&s] { s.disk.free(); };
     }},
};

void PrintTo(const Obstacle& o, std::ostream* os) { *os << o.name; }

class WriteThatIsNotKept : public ::testing::TestWithParam<std::tuple<Write, Obstacle>> {};

TEST_P(WriteThatIsNotKept, FailsWithTheDatabasesTextAndChangesNothing) {
    const auto& [write, obstacle] = GetParam();
    FaultShop shop;
    const json args = write.args(shop);
    const std::string before = shop.rows();
    const std::int64_t audits = shop.app.audit_count();

    auto remove = obstacle.raise(shop);
    auto refused = shop.app.call(write.command, args);
    remove();
    EXPECT_FALSE(refused.ok) << refused.json;
    EXPECT_EQ(refused.error(), obstacle.error);
    EXPECT_EQ(shop.rows(), before);
    EXPECT_EQ(shop.app.audit_count(), audits);

    auto kept = shop.app.call(write.command, args);
    ASSERT_TRUE(kept.ok) << kept.json;
    EXPECT_NE(shop.rows(), before);
    EXPECT_GT(shop.app.audit_count(), audits);
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, WriteThatIsNotKept,
                         ::testing::Combine(::testing::ValuesIn(kWrites), ::testing::ValuesIn(kObstacles)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).command;
                         });

}  // namespace
}  // namespace pos::commands
