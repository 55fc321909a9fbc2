/*
 * Checks the schema migrations against real SQLite files. The tests either open a database through
 * init_db, which runs the embedded steps, or open a bare pool and call run_migrations with a
 * chosen list, so that rows can be written between two steps. A run records its steps in
 * _schema_migrations and returns how many it applied, and the tests read that table to see what
 * happened. The later tests share one pattern: run the steps before the one of interest, seed rows
 * in the old schema, run the rest, then compare rows, links and foreign key state.
 */
#include "db/migrate.hpp"

#include <algorithm>
#include <cstdio>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/location.hpp"
#include "support/qr_refunds_fixture.hpp"
#include "support/temp_db.hpp"

namespace pos::db {
namespace {

using ::testing::HasSubstr;

// Writes each byte as two lower-case digits, so 0x0a gives "0a" and a 48-byte digest gives 96
// characters. The padding matters: without it different byte strings could give the same text. An
// empty span gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Two digits and the terminating null that snprintf writes.
    char buf[3];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

// Turns the whole bookkeeping table into one text, a line for each step, so that two moments can
// be compared with a single string comparison. It includes installed_on and execution_time, so a
// step recorded afresh can show up even when its version and checksum are the same. The hex here
// is SQL's own function, in upper case, not the helper above.
std::string bookkeeping(Pool& pool) {
    std::string out;
    for (auto& r : pool.query("SELECT version, description, installed_on, success, hex(checksum), execution_time "
                              "FROM _schema_migrations ORDER BY version")) {
        out += std::to_string(r.get<std::int64_t>(0)) + "|" + r.get<std::string>(1) + "|" + r.get<std::string>(2) +
               "|" + std::to_string(r.get<std::int64_t>(3)) + "|" + r.get<std::string>(4) + "|" +
               std::to_string(r.get<std::int64_t>(5)) + "\n";
    }
    return out;
}

// Ties the embedded list to a fixed table of versions and digests, in order. A new step needs its
// own row at its place in the version order, and a changed digest on an existing row means that
// the text of an old step was touched.
TEST(EmbeddedMigrationsTest, ChecksumsArePinned) {
    // Changing the text of a step that shops have applied makes every such database refuse
    // to open: a new step is the way to change the schema.
    const std::pair<std::int64_t, const char*> golden[] = {
        {20260318100720,
         "3648837c87e3e4cfc9b9490fbe57a5dc6dfb2c9b6bf538b1b3a5308bf9df3c48e32ed9e7ba57b22f4f159380b63b716f"},
        {20260318140521,
         "e32a457b5f4f838d1afa860fd15e735c3c792b920fcabc7b949eba6cb3727108c4e81cd7b1e5129795cd61d0cda7ac14"},
        {20260318201747,
         "2992c4c348583a40d4e965a9149fd2331d475aac52a095d9a5876073b7eb48c48714ec39dbddf67f7e1fb488af2d09a8"},
        {20260319150000,
         "65b9202a8b1e8a78c81ae44ad1656af51f30e0731085b8a41b8a4f492c7d270b31a7b936147a72f3862a6f5a8e266c0b"},
        {20260320140524,
         "ebef5704a4f453828d3f356524574a9b7c2b224671f2cbbd100d934e4901c0059f958f073053ef271270db0dfe03ddbb"},
        {20260321021117,
         "33e80741f7b532b2536172aba8e4998a448739ddb7bd54de7dcb0fc499a73ab55c2c95cf0d7f0459ab9b2aa85c2b13b1"},
        {20260321040839,
         "bff2d031b43ff9914760328a9e1669c9f591b563ea15807554e0067b47ba017ad786a814be93a2dee56ecd417caef223"},
        {20260321050000,
         "163213e76d449d9c9f8d40bb38b4fe739588326474b3b4e16037ef4842cb8f33296aaacc65dfa737ba24ecabe7200e38"},
        {20260321070000,
         "a238e655abab135296097ec8fec21519015d277a0ba17a973070bf168773c89c59adad3c7fcba1f3be59891fac9ca673"},
        {20260324034005,
         "73ae882389bdbd2cd74acd80f0eb92b90590dfb01101cec62bc3a60c702d8512ff3c0ad032193c6b213a038db287b408"},
        {20260328023405,
         "f34140421ffba5d664c2fdc21e8a4eaba02d7217db2e079aa93a11f4ce9d2280fc6ea453d4b057627df74f7bfa6d01d9"},
        {20260328034252,
         "198ef37e9b8ed0ac1e67e1eaf3568ec00ff94dfb3c4edc746515fa19a69efbbf1afc3e6262ea608fe4143076199e136d"},
        {20260329050001,
         "24ef09d429a546515217bae9899620a13dec12f1f35017c973ce3d05a6604fb347c38555c844acf771c880bd9acc1422"},
        {20260401032615,
         "59a94eea6a157289b04dcba8264e9e1fcdd1c6b394fafb0e1e95b9955e8ec8a3fd5e89cf24c4e2da84be00b0baaa5e41"},
        {20260401061813,
         "506dcae7af79a151ff3d3f9ab62f706a98cc5a41547783c8d7a9b404ace7bf5891545dec25b636a75244aa7fcfae6525"},
        {20260402100228,
         "f8b83540c394ef299d7615ba8283f82975fcf63c42834610862b2aad70c6b1ff473c943b1f9e1d9b24442c122dafb233"},
        {20260403073701,
         "7dca2c2ef7b47a1c5de77737b6e96310b7723037f269ae070ac79f416c47d75c91a03cc03b21ab037ab783da4918514e"},
        {20260403153000,
         "662094449412637e22621c428a83beae743aab1d90eb3146b0028cad3dfbc38b1c1e2b85a1e55f4f021f676d22db24a9"},
        {20260405100000,
         "1681721b25f9caf81d24ecc0e4b00a08e1677dd1aa57b39675ef9a62782bff69cd393259852480a1cf7111098141abdc"},
        {20260410034320,
         "ae69917de6350dbcbfeb06bcc2f95c82c752a06b68592e443f318ff1316036bd102f30446505e9c013dda4071bfb4fa3"},
        {20260413105911,
         "59805cd4ccbd7b4d76cbf218bc70d4e37214366ef77e83592f95069fa620627b563d4c87d6e2a8c6a0f8134ec4f7c80b"},
        {20260417024358,
         "a428ab65097485d171d8f2daaef0825153d82784ead501f7cfd16c9d78ef94c16507fcad02851b70db0587545e9f3302"},
        {20260801042000,
         "1da485b140493e6d1967718cf10cea151615a2df29339d20c5b6788df79ea950fc63ad28170b23a351eb78bc2ff36b1c"},
        {20260801051600,
         "fe0aa73c2ee791e953407c994d310613ce0dddc81f0ec74dc3b8b39e5551ba8ee0147247995627bdce7f9841336768d8"},
        {20260801172000,
         "3812ea4f6a74e9590906571c71ce43e5d553f6c8424eb96ade798273095cb996d12e55e70049fc0f742ac661bebb0c9a"},
        {20260802164100,
         "ae8e703eafd3dfdbac67b9f29e1c18ce021f478648526387ab7fa87cdb02a7021d19fc104320dd91e997bc44df1bbf3a"},
        {20260901080000,
         "feab4a124e31db5c2457a2ff2a5046ec746b61d42a2873c7d64e031a0d7112864acf38deb37a4e01660b264784720f9d"},
        {20260901080100,
         "11532f9141a3c7ea25b139157a593325451127caf20b2ce8e4da4879d0fbe42be75eb57cd2e1b8d7301ff4d031e75a1a"},
        {20260901080200,
         "2b4a03ee8c9d8c4ff827184b46bd3d031ac92f0c9b86b79613cc90366da51c8b04e02f4d558cbe8243300910858c2580"},
        {20260901090000,
         "8859d69211a0b75e170425f07c863e3cf6b430ea0dfd4eb5cb62aaf22e1f883bd1e44687a2ae4446a221b916933f5b2f"},
        {20261216080000,
         "66c11ee06fb905bf8c942c49da05f19ebccc05afe177a127d6581171de09de52f6bed965c3f41dec17897c21d6976135"},
        {20261216090000,
         "c07bb79488697c2b7adcae79ae8055d50d6b6cb9b38b0f90b70999d26a2133d858f3ec1964c480161d0a9ecaa72c6095"},
        {20261216090100,
         "69da9e9b79ee472216394ec5d736abe6b29bf15132119873fe5c7437405eab012ab097a612a16e766901cedbf8998dfc"},
        {20261216110000,
         "14a547eff72552557da1e1c4a0b6a48893e1ad0892de8b723ab2900ee671232d735cf2fc1b3366614ea8c468ada89c70"},
        {20261216120000,
         "84b3e6f6bf6fa44260ac40c5c2244a44f64c24d881d7432ae98e4d3ac3447342bea1f0975483933f54c61037a506faf4"},
        {20261217090000,
         "0b12a0cf389efc0a2d7069ade3b71019039c5d2fc2f2302c07019618b265b98765e86e0ced75b599d832bfb1bfd377e0"},
        {20261217110000,
         "bfd6030f24534d9b13f62fe86cc4883a617df93be646c0d14cef7a83c5c9ee6c6e9d388d37c99d2fde3bf2d16f8477a5"},
        {20261217130000,
         "7cf65b85fa1e866d018d5130f1a046be4835ad6973afcd3e61a2f757d4d9ce663494dc9408b55e4d35a20281d5a9e7ca"},
        {20261217150000,
         "7966ba27a249b2287b6ff025e479e54f600a0da7af7fb0d7582096979d0c082b816ab0117aeba5d929df6a8a12830551"},
        {20261217160000,
         "fe7cf050cc6d9bbfd99589f7fcddc2aee2794048e461609f6539c1a5c141bdef900b59157d959a8976775d04a5b82061"},
        {20261217190000,
         "df149dab51f03e61cc2bc454d8ca6bdcd7db36eb6fc0a278767f6d1536f46f2d0c5a45b6c17d96de3ed8cc08f130d3a6"},
        {20261217192000,
         "3ffb3c57d31a08376fa28277e805ce015a7919282a2b4d1e0e814e4e68620adf033e94e4f0e40f89047857bf00631542"},
        {20261217193000,
         "4131c07a1a2902342b6ec9af32052761a904cc3520caa899b5b3e0943708b167dbe5569769fda29b3b73288914b5d6c9"},
        {20261217194000,
         "155d10c600228c84d2b438b9ffd77bd6ddc80503c1dbb35427c843fcbc865cfd297ec6b2f01d511951b50015a7a375ad"},
        {20261217230000,
         "226f88d9aca14a7cfea764770160b7b4d845ac2b00657a6ec3ac1dd431124b032ad176888e9a56efd43e89f182adc245"},
        {20261217231000,
         "8d7c282ca0b34f0d8ec2e5ffe38e3642521175fb3723ecdf9bab8e98ff664a4a3b48cfe451a320893ea1d77e4bfe5021"},
        {20261218010000,
         "903b60febc285eb381444052b205add1aabb9fb5c0d57ab83f76bca620863424164c253c21323df80d987dc4388ebd06"},
        {20261218030000,
         "31763219dba1518fd038ba4ecd5c6e4708fc39de7d374c4a70ec9909eb62bdae4d28faa8d1f6a07f57ff0b6d7fb9977b"},
        {20261218040000,
         "14dd7e0c5182154bd2c0716140d1a87e53d2bc2cb5a52f3f9053e74c9e371884c34207eebdd9da928a33e962ac80535e"},
        {20261218060000,
         "8993b27219d1a8209e764a955af8a41f70d5a367374626a00c25a44732bb37d32c0a2c5e5a289d3f30ac48dbbed79bb1"},
    };
    auto steps = embedded_migrations();
    // Fatal, because the loop below uses one index for both lists and would read past the end of
    // the shorter one.
    ASSERT_EQ(steps.size(), std::size(golden));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Names the version in a failure message, since the expectations below are the same for
        // every step.
        SCOPED_TRACE(steps[i].version);
        EXPECT_EQ(steps[i].version, golden[i].first);
        EXPECT_EQ(hex(steps[i].checksum), golden[i].second);
        // The stored digest is also computed again from the step's text. The golden value alone
        // would not show whether the run-time function, which the hand-made steps in these tests
        // depend on, agrees with it.
        EXPECT_EQ(steps[i].checksum, migration_checksum(steps[i].sql));  // the build's digest is SHA-384
        // Strictly ascending, so this also rules out two steps with the same version. The first
        // step has no predecessor to compare with.
        if (i > 0) {
            EXPECT_LT(steps[i - 1].version, steps[i].version);
        }
    }
    // Collects the steps that run with foreign key enforcement off. The list is pinned as well
    // because the flag is not part of the SQL text, so a flag lost by accident would leave every
    // checksum above unchanged.
    std::vector<std::int64_t> fk_off;
    for (const auto& s : steps)
        if (s.foreign_keys_off) fk_off.push_back(s.version);
    EXPECT_EQ(fk_off, (std::vector<std::int64_t>{20260328023405, 20260328034252, 20260413105911, 20261217150000}));
    // Two descriptions, one near each end of the older steps, are checked as samples. Index 25 is
    // version 20260802164100.
    EXPECT_EQ(steps[0].description, "init tables");
    EXPECT_EQ(steps[25].description, "cart history");
}

// Compares the bookkeeping rows with the embedded list field by field, then reopens the same file
// and expects the second start to change nothing.
TEST(MigrateTest, FirstOpenAppliesEveryStepAndTheNextNothing) {
    test_support::TempDb db({}, test_support::TempDb::Migrations::AppliedHere);
    // Ordering by rowid gives the order in which the rows were inserted. The version column is
    // declared BIGINT, which SQLite does not treat as an alias of the rowid, so this is a
    // different order from ORDER BY version and can reveal steps applied out of turn.
    auto rows = db.pool()->all<std::tuple<std::int64_t, std::string, std::string, std::int64_t, Blob, std::int64_t>>(
        "SELECT version, description, installed_on, success, checksum, execution_time FROM _schema_migrations "
        "ORDER BY rowid");
    auto steps = embedded_migrations();
    ASSERT_EQ(rows.size(), steps.size());
    // Matches the form "2026-03-18 10:07:20", with a blank between date and time and no fraction
    // or zone. regex_match needs the whole string to fit, so trailing text fails too.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& [version, description, installed_on, success, checksum, execution_time] = rows[i];
        EXPECT_EQ(version, steps[i].version);  // applied in ascending order
        EXPECT_EQ(description, steps[i].description);
        EXPECT_TRUE(std::regex_match(installed_on, stamp)) << installed_on;
        EXPECT_EQ(success, 1);
        // The column comes back as a Blob while the step holds its digest in another container,
        // hence the copy before comparing.
        EXPECT_EQ(checksum, Blob(steps[i].checksum.begin(), steps[i].checksum.end()));
        // Zero is allowed, because a short step may finish in less than the clock can show.
        EXPECT_GE(execution_time, 0);
    }
    // Pins the column names, their order and their declared types. SQLite keeps a declared type as
    // it was written, so BIGINT in place of INTEGER would be seen here.
    EXPECT_EQ(db.pool()->one<std::string>(
                  "SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('_schema_migrations')"),
              "version BIGINT, description TEXT, installed_on TIMESTAMP, success BOOLEAN, checksum BLOB, "
              "execution_time BIGINT");

