/*
 * Runs the audit trail against real SQLite files in temporary folders and checks how it is
 * created, extended, keyed and verified. Most tests take one path: init_audit_db makes the trail
 * with its first entry, append_audit_entry or plain SQL adds or alters rows, and
 * verify_audit_chain or all_entries gives the result to compare. The chain key comes from the
 * machine identifier and the secret in audit.key beside the database, so a test that signs entries
 * itself must derive it from both. Verification reports the first failure in sequence order but
 * goes on counting rows, so expected totals include the entries after the failure.
 */
#include "audit/trail.hpp"

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "audit/sqlite_stmt.hpp"
#include "audit/verify.hpp"
#include "db/pool.hpp"
#include "support/machine_id.hpp"
#include "support/temp_db.hpp"

namespace pos::audit {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The name goes with the id: an entry without a user has neither, as for the entries the system
// writes itself.
NewAuditEntry entry(std::string action, std::optional<std::string> user = std::nullopt,
                    std::optional<std::string> details = std::nullopt) {
    return NewAuditEntry{user, user ? std::optional<std::string>("Jana") : std::nullopt, std::move(action),
                         Severity::Info, std::move(details)};
}

// A user id of the form the register writes.
std::string user_uuid(int n) { return "01900000-0000-7000-8000-00000000000" + std::to_string(n % 10); }

// A limit of -1 means no limit to SQLite. The listing comes newest first and is reversed here, so
// in an intact trail index i holds sequence number i + 1.
std::vector<StoredEntry> all_entries(const db::PoolHandle& pool) {
    auto newest = fetch_audit_logs(pool, -1, 0);
    return {newest.rbegin(), newest.rend()};
}

TEST(AuditTrail, NewTrailHoldsOnlyTheFirstEntryAndTheNextChainsOntoIt) {
    TempDir dir;
    auto pool = init_audit_db(dir.path() / "audit.db");
    auto entries = all_entries(pool);
    ASSERT_EQ(entries.size(), 1u);
    const StoredEntry& genesis = entries[0];
    EXPECT_EQ(genesis.sequence_number, 1);
    // With no entry before it, the first one names 64 zeros, the width of a SHA-256 digest in hex.
    EXPECT_EQ(genesis.prev_hash, std::string(64, '0'));
    EXPECT_EQ(genesis.user_id, std::nullopt);
    EXPECT_EQ(genesis.user_name, "SYSTEM");
    EXPECT_EQ(genesis.action, "SYSTEM_INITIALIZED");
    EXPECT_EQ(genesis.severity, "INFO");
    const std::string machine = test_support::expected_machine_identifier();
    // Compared as exact text, not as parsed JSON: the hash covers the stored characters, so
    // another key order or added blanks would change it.
    EXPECT_EQ(genesis.details, "{\"event\":\"GENESIS_INITIALIZED\",\"hardwareUuid\":\"" + machine + "\"}");
    // The chain is keyed by this machine's identifier.
    EXPECT_EQ(genesis.hash,
              compute_audit_hash(chain_key(machine, read_secret(dir.path() / "audit.key")), kGenesisPrevHash, 1,
                                 genesis.timestamp, std::nullopt, "SYSTEM_INITIALIZED", "INFO", genesis.details));
    EXPECT_TRUE(std::regex_match(genesis.hash, std::regex("[0-9a-f]{64}")));
    // The form of a version 7 UUID: the third group starts with 7 and the fourth with 8, 9, a or
    // b.
    EXPECT_TRUE(std::regex_match(genesis.id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    StoredEntry next =
        append_audit_entry(pool, entry("APP_STARTED", std::nullopt, R"({"os":"linux","version":"0.1.0"})"));
    EXPECT_EQ(next.sequence_number, 2);
    EXPECT_EQ(next.prev_hash, genesis.hash);
    // A fraction is optional but must not end in zero: "10:00:00Z" and "10:00:00.5Z" pass,
    // "10:00:00.500Z" does not.
    EXPECT_TRUE(std::regex_match(next.timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?Z)")))
        << next.timestamp;

    // Opening again adds nothing; the key file is kept for its owner alone.
    pool->close();
    auto again = init_audit_db(dir.path() / "audit.db");
    EXPECT_EQ(all_entries(again).size(), 2u);
    auto perms = fs::status(dir.path() / "audit.key").permissions();
    // One bit left for group or others makes the masked value differ from none; the owner's own
    // bits are not looked at.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// The order is the first file, the second file, HOSTNAME, COMPUTERNAME, then a fixed text. Text
// from a file is trimmed and passed over when blank, unreadable or not UTF-8. A variable is passed
// over only when unset or not UTF-8; its value is otherwise kept as it stands behind "HWID-", even
// when empty.
TEST(AuditTrail, MachineIdentifierTakesTheFirstSourceThatNamesTheMachine) {
    TempDir dir;
    const fs::path missing = dir.path() / "none";
    const fs::path folder = dir.path() / "folder";  // opens, but cannot be read
    fs::create_directory(folder);
    // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
    // before its path is returned. A second call with the same name replaces the content.
    auto file = [&](const char* name, const std::string& text) {
        fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    };
    const std::string fallback = "HWID-" + std::string(test_support::kFallbackMachineHost);
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        fs::path machine_id;
        fs::path dbus_machine_id;
        Env env;
        std::string expected;
    };
    // The whole list, files included, is built before the first case runs, so each file needs a
    // letter of its own; a repeated one would overwrite the text of an earlier case. The bytes
    // \xff and \xc0 never occur in valid UTF-8, while \xc5\xbe is one two-byte letter.
    const std::vector<Case> cases = {
        {"the first file", file("a", "4f1c9e\n"), file("b", "dbus1\n"), {{"HOSTNAME", "kasa"}}, "4f1c9e"},
        {"trimmed at both ends", file("c", " \t4f1c9e \r\n\n"), missing, {}, "4f1c9e"},
        {"inner blanks kept", file("d", "ab cd\n"), missing, {}, "ab cd"},
        {"first missing: the second", missing, file("e", "  dbus2\n"), {{"HOSTNAME", "kasa"}}, "dbus2"},
        {"first blank: the second", file("f", " \n\t\n"), file("g", "dbus3"), {}, "dbus3"},
        {"first empty: the second", file("h", ""), file("i", "dbus4"), {}, "dbus4"},
        {"first not UTF-8: the second", file("j", "ab\xff\xfe"), file("k", "dbus5"), {}, "dbus5"},
        {"first unreadable: the second", folder, file("l", "dbus6"), {}, "dbus6"},
        {"UTF-8 text is an identifier", file("m", "kasa-\xc5\xbeluť\n"), missing, {}, "kasa-\xc5\xbeluť"},
        {"no file: HOSTNAME", missing, missing, {{"HOSTNAME", "kasa-1"}, {"COMPUTERNAME", "PC"}}, "HWID-kasa-1"},
        {"both blank: HOSTNAME", file("n", "\n"), file("o", " "), {{"HOSTNAME", "kasa-2"}}, "HWID-kasa-2"},
        {"HOSTNAME unchanged, not trimmed", missing, missing, {{"HOSTNAME", " kasa 3\n"}}, "HWID- kasa 3\n"},
        {"an empty HOSTNAME", missing, missing, {{"HOSTNAME", ""}, {"COMPUTERNAME", "PC"}}, "HWID-"},
        {"HOSTNAME unset: COMPUTERNAME", missing, missing, {{"COMPUTERNAME", "POKLADNA"}}, "HWID-POKLADNA"},
        {"HOSTNAME not UTF-8: COMPUTERNAME",
         missing,
         folder,
         {{"HOSTNAME", "k\xff"}, {"COMPUTERNAME", "PC"}},
         "HWID-PC"},
        {"an empty COMPUTERNAME", missing, missing, {{"COMPUTERNAME", ""}}, "HWID-"},
        {"neither: the fixed text", missing, missing, {}, fallback},
        {"neither valid: the fixed text", missing, missing, {{"HOSTNAME", "\xc0"}, {"COMPUTERNAME", "\xff"}}, fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup returns pointers into this map, so it has to outlive the call below. A null
        // pointer means the variable is unset, which differs from an empty value: HOSTNAME set to
        // "" gives "HWID-" and COMPUTERNAME is not asked.
        const Env env = c.env;
        MachineIdSources sources{c.machine_id, c.dbus_machine_id, [&env](const char* name) -> const char* {
                                     auto it = env.find(name);
                                     return it == env.end() ? nullptr : it->second.c_str();
                                 }};
        EXPECT_EQ(machine_identifier(sources), c.expected);
    }
    // Read afresh at every use: a file that changes gives the new text.
    const fs::path changing = file("p", "one");
    // No environment lookup is supplied, as the first file gives an answer both times.
    MachineIdSources sources{changing, missing, nullptr};
    EXPECT_EQ(machine_identifier(sources), "one");
    file("p", "two\n");
    EXPECT_EQ(machine_identifier(sources), "two");
    // The program's own sources are the system's files and its environment.
    EXPECT_EQ(machine_identifier(), test_support::expected_machine_identifier());
}

TEST(AuditTrail, AbsentAndEmptyUserOrDetailsHashAlike) {
    // 32 characters, the length of the secret that load_or_create_secret returns.
    std::string key = chain_key("machine", std::string(32, 'k'));
    auto h = [&](std::optional<std::string> user, std::optional<std::string> details) {
        return compute_audit_hash(key, kGenesisPrevHash, 7, "2026-01-01T00:00:00Z", user, "X", "INFO", details);
    };
    // An absent value and an empty one both leave nothing between the bars, so the message here is
    // the previous hash followed by "|7|2026-01-01T00:00:00Z||X|INFO|".
    EXPECT_EQ(h(std::nullopt, std::nullopt), h(std::string(), std::string()));
    EXPECT_NE(h(std::nullopt, std::nullopt), h(std::string("u"), std::nullopt));
    // The message is the seven values joined by "|": an HMAC computed independently agrees.
    EXPECT_EQ(compute_audit_hash("key", "p", 1, "t", std::string("u"), "a", "s", std::string("d")),
              "fbc2e6eef2f18de0726dab0c1e3acf8da0a2747083b1058ff1a709d2bd953709")
        << "HMAC-SHA256(key, \"p|1|t|u|a|s|d\")";
}

TEST(AuditTrail, ConcurrentWritersOnEveryConnectionGiveOneContiguousChain) {
    TempDir dir;
    const fs::path file = dir.path() / "audit.db";
    auto pool = init_audit_db(file);
    // With the first entry this makes 1 + 8 * 25 + 10 = 211 entries in all.
    constexpr int kThreads = 8, kEach = 25, kCrashWrites = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) append_audit_entry(pool, entry("T" + std::to_string(t), user_uuid(t)));
        });
    // The crash handler's way in: a connection of its own for every entry.
    threads.emplace_back([&] {
        // A failed ASSERT in this lambda only returns from the lambda: this thread stops writing,
        // the others go on, and the test is still marked as failed.
        for (int i = 0; i < kCrashWrites; ++i) ASSERT_TRUE(record_app_crashed(file, R"({"location":"x","panic":"y"})"));
    });
    // Joined before the trail is read: the count below needs every write finished, and the threads
    // hold references to the locals of this test.
    for (auto& th : threads) th.join();

    auto entries = all_entries(pool);
    ASSERT_EQ(entries.size(), 1u + kThreads * kEach + kCrashWrites);
    // Which thread wrote which entry is left open; only the chain is fixed. Two writers that both
    // read the same last entry would show here as a repeated number or as two entries naming the
    // same previous hash.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].sequence_number, static_cast<std::int64_t>(i + 1));
        if (i > 0) {
            EXPECT_EQ(entries[i].prev_hash, entries[i - 1].hash);
        }
    }
    // The links were compared above; this also recomputes the hash of each entry, so those written
    // through the crash path must use the same key and message as the pooled ones.
    ChainCheck check = verify_audit_chain(pool);
    EXPECT_TRUE(check.is_valid) << check.error_message.value_or("");
    EXPECT_EQ(check.total_records, static_cast<std::int64_t>(entries.size()));
}

TEST(AuditTrail, CrashEntryRecreatesADeletedTrail) {
    TempDir dir;
    // The folder "sub" does not exist yet, so recording the crash has to make the folder, the
    // database, the key and the first entry before its own.
    const fs::path file = dir.path() / "sub" / "audit.db";
    ASSERT_TRUE(record_app_crashed(file, R"({"location":"a:1:1","panic":"panicked at a:1:1"})"));
    auto pool = init_audit_db(file);
    auto entries = all_entries(pool);
    // Two entries, not three: opening the trail afterwards finds the first entry in place and adds
    // no other.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].action, "SYSTEM_INITIALIZED");
    EXPECT_EQ(entries[1].action, "APP_CRASHED");
    EXPECT_EQ(entries[1].severity, "CRITICAL");
    // The details are stored as the text handed in, without being reformatted.
    EXPECT_EQ(entries[1].details, R"({"location":"a:1:1","panic":"panicked at a:1:1"})");
    EXPECT_EQ(entries[1].user_id, std::nullopt);
    EXPECT_EQ(entries[1].user_name, std::nullopt);
    EXPECT_TRUE(verify_audit_chain(pool).is_valid);
}

TEST(AuditTrail, UnusableKeyFileRefusesOpeningAndWriting) {
    TempDir dir;
    const fs::path file = dir.path() / "audit.db";
    // Opened while the key is still good, so the refusal below shows that an append reads the key
    // file again instead of relying on what the opening read.
    auto pool = init_audit_db(file);
    { std::ofstream(dir.path() / "audit.key", std::ios::trunc) << "not a key\n"; }
    // Caught by hand rather than with EXPECT_THROW, because the kind and the message are examined
    // as well.
    try {
        append_audit_entry(pool, entry("X"));
        FAIL() << "append with a broken key";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Internal);
        // Only the beginning is compared; the reason that follows it depends on what is wrong with
        // the file.
        EXPECT_TRUE(std::string(e.message()).starts_with("Nepodařilo se načíst klíč auditního řetězce: "))
            << e.message();
    }
    // The refused append left no row behind: the first entry is still the only one.
    EXPECT_EQ(all_entries(pool).size(), 1u);
    // The crash path reports the same broken key by returning false, where the append throws.
    EXPECT_FALSE(record_app_crashed(file, "{}"));
}

