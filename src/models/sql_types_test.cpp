#include <gtest/gtest.h>

#include "models/sql_types.hpp"

namespace pos {
namespace {

using db::DecodeError;
using db::Value;

template <class T>
std::string decode_reason(const Value& v) {
    try {
        (void)db::from_value<T>(v);
    } catch (const DecodeError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(SqlTypes, EnumerationsUseTheirStoredTexts) {
    EXPECT_EQ(db::SqlType<VoucherStatus>::to_sql(VoucherStatus::Canceled), "CANCELLED");
    EXPECT_EQ(db::from_value<VoucherStatus>(Value(std::string("CANCELLED"))), VoucherStatus::Canceled);
    EXPECT_EQ(decode_reason<VoucherStatus>(Value(std::string("CANCELED"))),
              "invalid value \"CANCELED\" for enum VoucherStatus");
    EXPECT_EQ(decode_reason<UserRole>(Value(std::string("cashier"))), "invalid value \"cashier\" for enum UserRole");
    EXPECT_EQ(db::from_value<AuditSeverity>(Value(std::string("NOTICE"))), AuditSeverity::Info);
    EXPECT_EQ(db::from_value<AuditSeverity>(Value(std::string("CRITICAL"))), AuditSeverity::Critical);
}

TEST(SqlTypes, IdsTimesAndRefs) {
    EXPECT_EQ(db::from_value<SaleId>(Value(std::string("s-1"))), SaleId("s-1"));
    EXPECT_EQ(db::from_value<std::optional<SaleId>>(Value()), std::nullopt);
    EXPECT_EQ(db::from_value<Time>(Value(std::string("2026-04-01T08:15:02.040Z"))).text(), "2026-04-01T08:15:02.04Z");
    EXPECT_EQ(db::from_value<Time>(Value(std::string("2026-04-01 08:15:02"))).text(), "2026-04-01T08:15:02Z");
    EXPECT_EQ(decode_reason<Time>(Value(std::string("soon"))), "invalid time \"soon\"");
    EXPECT_EQ(db::SqlType<Time>::to_sql(*parse_time("2026-04-01T10:00:00+01:00")), "2026-04-01T10:00:00+01:00");
    EXPECT_EQ(db::from_value<Date>(Value(std::string("2026-04-01"))).text(), "2026-04-01");

    auto ref = db::from_value<IdNameRef<UserId>>(Value(std::string(R"({"id":"u","name":"Jana"})")));
    EXPECT_EQ(ref.id, UserId("u"));
    EXPECT_EQ(ref.name, "Jana");
    EXPECT_EQ(db::from_value<std::optional<IdNameRef<UserId>>>(Value()), std::nullopt);
    EXPECT_EQ(decode_reason<IdNameRef<UserId>>(Value(std::string(R"({"id":"u"})"))),
              "missing field `name` at line 1 column 10");
}

}  // namespace
}  // namespace pos