    std::string before = bookkeeping(*db.pool());
    // close() waits until every connection of this pool is gone, so the next open starts on a file
    // that the first pool no longer holds.
    db.pool()->close();
    auto again = init_db(db.url());
    // Equal text means that no row was added, removed or rewritten, times included.
    EXPECT_EQ(bookkeeping(*again), before);
    auto conn = again->acquire();
    // The return value counts the steps applied by this call, not the steps on record, so a
    // database that is up to date gives 0.
    EXPECT_EQ(run_migrations(*conn), 0u);
}

// One way to make the bookkeeping unacceptable: the SQL that does it and the exact message
// expected from the next open.
struct Refusal {
    const char* name;
    const char* tamper;
    const char* message;
};

// A refusal must come before anything is written. Each case opens a database, tampers with it,
// tries to open it again, and then compares the file with its state just after the tampering.
TEST(MigrateTest, RefusedDatabasesAreLeftAsTheyWere) {
    // The zero checksums are 48 bytes long, the length of a real SHA-384 digest, so the refusal
    // rests on the content and not on the length. Version 20270101000000 is higher than every
    // embedded one, as if a newer program had written it.
    const Refusal cases[] = {
        {"changed checksum", "UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 20260402100228",
         "migration 20260402100228 was previously applied but has been modified"},
        {"unknown version",
         "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
         "VALUES (20270101000000, 'from a later program', TRUE, zeroblob(48), 5)",
         "migration 20270101000000 was previously applied but is missing in the resolved migrations"},
        {"partially applied", "UPDATE _schema_migrations SET success = FALSE WHERE version = 20260410034320",
         "migration 20260410034320 is partially applied; fix and remove row from `_schema_migrations` table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, since the damage of one case would otherwise decide the
        // outcome of the next.
        test_support::TempDb db({}, test_support::TempDb::Migrations::AppliedHere);
        db.pool()->exec(c.tamper);
        // Taken after the tampering, so that it describes what the refused open has to leave
        // alone. The names from sqlite_master are added to notice a table or index created on the
        // way, which the bookkeeping rows would not show.
        std::string before =
            bookkeeping(*db.pool()) + db.pool()->one<std::string>("SELECT group_concat(name) FROM sqlite_master");
        db.pool()->close();
        try {
            init_db(db.url());
            // Reached only when init_db returns. ADD_FAILURE does not leave the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.reason(), Failure::Migrate);
            EXPECT_EQ(e.message(), c.message);
        }
        // Pool::connect opens the file without running migrations. Going through init_db again
        // would only be refused a second time.
        auto look = Pool::connect(db.url());
        EXPECT_EQ(bookkeeping(*look) + look->one<std::string>("SELECT group_concat(name) FROM sqlite_master"), before);
        look->close();
    }
}

// Builds a step from its text, with the checksum computed from that same text. Two steps with the
// same version but different SQL therefore have different checksums, which the resuming test below
// relies on. The callers pass literals, which live as long as the program.
Migration step(std::int64_t version, std::string_view sql, bool fk_off = false) {
    return Migration{version, "test step", sql, migration_checksum(sql), fk_off};
}

// Each step is all or nothing, and a failure does not undo the steps before it. The same
// connection is then used again with a corrected list, as a later start would do.
TEST(MigrateTest, FailingStepRollsBackAndTheNextStartResumes) {
    test_support::TempDir dir;
    // Pool::open only opens a connection and runs no migrations, so the test decides which steps
    // this file gets.
    auto pool = Pool::open({dir.path() / "m.db", true});
    auto conn = pool->acquire();
    // Step 1 succeeds and leaves one row in a. Step 2 creates b and adds a second row to a before
    // its last statement fails, so there is both a table and a row to take back. Step 3 must not
    // be reached.
    const Migration broken[] = {
        step(1, "CREATE TABLE a (x INTEGER); INSERT INTO a VALUES (1);"),
        step(2, "CREATE TABLE b (x INTEGER); INSERT INTO a VALUES (2); INSERT INTO nowhere VALUES (1);"),
        step(3, "CREATE TABLE c (x INTEGER);"),
    };
    try {
        run_migrations(*conn, broken);
        FAIL();
    } catch (const DbError& e) {
        // The message names the version of the failing step, 2, around the database's own error
        // text.
        EXPECT_EQ(e.message(),
                  "while executing migration 2: error returned from database: (code: 1) no such table: nowhere");
        EXPECT_EQ(e.diagnostic(),
                  "Db(Migrate(ExecuteMigration(Database(SqliteError { code: 1, message: \"no such table: nowhere\" "
                  "}), 2)))");
    }
    // Exactly as step 1 left it.
    EXPECT_EQ(conn.one<std::string>("SELECT group_concat(name) FROM sqlite_master WHERE type = 'table' "
                                    "AND name NOT LIKE '\\_%' ESCAPE '\\'"),
              "a");
    // One row, from step 1. A count of 2 would mean that step 2's insert into a outlived its
    // failure.
    EXPECT_EQ(conn.one<std::int64_t>("SELECT COUNT(*) FROM a"), 1);
    // The failed step leaves no row at all, not one marked as unsuccessful. With such a row the
    // next start would be refused as partially applied.
    EXPECT_EQ(conn.one<std::string>("SELECT group_concat(version) FROM _schema_migrations"), "1");
    // A transaction left open would keep later statements on this connection from being committed
    // on their own.
    EXPECT_FALSE(conn->in_transaction());

    // Step 1 is taken over as it is, because its checksum is on record and must still match. The
    // text of step 2 may change, since no checksum was stored for it.
    const Migration mended[] = {broken[0], step(2, "CREATE TABLE b (x INTEGER);"), broken[2]};
    // Versions 2 and 3 are applied now; version 1 is skipped, being on record.
    EXPECT_EQ(run_migrations(*conn, mended), 2u);
    EXPECT_EQ(conn.one<std::string>("SELECT group_concat(version) FROM _schema_migrations"), "1,2,3");
}

TEST(MigrateTest, FailingRebuildStepLeavesEnforcementOn) {
    // The connection goes on serving commands after a refused step: it must not keep the
    // switch a rebuild step needed.
    test_support::TempDir dir;
    auto pool = Pool::open({dir.path() / "m.db", true});
    auto conn = pool->acquire();
    const Migration steps[] = {
        step(1, "PRAGMA foreign_keys = OFF; CREATE TABLE a (x INTEGER); INSERT INTO nowhere VALUES (1);", true),
    };
    EXPECT_THROW(run_migrations(*conn, steps), DbError);
    EXPECT_FALSE(conn->in_transaction());
    // The setting belongs to the connection and not to the file, so it has to be read on the
    // connection that ran the step.
    EXPECT_EQ(conn.one<int>("PRAGMA foreign_keys"), 1);
    // The query itself needs the table to exist, so this also shows that the bookkeeping table
    // outlives the failure of the very first step.
    EXPECT_EQ(conn.one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"), 0);
}

// Simulates a shop that stopped updating after the first ten steps, then opens its file with the
// full list.
TEST(MigrateTest, OlderDatabaseIsBroughtUpToDate) {
    test_support::TempDir dir;
    std::string url = database_url(dir.path() / "old.db");
    {
        auto pool = Pool::open({dir.path() / "old.db", true});
        auto conn = pool->acquire();
        // The inner block gives the connection back and destroys the pool at its end, so init_db
        // is the only user of the file afterwards.
        EXPECT_EQ(run_migrations(*conn, embedded_migrations().first(10)), 10u);
        conn.exec("INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Eva', 'MANAGER', 'x')");
    }
    auto pool = init_db(url);
    // The ten rows already on record count too, so the total is that of the whole list and no step
    // is recorded twice.
    EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"),
              static_cast<std::int64_t>(embedded_migrations().size()));
    EXPECT_EQ(pool->one<std::string>("SELECT name FROM users"), "Eva");
}

// SQLite can create a missing database file but not the folder it should lie in, and reports this
// as code 14, its "cannot open" error.
TEST(MigrateTest, OpeningNeedsTheFolder) {
    test_support::TempDir dir;
    try {
        init_db(database_url(dir.path() / "nope" / "pos.db"));
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), "error returned from database: (code: 14) unable to open database file");
    }
    // The failed open must not have created the folder along the way.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nope"));
}