// One change to the trail and the verdict it must bring. The fields first and message are read
// only when valid is false, and total is the number of rows left after the change. The name
// becomes part of the test's name, so it must be made of letters and digits.
struct Tamper {
    const char* name;
    std::string sql;  // applied to a trail of 9 entries
    bool valid;
    // The number stored in the row where the walk fails, not the number it expected: with entry 5
    // deleted this is 6.
    std::int64_t first;
    std::string message;
    std::int64_t total;
};

class AuditTamper : public ::testing::TestWithParam<Tamper> {};

TEST_P(AuditTamper, IsReportedWithItsMessageAndPosition) {
    const Tamper& c = GetParam();
    TempDir dir;
    auto pool = init_audit_db(dir.path() / "audit.db");
    // Together with the first entry this gives numbers 1 to 9, the trail the SQL of the cases is
    // written for.
    for (int i = 2; i <= 9; ++i)
        append_audit_entry(pool, entry("ACTION_" + std::to_string(i), user_uuid(i), R"({"n":1})"));
    // Plain SQL goes around append_audit_entry, so the stored hashes remain those of the old
    // values unless the statement changes them.
    pool->exec(c.sql);
    ChainCheck check = verify_audit_chain(pool);
    EXPECT_EQ(check.is_valid, c.valid);
    EXPECT_EQ(check.total_records, c.total);
    // A valid trail must leave both fields absent, which is not the same as 0 or an empty text.
    if (c.valid) {
        EXPECT_EQ(check.first_corrupted_sequence, std::nullopt);
        EXPECT_EQ(check.error_message, std::nullopt);
    } else {
        EXPECT_EQ(check.first_corrupted_sequence, c.first);
        EXPECT_EQ(check.error_message, c.message);
    }
}

// Shared by the tests that spoil entry 4: a hash that does not match and a field out of its form
// are reported with the same words.
const std::string kBadHash4 = "Neplatný podpis/haš (jiný identifikátor hardwaru nebo úprava dat) u záznamu č. 4";

// A link is compared before the hash, so a changed prev_hash gets the link message though its hash
// is wrong too. The "Hash" case puts x, no hex digit, for each occurrence of the first character;
// entry 5 then no longer links, yet the earlier failure at 4 is reported. In "StoredNewestFirst"
// rowid 1 becomes 99 and 9 becomes 91, so the walk in rowid order runs backwards and is repeated
// by sequence. In "SequenceMadeText" 'x4' sorts behind all integers, so 5 follows 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuditTamper,
    ::testing::Values(
        Tamper{"Intact", "SELECT 1", true, 0, "", 9},
        Tamper{"DeletedEntry", "DELETE FROM audit_logs WHERE sequence_number = 5", false, 6,
               "Chybějící nebo nesprávná sekvence. Očekáváno: 5, Nalezeno: 6", 8},
        Tamper{"Action", "UPDATE audit_logs SET action = 'OTHER' WHERE sequence_number = 4", false, 4, kBadHash4, 9},
        Tamper{"Timestamp", "UPDATE audit_logs SET timestamp = '2020-01-01T00:00:00Z' WHERE sequence_number = 4", false,
               4, kBadHash4, 9},
        Tamper{"Severity", "UPDATE audit_logs SET severity = 'CRITICAL' WHERE sequence_number = 4", false, 4, kBadHash4,
               9},
        Tamper{"UserId", "UPDATE audit_logs SET user_id = 'someone' WHERE sequence_number = 4", false, 4, kBadHash4, 9},
        Tamper{"UserIdRemoved", "UPDATE audit_logs SET user_id = NULL WHERE sequence_number = 4", false, 4, kBadHash4,
               9},
        Tamper{"Details", "UPDATE audit_logs SET details_json = '{\"n\":2}' WHERE sequence_number = 4", false, 4,
               kBadHash4, 9},
        Tamper{"Hash", "UPDATE audit_logs SET hash = replace(hash, substr(hash, 1, 1), 'x') WHERE sequence_number = 4",
               false, 4, kBadHash4, 9},
        Tamper{"PreviousHash",
               "UPDATE audit_logs SET prev_hash = '" + std::string(64, 'f') + "' WHERE sequence_number = 4", false, 4,
               "Nesouhlasí předchozí haš u záznamu č. 4", 9},
        Tamper{"GenesisPreviousHash",
               "UPDATE audit_logs SET prev_hash = '" + std::string(64, '1') + "' WHERE sequence_number = 1", false, 1,
               "Nesouhlasí předchozí haš u záznamu č. 1", 9},
        // Not covered by the chain: the entry's own id and the user's name, and the newest
        // entries removed from the end.
        Tamper{"IdChanged", "UPDATE audit_logs SET id = 'x' WHERE sequence_number = 4", true, 0, "", 9},
        Tamper{"UserNameChanged", "UPDATE audit_logs SET user_name = 'Eva' WHERE sequence_number = 4", true, 0, "", 9},
        Tamper{"NewestRemoved", "DELETE FROM audit_logs WHERE sequence_number >= 8", true, 0, "", 7},
        Tamper{"Emptied", "DELETE FROM audit_logs", true, 0, "", 0},
        // Stored in another order than their sequence (a copied or rebuilt file): still judged
        // in sequence order.
        Tamper{"StoredNewestFirst", "UPDATE audit_logs SET rowid = 100 - rowid", true, 0, "", 9},
        Tamper{"SequenceMadeText",
               "UPDATE audit_logs SET sequence_number = 'x' || sequence_number WHERE sequence_number = 4", false, 5,
               "Chybějící nebo nesprávná sekvence. Očekáváno: 4, Nalezeno: 5", 9}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields moved across the "|" that joins them give the same chain message and so the same
// hash; such an entry is refused like a broken one.
// A trail long enough that its hashes are tested in several batches while the walk reads on:
// whichever check fails first in sequence order is the one reported, wherever the batches
// fall and whatever else is broken further on.
TEST(AuditTrail, LongTrailReportsItsFirstFailureInSequenceOrder) {
    // The verifier tests hashes in batches of 1024, so 5000 entries fill four batches and leave a
    // fifth of 904: entries 1 to 1024, 1025 to 2048, and so on up to 4097 to 5000.
    constexpr std::int64_t kEntries = 5000;
    TempDir dir;
    const fs::path file = dir.path() / "audit.db";
    auto pool = init_audit_db(file);
    {
        auto conn = pool->acquire();
        sqlite3* db = conn->handle();
        // Built from the same identifier and secret as the trail itself, so the rows inserted by
        // SQL below form a genuine chain.
        ChainHasher hasher(chain_key(machine_identifier(), read_secret(dir.path() / "audit.key")));
        std::string prev = all_entries(pool).at(0).hash;
        // One transaction for all 4999 inserts; committed one by one, each would wait for the
        // disk.
        ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        for (std::int64_t seq = 2; seq <= kEntries; ++seq) {
            // It has to be a well-formed UUID, since verification refuses an entry with any other
            // user id even when its hash is right.
            const std::string user = user_uuid(static_cast<int>(seq));
            const std::string details = R"({"n":)" + std::to_string(seq) + "}";
            const std::string ts = "2026-12-16T10:00:00.000Z";
            // Takes the same values that are bound below, except the user's name and the entry's
            // id, which the hash does not cover.
            std::string hash = hasher.hash(prev, seq, ts, user, "SALE_CHECKOUT", "INFO", details);
            Stmt ins(db,
                     "INSERT INTO audit_logs (id, sequence_number, timestamp, user_id, user_name, action, severity, "
                     "details_json, prev_hash, hash) VALUES (?, ?, ?, ?, 'Jana', 'SALE_CHECKOUT', 'INFO', ?, ?, ?)");
            ins.text(1, "id-" + std::to_string(seq));
            ins.integer(2, seq);
            ins.text(3, ts);
            ins.text(4, user);
            ins.text(5, details);
            ins.text(6, prev);
            ins.text(7, hash);
            ASSERT_EQ(ins.step(), SQLITE_DONE);
            // Moved only once the row is stored, as the text is bound to the statement until then.
            // The next entry names it as its previous hash.
            prev = std::move(hash);
        }
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // The stored hash stays as it was, so the links on both sides still hold and only recomputing
    // the hash shows the change.
    auto broken_hash = [](int n) {
        return "UPDATE audit_logs SET details_json = '{}' WHERE sequence_number = " + std::to_string(n);
    };
    // Spoils the link of entry n, which is found while walking, without any hash being computed.
    auto broken_prev = [](int n) {
        return "UPDATE audit_logs SET prev_hash = '" + std::string(64, 'f') +
               "' WHERE sequence_number = " + std::to_string(n);
    };
    // The gap is noticed at the following entry, so removing 3000 is reported at 3001.
    auto removed = [](int n) { return "DELETE FROM audit_logs WHERE sequence_number = " + std::to_string(n); };
    auto bad_hash = [](int n) {
        return "Neplatný podpis/haš (jiný identifikátor hardwaru nebo úprava dat) u záznamu č. " + std::to_string(n);
    };
    // An absent first means that the trail must verify; the statements in sql are run in their
    // order.
    struct Case {
        const char* name;
        std::vector<std::string> sql;
        std::optional<std::int64_t> first;
        std::string message;
        std::int64_t total;
    };
    // In the second case the walk finds the broken link at 4900 while the bad hash at 2500 comes
    // from the other thread, and 2500 must win. In the third the walk hands over no more entries
    // after 1500, so 2500 is never tested. Entries 1100 and 2100 lie in the second and third
    // batch. Entry 5000 lies in the unfilled last batch, which is tested only because the end of
    // the walk hands it over.
    const std::vector<Case> cases = {
        {"intact", {}, std::nullopt, "", kEntries},
        {"hash before a previous hash", {broken_hash(2500), broken_prev(4900)}, 2500, bad_hash(2500), kEntries},
        {"previous hash before a hash",
         {broken_prev(1500), broken_hash(2500)},
         1500,
         "Nesouhlasí předchozí haš u záznamu č. 1500",
         kEntries},
        {"two hashes in two batches", {broken_hash(1100), broken_hash(2100)}, 1100, bad_hash(1100), kEntries},
        {"hash in the first batch, gap near the end", {broken_hash(10), removed(4999)}, 10, bad_hash(10), kEntries - 1},
        {"gap before a hash",
         {removed(3000), broken_hash(4000)},
         3001,
         "Chybějící nebo nesprávná sekvence. Očekáváno: 3000, Nalezeno: 3001",
         kEntries - 1},
        {"the last entry's hash", {broken_hash(5000)}, 5000, bad_hash(5000), kEntries},
    };
    const fs::path pristine = dir.path() / "pristine.db";
    // Closed before the file is copied: a copy taken under open connections could miss changes
    // still kept in a journal beside the database.
    pool->close();
    fs::copy_file(file, pristine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
        // The key file was left in place, so the restored copy opens with its own secret and gains
        // no entry.
        auto tampered = init_audit_db(file);
        for (const std::string& statement : c.sql) tampered->exec(statement);
        ChainCheck check = verify_audit_chain(tampered);
        EXPECT_EQ(check.is_valid, !c.first.has_value());
        EXPECT_EQ(check.first_corrupted_sequence, c.first);
        EXPECT_EQ(check.error_message.value_or(""), c.message);
        EXPECT_EQ(check.total_records, c.total);
        // The next round copies over this file, which must not happen under an open connection.
        tampered->close();
    }
}

TEST(AuditTrail, TextShiftedBetweenFieldsIsReportedAtItsEntry) {
    struct Forgery {
        const char* name;
        std::string details;  // what the register stored in entry 4
        std::string sql;      // the same message, cut up differently
    };
    const std::string user = user_uuid(4);
    // Entry 4 is signed over a message ending in |CATEGORY_CREATED|INFO|{"name":"Káva|čaj"}. In
    // the first case severity becomes INFO|{"name":"Káva and details čaj"}, which join to the very
    // same characters. The hash therefore still matches in each case, and only the check of the
    // fields' form refuses the entry.
    const std::vector<Forgery> cases = {
        {"details into the severity", R"({"name":"Káva|čaj"})",
         R"(UPDATE audit_logs SET severity = 'INFO|{"name":"Káva', details_json = 'čaj"}')"},
        {"severity into the action", R"({"name":"Káva|čaj"})",
         R"(UPDATE audit_logs SET action = 'CATEGORY_CREATED|INFO', severity = '{"name":"Káva', details_json = 'čaj"}')"},
        {"a critical entry made of a name", R"({"name":"x|CRITICAL|y"})",
         R"(UPDATE audit_logs SET action = 'CATEGORY_CREATED|INFO|{"name":"x', severity = 'CRITICAL', details_json = 'y"}')"},
        {"action into the user id", R"({"name":"Káva|čaj"})",
         "UPDATE audit_logs SET user_id = user_id || '|CATEGORY_CREATED', action = 'INFO', "
         R"(severity = '{"name":"Káva', details_json = 'čaj"}')"},
        {"user id into the timestamp", R"({"name":"Káva|čaj"})",
         "UPDATE audit_logs SET timestamp = timestamp || '|' || user_id, user_id = 'CATEGORY_CREATED', "
         R"(action = 'INFO', severity = '{"name":"Káva', details_json = 'čaj"}')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto pool = init_audit_db(dir.path() / "audit.db");
        for (int i = 2; i <= 5; ++i)
            append_audit_entry(pool, NewAuditEntry{user_uuid(i), "Jana", "CATEGORY_CREATED", Severity::Info,
                                                   i == 4 ? c.details : R"({"name":"Čaj"})"});
        // A bar inside the details is legitimate: the trail verifies before the text is moved.
        ASSERT_TRUE(verify_audit_chain(pool).is_valid);
        // Exactly one row must change; a statement that matched nothing would leave the trail
        // intact and test nothing.
        EXPECT_EQ(pool->exec(c.sql + " WHERE sequence_number = 4"), 1u);
        ChainCheck check = verify_audit_chain(pool);
        EXPECT_FALSE(check.is_valid);
        EXPECT_EQ(check.first_corrupted_sequence, 4);
        EXPECT_EQ(check.error_message, kBadHash4);
        EXPECT_EQ(check.total_records, 5);
    }
}

TEST(AuditTrail, FieldsOutsideTheirFormAreRefused) {
    struct Case {
        const char* name;
        std::string set;
        bool valid;
    };
    // Hex digits of either case make a valid user id, and an empty one counts as no user. An
    // action needs at least one character out of A to Z, 0 to 9 and "_", and a severity must be
    // INFO, WARN or CRITICAL exactly.
    const std::vector<Case> cases = {
        {"upper-case user id", "user_id = upper(user_id)", true},
        {"empty user id", "user_id = ''", true},
        {"user id that is no UUID", "user_id = 'u4'", false},
        {"lower-case action", "action = 'category_created'", false},
        {"empty action", "action = ''", false},
        {"unknown severity", "severity = 'DEBUG'", false},
        {"severity in lower case", "severity = 'info'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto pool = init_audit_db(dir.path() / "audit.db");
        // Entry 4 is the last one, so giving it a new hash breaks no link: no later entry names
        // the old one.
        for (int i = 2; i <= 4; ++i) append_audit_entry(pool, entry("ACTION_" + std::to_string(i), user_uuid(i)));
        // The newest entry is re-signed over its new values, so only their form can give it away.
        pool->exec("UPDATE audit_logs SET " + c.set + " WHERE sequence_number = 4");
        // Read back after the update, so the new hash covers what is really stored, such as the
        // result of upper(user_id).
        auto row =
            pool->one<std::tuple<std::string, std::string, std::optional<std::string>, std::string, std::string>>(
                "SELECT prev_hash, timestamp, user_id, action, severity FROM audit_logs WHERE sequence_number = 4");
        const std::string key =
            chain_key(test_support::expected_machine_identifier(), read_secret(key_file_for(dir.path() / "audit.db")));
        pool->exec("UPDATE audit_logs SET hash = ? WHERE sequence_number = 4",
                   compute_audit_hash(key, std::get<0>(row), 4, std::get<1>(row), std::get<2>(row), std::get<3>(row),
                                      std::get<4>(row), std::nullopt));
        ChainCheck check = verify_audit_chain(pool);
        EXPECT_EQ(check.is_valid, c.valid);
        // The explicit optional type gives both branches a common type; std::nullopt and a plain
        // number have none.
        EXPECT_EQ(check.first_corrupted_sequence, c.valid ? std::nullopt : std::optional<std::int64_t>(4));
        if (!c.valid) {
            EXPECT_EQ(check.error_message, kBadHash4);
        }
    }
}

TEST(AuditTrail, TrailCopiedBesideAnotherSecretFailsFromItsFirstEntry) {
    TempDir here, there, with_key;
    auto pool = init_audit_db(here.path() / "audit.db");
    append_audit_entry(pool, entry("A"));
    // Closed first, so that the copies below hold the whole trail.
    pool->close();
    fs::copy_file(here.path() / "audit.db", there.path() / "audit.db");
    fs::copy_file(here.path() / "audit.db", with_key.path() / "audit.db");
    // Only this folder receives the key file; the other copy goes without it.
    fs::copy_file(here.path() / "audit.key", with_key.path() / "audit.key");

    // Opening the copy makes a secret of its own for that folder.
    auto copied = init_audit_db(there.path() / "audit.db");
    ChainCheck check = verify_audit_chain(copied);
    EXPECT_FALSE(check.is_valid);
    // Another secret gives another key, so the very first hash already fails, while the links
    // still hold and both rows are counted.
    EXPECT_EQ(check.first_corrupted_sequence, 1);
    EXPECT_EQ(check.error_message, "Neplatný podpis/haš (jiný identifikátor hardwaru nebo úprava dat) u záznamu č. 1");
    EXPECT_EQ(check.total_records, 2);

    // Together with its key file, on the same machine, it verifies.
    EXPECT_TRUE(verify_audit_chain(init_audit_db(with_key.path() / "audit.db")).is_valid);
}

TEST(AuditTrail, KeyFileIsMadeOnceAndKeptByEveryLaterOpening) {
    TempDir dir;
    const fs::path key = dir.path() / "audit.key";
    std::string first = load_or_create_secret(key);
    EXPECT_EQ(first.size(), 32u);
    // The second call must return the secret already there: a new one would make every entry
    // signed with the old one fail.
    EXPECT_EQ(load_or_create_secret(key), first);
    EXPECT_EQ(read_secret(key), first);
    // No temporary file is left beside it.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    // Comparing the whole set of names also catches a leftover file of any name.
    EXPECT_EQ(names, std::set<std::string>{"audit.key"});
}

}  // namespace
}  // namespace pos::audit