// Rows that refer to the tables the three rebuild steps replace, written just before each.
struct Rebuild {
    // It is also the zero-based index of the rebuild step: with 10, steps 0 to 9 run first and
    // step 10 is the rebuild.
    std::size_t steps_before;  // the rebuild is the next step
    // Written against the schema as it stands after steps_before steps, so its column lists must
    // fit that moment and not the final schema.
    const char* seed;
    // The counts are joined without separators, so the text is only unambiguous while each count
    // has a single digit.
    const char* counts;  // one query giving a text of the counts that must survive
    const char* expected;
};

// Parents come before the rows that refer to them, because enforcement is on while this is
// inserted. The text is run at several points of the migration history, so it must suit each of
// those schemas. The seeds that follow refer to its ids, such as p1, s1, k1 and u1.
const char* kBaseSeed =
    "INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Eva', 'MANAGER', 'x');"
    "INSERT INTO taxes (id, name, rate) VALUES ('t1', 'DPH', 21.0);"
    "INSERT INTO fiscal_periods VALUES ('f1', '26', 'Rok', '2026-01-01', '2026-12-31', 'OPEN');"
    "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
    "  VALUES ('c1', 'C-1', 'OPEN', '2026-01-01T08:00:00Z', 'u1', 'f1', 0);"
    "INSERT INTO products (id, name, price_gross, type, tax_id) VALUES ('p1', 'Káva', 5000, 'GOODS', 't1');"
    "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, closure_id) "
    "  VALUES ('s1', 'S-1', '2026-01-01T09:00:00Z', 5000, 'SALE', 'u1', 'c1');"
    "INSERT INTO carts (id, status, created_at, updated_at) VALUES ('k1', 'PARKED', 'x', 'x');";

// Each case fills the tables around a rebuild, runs all remaining steps and then checks the rows,
// the links and the connection's setting.
TEST(MigrateTest, RebuildStepsKeepEveryRowAndLink) {
    // The first case has one row in each of five tables, hence "11111". The second has three
    // payments, then one row in each of five linked tables, then the parent of pay2, which gives
    // "311111pay1". That last part shows that a payment's link to another payment also survives
    // the replacing of its table.
    const Rebuild cases[] = {
        {10,
         "INSERT INTO sale_items VALUES ('i1', 's1', 'PRODUCT', 'p1', 'Káva', 1, 5000, 21.0);"
         "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) VALUES ('ci1', 'k1', 'PRODUCT', 'p1', "
         "2);"
         "INSERT INTO payments VALUES ('pay1', 'CASH', 5000, 'x');"
         "INSERT INTO sale_payments VALUES ('s1', 'pay1', 5000);",
         "SELECT (SELECT COUNT(*) FROM sale_items) || (SELECT COUNT(*) FROM cart_items) || "
         "(SELECT COUNT(*) FROM payments) || (SELECT COUNT(*) FROM sale_payments) || (SELECT COUNT(*) FROM products)",
         "11111"},
        {20,
         "INSERT INTO sale_items VALUES ('i1', 's1', 'VOUCHER', 'p1', 'Poukaz', 1, 5000, 0);"
         "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, status, "
         "  created_at) VALUES ('v1', 'ABCD2345', 'p1', 'i1', 5000, 5000, 'ACTIVE', 'x');"
         "INSERT INTO voucher_events (id, voucher_id, event_type, user_id, timestamp) "
         "  VALUES ('e1', 'v1', 'EXTENDED', 'u1', 'x');"
         "INSERT INTO payments (id, method, amount, timestamp) VALUES ('pay1', 'QR', 5000, 'x');"
         "INSERT INTO payments (id, method, amount, timestamp, parent_payment_id) VALUES ('pay2', 'QR', -5000, 'x', "
         "  'pay1');"
         "INSERT INTO payments (id, method, amount, timestamp, voucher_id) VALUES ('pay3', 'VOUCHER', 100, 'x', 'v1');"
         "INSERT INTO sale_payments VALUES ('s1', 'pay1', 5000);"
         "INSERT INTO cart_payments VALUES ('k1', 'pay3');"
         "INSERT INTO bank_transactions (id, date, amount, currency, created_at) VALUES ('b1', '2026-01-02', 5000, "
         "  'CZK', 'x');"
         "INSERT INTO bank_transaction_matches VALUES ('m1', 'b1', 'pay1', 5000, 'x');"
         "INSERT INTO customers (id, given_name) VALUES ('cu1', 'Jan');"
         "INSERT INTO customer_notes (id, customer_id, author_id, content, created_at, updated_at) "
         "  VALUES ('n1', 'cu1', 'u1', 'VIP', 'x', 'x');",
         "SELECT (SELECT COUNT(*) FROM payments) || (SELECT COUNT(*) FROM sale_payments) || "
         "(SELECT COUNT(*) FROM cart_payments) || (SELECT COUNT(*) FROM bank_transaction_matches) || "
         "(SELECT COUNT(*) FROM voucher_events) || (SELECT COUNT(*) FROM customer_notes) || "
         "(SELECT parent_payment_id FROM payments WHERE id = 'pay2')",
         "311111pay1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps_before);
        test_support::TempDir dir;
        auto pool = Pool::open({dir.path() / "r.db", true});
        auto conn = pool->acquire();
        run_migrations(*conn, embedded_migrations().first(c.steps_before));
        conn->execute_batch(kBaseSeed);
        conn->execute_batch(c.seed);
        // Also proves that the seed rows were written before the rebuild: had it already run,
        // fewer steps would be left to apply.
        EXPECT_EQ(run_migrations(*conn), embedded_migrations().size() - c.steps_before);
        EXPECT_EQ(conn.one<std::string>(c.counts), c.expected);
        EXPECT_EQ(conn.query("PRAGMA foreign_key_check").size(), 0u);
        // The rebuild ran with enforcement off on this very connection, so it must have been
        // switched on again.
        EXPECT_EQ(conn.one<int>("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(conn.one<std::string>("PRAGMA integrity_check"), "ok");
        // The links still work as links: deleting the payment takes its allocation with it.
        conn.exec("DELETE FROM bank_transaction_matches");
        conn.exec("DELETE FROM payments WHERE id = 'pay1'");
        // The seeded allocation belonged to pay1, so none may remain. If the rebuilt table's links
        // pointed at a table that is gone, the delete would fail or leave the row behind.
        EXPECT_EQ(conn.one<std::int64_t>("SELECT COUNT(*) FROM sale_payments"), 0);
    }
}

// Movements stored before their account was a column of the key: those of no account keep
// their ids and links; one stored beside another account's movement of its number, under the
// number followed by "@" and its account, gets its number back; an id that merely ends that
// way is left as it is. The links then follow their movements' keys.
TEST(MigrateTest, BankMovementsGetTheirAccountIntoTheKey) {
    test_support::TempDir dir;
    auto pool = Pool::open({dir.path() / "r.db", true});
    auto conn = pool->acquire();
    const auto steps = embedded_migrations();
    // Looked up by description, so that steps added before it later do not shift the test onto the
    // wrong one.
    const auto keyed = std::find_if(steps.begin(), steps.end(),
                                    [](const Migration& m) { return m.description == "bank movement keys"; });
    // Fatal, because with no such step the distance below would be the whole list, and the
    // old-format rows would be seeded into the final schema.
    ASSERT_NE(keyed, steps.end());
    const auto before = static_cast<std::size_t>(keyed - steps.begin());
    run_migrations(*conn, steps.first(before));
    conn->execute_batch(kBaseSeed);
    // Each movement stands for one case. 2001@19000111 lies beside 2001 of another account and
    // should become 2001. 7@5 carries account 5, but there is no movement 7 beside it, so the id
    // stays. 8@5 has no account at all, so its ending means nothing. b1 and b2 are plain movements
    // without an account, b1 with a link.
    conn->execute_batch(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES "
        "('pay1', 'QR', 40000, 'x', 'MATCHED', '55'), ('pay2', 'QR', 99900, 'x', 'MATCHED', '77');"
        "INSERT INTO bank_transactions (id, date, amount, currency, vs, created_at, matching_status, account) VALUES "
        "('b1', '2026-01-02', 40000, 'CZK', '55', 'x', 'MATCHED', NULL), "
        "('b2', '2026-01-02', 100, 'CZK', NULL, 'x', 'IGNORED', NULL), "
        "('2001', '2026-01-02', 100, 'CZK', NULL, 'x', 'UNMATCHED', '2900123456'), "
        "('2001@19000111', '2026-01-03', 99900, 'CZK', '77', 'x', 'MATCHED', '19000111'), "
        "('7@5', '2026-01-03', 300, 'CZK', NULL, 'x', 'UNMATCHED', '5'), "
        "('8@5', '2026-01-03', 300, 'CZK', NULL, 'x', 'UNMATCHED', NULL);"
        "INSERT INTO bank_transaction_matches VALUES ('m1', 'b1', 'pay1', 40000, 'x'), "
        "('m2', '2001@19000111', 'pay2', 99900, 'x');");
    EXPECT_EQ(run_migrations(*conn), steps.size() - before);
    using Row = std::tuple<std::string, std::string, std::int64_t, std::string>;
    // A missing account is now an empty string instead of NULL. SQL treats NULLs in a unique key
    // as different from each other, so with NULL two movements of the same number could both be
    // stored. Both 2001 rows now share an id and differ by account.
    EXPECT_EQ(conn.all<Row>("SELECT id, account, amount, matching_status FROM bank_transactions ORDER BY id, account"),
              (std::vector<Row>{{"2001", "19000111", 99900, "MATCHED"},
                                {"2001", "2900123456", 100, "UNMATCHED"},
                                {"7@5", "5", 300, "UNMATCHED"},
                                {"8@5", "", 300, "UNMATCHED"},
                                {"b1", "", 40000, "MATCHED"},
                                {"b2", "", 100, "IGNORED"}}));
    using Link = std::tuple<std::string, std::string, std::string>;
    // Runs the query anew at each call, so the same check serves before and after the changes
    // below. Sorting by the link's own id keeps the order stable while the movement keys change.
    const auto links = [&] {
        return conn.all<Link>(
            "SELECT bank_transaction_id, bank_transaction_account, payment_id FROM bank_transaction_matches "
            "ORDER BY id");
    };
    // m2 was stored with 2001@19000111 and now holds both halves of the new key, so it points at
    // the movement of 19000111 and not at the other 2001.
    EXPECT_EQ(links(), (std::vector<Link>{{"b1", "", "pay1"}, {"2001", "19000111", "pay2"}}));
    EXPECT_EQ(conn.query("PRAGMA foreign_key_check").size(), 0u);
    EXPECT_EQ(conn.one<int>("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(conn.one<std::string>("PRAGMA integrity_check"), "ok");

    // A movement's account filled in later takes its links with it; a movement deleted, too.
    conn.exec("UPDATE bank_transactions SET account = '2900123456' WHERE id = 'b1'");
    EXPECT_EQ(links(), (std::vector<Link>{{"b1", "2900123456", "pay1"}, {"2001", "19000111", "pay2"}}));
    // Both columns are needed in the condition, as the movement 2001 of account 2900123456 shares
    // the id.
    conn.exec("DELETE FROM bank_transactions WHERE id = '2001' AND account = '19000111'");
    EXPECT_EQ(links(), (std::vector<Link>{{"b1", "2900123456", "pay1"}}));
    // The key holds: one movement a number and an account.
    EXPECT_THROW(conn.exec("INSERT INTO bank_transactions (id, date, amount, currency, created_at) "
                           "VALUES ('b2', '2026-01-02', 1, 'CZK', 'x')"),
                 DbError);
}

// Money received never pays a refund: the upgrade undoes every link of an incoming credit to a
// QR refund (a receipt's payout, one of a refund cart or refund sale), putting the refund back to
// PENDING and the credit to UNMATCHED (an ignored one keeps its mark), and keeps what it undid for
// the start-up's audit entries. A sale's link and an outgoing payout's stay.
TEST(MigrateTest, LinksOfCreditsToRefundsAreUndone) {
    test_support::TempDir dir;
    auto pool = Pool::open({dir.path() / "r.db", true});
    auto conn = pool->acquire();
    const auto steps = embedded_migrations();
    const auto undo = std::find_if(steps.begin(), steps.end(),
                                   [](const Migration& m) { return m.description == "refund matches undone"; });
    ASSERT_NE(undo, steps.end());
    const auto before = static_cast<std::size_t>(undo - steps.begin());
    run_migrations(*conn, steps.first(before));
    // The fixture supplies the payments that the following rows name by id, so it has to run
    // before them.
    conn->execute_batch(bank::test_fixture::kQrSaleAndRefunds);
    // Four links, two to undo and two to keep. b-refund and b-free are incoming amounts, 3000 and
    // 1000, linked to refunds. b-sale is an incoming 50000 for a sale, and b-out is an outgoing
    // -1500. The statuses differ on purpose, to show which are reset and which are carried over.
    conn->execute_batch(
        "UPDATE payments SET qr_status = 'MATCHED' WHERE id IN ('sale-qr', 'refund-qr', 'payout-qr');"
        "UPDATE payments SET qr_status = 'PARTIALLY_MATCHED' WHERE id = 'free-qr';"
        "INSERT INTO bank_transactions (id, account, date, amount, currency, vs, created_at, matching_status) VALUES "
        "('b-sale', '', '2025-03-11', 50000, 'CZK', '111', 'x', 'MATCHED'), "
        "('b-refund', '2900123456', '2025-03-11', 3000, 'CZK', '222', 'x', 'MATCHED'), "
        "('b-free', '', '2025-03-11', 1000, 'CZK', '333', 'x', 'IGNORED'), "
        "('b-out', '', '2025-03-11', -1500, 'CZK', '444', 'x', 'MATCHED');"
        "INSERT INTO bank_transaction_matches (id, bank_transaction_id, bank_transaction_account, payment_id, amount, "
        "created_at) VALUES ('m-sale', 'b-sale', '', 'sale-qr', 50000, 'x'), "
        "('m-refund', 'b-refund', '2900123456', 'refund-qr', 3000, 'x'), ('m-free', 'b-free', '', 'free-qr', 1000, "
        "'x'), ('m-out', 'b-out', '', 'payout-qr', -1500, 'x');");
    EXPECT_EQ(run_migrations(*conn), steps.size() - before);
    using Pair = std::tuple<std::string, std::string>;
    EXPECT_EQ(conn.all<Pair>("SELECT id, payment_id FROM bank_transaction_matches ORDER BY id"),
              (std::vector<Pair>{{"m-out", "payout-qr"}, {"m-sale", "sale-qr"}}));
    // free-qr was PARTIALLY_MATCHED and refund-qr was MATCHED, yet both end as PENDING. payout-qr
    // keeps its status because its movement is outgoing.
    EXPECT_EQ(conn.all<Pair>("SELECT id, qr_status FROM payments ORDER BY id"),
              (std::vector<Pair>{
                  {"free-qr", "PENDING"}, {"payout-qr", "MATCHED"}, {"refund-qr", "PENDING"}, {"sale-qr", "MATCHED"}}));
    EXPECT_EQ(conn.all<Pair>("SELECT id, matching_status FROM bank_transactions ORDER BY id"),
              (std::vector<Pair>{
                  {"b-free", "IGNORED"}, {"b-out", "MATCHED"}, {"b-refund", "UNMATCHED"}, {"b-sale", "MATCHED"}}));
    using Undone = std::tuple<std::string, std::string, std::string, std::string, std::int64_t, std::string>;
    // payment_status holds the status from before the undoing, which payments no longer shows:
    // PARTIALLY_MATCHED for free-qr and MATCHED for refund-qr. The account is stored beside the
    // movement's id because both form its key.
    EXPECT_EQ(conn.all<Undone>("SELECT match_id, payment_id, bank_transaction_id, bank_transaction_account, amount, "
                               "payment_status FROM bank_refund_matches_undone ORDER BY match_id"),
              (std::vector<Undone>{{"m-free", "free-qr", "b-free", "", 1000, "PARTIALLY_MATCHED"},
                                   {"m-refund", "refund-qr", "b-refund", "2900123456", 3000, "MATCHED"}}));
    EXPECT_EQ(conn.query("PRAGMA foreign_key_check").size(), 0u);
}

// The counterpart of the second rebuild case: the same step runs without its flag, and the test
// passes only if the allocation is lost. Should it fail one day, the reason for the flag has
// changed and should be looked at again.
TEST(MigrateTest, RebuildWithEnforcementOnWouldLoseRows) {
    // Why the runner switches enforcement off: dropping the old payments table with it on
    // deletes its rows first, cascading to the allocations (or failing on RESTRICT links).
    test_support::TempDir dir;
    auto pool = Pool::open({dir.path() / "r.db", true});
    auto conn = pool->acquire();
    auto steps = embedded_migrations();
    run_migrations(*conn, steps.first(20));
    conn->execute_batch(kBaseSeed);
    // Only a cascading link is seeded. A row that restricts deletion would make the step fail
    // instead, and the silent loss would not be seen.
    conn->execute_batch(
        "INSERT INTO payments (id, method, amount, timestamp) VALUES ('pay1', 'CASH', 5000, 'x');"
        "INSERT INTO sale_payments VALUES ('s1', 'pay1', 5000);");
    // A copy, so the embedded list that other tests read keeps its flag.
    Migration careless = steps[20];
    // The checksum is computed from the SQL text alone, so clearing the flag leaves it valid.
    careless.foreign_keys_off = false;
    // The 20 steps already applied have to be in the list too, since a version on record but
    // absent from the list is refused before anything runs.
    std::vector<Migration> list(steps.begin(), steps.begin() + 20);
    list.push_back(careless);
    try {
        run_migrations(*conn, list);
    } catch (const DbError& e) {
        // The step is expected to succeed, which is what makes the loss dangerous: no error tells
        // of it.
        ADD_FAILURE() << e.message();
    }
    EXPECT_EQ(conn.one<std::int64_t>("SELECT COUNT(*) FROM sale_payments"), 0) << "expected the cascade";
}

}  // namespace
}  // namespace pos::db
