// Restore of pos.db from a chosen copy. The shop must never be left without a working
// database, nor lose a write it was told had been kept, so the order is: copy the chosen file
// beside pos.db, check and migrate the copy, close the main pool (no write can commit after
// that), write the safety copy of the closed file, and only then move the checked copy into
// place in one rename. The old pos.db keeps its name until that rename and a second name
// until the new one has opened; any failure after the close brings the old file back into
// service. The folder is synced after every step, so a power cut leaves one of the two.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <tuple>
#include <vector>

#include "audit/audit.hpp"
#include "audit/card_money.hpp"
#include "audit/numbers.hpp"
#include "audit/trail.hpp"
#include "audit/upgrade_entries.hpp"
#include "backup/backup.hpp"
#include "backup/card_money.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "db/chosen_file.hpp"
#include "db/db.hpp"
#include "db/side_files.hpp"
#include "models/time.hpp"
#include "state/app_state.hpp"

namespace pos::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "talmeno_pos_lib::backup::db";
constexpr std::string_view kMissing = "Soubor zálohy neexistuje.";
constexpr std::string_view kBadPath = "Neplatná cesta k souboru zálohy.";
constexpr std::string_view kBadUrl = "Neplatný databázový řetězec: ";
constexpr std::string_view kOpenError = "Chyba při otevírání záložního souboru: ";
constexpr std::string_view kCheckError = "Kontrola integrity selhala: ";
constexpr std::string_view kDamaged = "Databáze v záloze je poškozená: ";
constexpr std::string_view kSchemaError = "Kontrola schématu zálohy selhala: ";
constexpr std::string_view kNoTables = "Soubor zálohy neobsahuje schématické tabulky pokladního systému.";
constexpr std::string_view kReplaceError = "Chyba při přepisování databázového souboru: ";
constexpr std::string_view kReopenError = "Chyba při otvírání nové databáze: ";
constexpr std::string_view kSafetyError = "Bezpečnostní kopii databáze se nepodařilo vytvořit: ";
constexpr std::string_view kCountersError = "Číselné řady dokladů se nepodařilo převzít do obnovené databáze: ";

using Counter = std::tuple<std::string, std::int64_t>;
using Counters = std::vector<Counter>;
constexpr std::string_view kIssuedCountersSql = "SELECT name, value FROM sequences";
std::mutex g_restore_mutex;

[[noreturn]] void fail(std::string_view prefix, std::string_view reason = {}) {
    throw AppError::internal(std::string(prefix) + std::string(reason));
}

// A write refused for want of space says so in the shop's words, as the database's own do.
std::string errno_text(int err) {
    if (db::out_of_space(err)) return std::string(db::kDiskFullText);
    return std::error_code(err, std::generic_category()).message();
}

fs::path sibling(const fs::path& file, const std::string& suffix) {
    fs::path out = file;
    out += suffix;
    return out;
}

void remove_with_side_files(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    db::remove_side_files(file);
}

// A stop at a named step of the restore, for tests of what a start after a crash finds.
void reached(std::string_view step) {
#ifdef POS_TEST_SEAMS
    if (const char* stop = std::getenv("POS_TEST_RESTORE_STOP_AFTER"); stop != nullptr && step == stop)
        ::raise(SIGKILL);
#else
    (void)step;
#endif
}

// Copies the chosen file to a new file `to`, flushed to disk, readable and writable by the
// owner alone whatever the source's mode: it becomes pos.db, which holds the PIN hashes, and a
// backup kept read-only must still become a database that sales can be written to. Returns
// the OS error text on failure.
std::optional<std::string> copy_file_to(const db::ChosenFile& from, const fs::path& to) {
    const int in = from.fd();
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) return errno_text(errno);
    if (::fchmod(out, S_IRUSR | S_IWUSR) != 0) {
        int err = errno;
        ::close(out);
        return errno_text(err);
    }
#ifdef POS_TEST_SEAMS
    // A disk that is full: every write of the copy meets the system's own ENOSPC.
    if (std::getenv("POS_TEST_RESTORE_COPY_ONTO_FULL_DISK") != nullptr)
        if (const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC); full >= 0) {
            ::dup2(full, out);
            ::close(full);
        }
#endif
    char buf[1 << 16];
    std::optional<std::string> error;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno_text(errno);
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = errno_text(w < 0 ? errno : EIO);
                break;
            }
            done += w;
        }
        if (error) break;
    }
    if (!error && ::fsync(out) != 0) error = errno_text(errno);
    if (::close(out) != 0 && !error) error = errno_text(errno);
    return error;
}

// Runs `f`, turning a database failure into `prefix` + its text.
template <class F>
auto checked(std::string_view prefix, F&& f) {
    try {
        return f();
    } catch (const AppError& e) {
        fail(prefix, e.message());
    }
}

// Whether the trail's first entry is later than the copy's last document: what was issued in
// between is known to neither.
bool began_after(const std::string& trail_from, const std::string& backup_until) {
    auto from = parse_stored_time(trail_from);
    auto until = parse_stored_time(backup_until);
    return from && until && *from > *until;
}

// A record of the copy and how the trail names it: the action of its entry and the key of its
// details that holds the record's id.
struct TrailedRecord {
    std::string action;
    std::string key;
    std::string id;
    std::optional<std::string> number;  // its document number, which the entry holds too
};

// The copy's newest records the trail that made them holds an entry of: its newest sale or
// refund, shift and cash movement; a copy without documents, its newest user.
std::vector<TrailedRecord> newest_records(db::Pool& copy) {
    std::vector<TrailedRecord> out;
    using Row = std::tuple<std::string, std::string, std::string>;
    if (auto sale = copy.optional<Row>(
            "SELECT id, sequence_number, transaction_type FROM sales ORDER BY timestamp DESC, id DESC LIMIT 1"))
        out.push_back({std::get<2>(*sale) == "REFUND" ? "SALE_REFUND" : "SALE_CHECKOUT", "saleId", std::get<0>(*sale),
                       std::get<1>(*sale)});
    using Numbered = std::tuple<std::string, std::string>;
    if (auto shift = copy.optional<Numbered>(
            "SELECT id, sequence_number FROM closures ORDER BY opened_at DESC, id DESC LIMIT 1"))
        out.push_back({"CLOSURE_OPENED", "closureId", std::get<0>(*shift), std::get<1>(*shift)});
    if (auto movement = copy.optional<Numbered>(
            "SELECT id, sequence_number FROM cash_movements ORDER BY timestamp DESC, id DESC LIMIT 1"))
        out.push_back({"CASH_MOVEMENT_ADDED", "movementId", std::get<0>(*movement), std::get<1>(*movement)});
    if (out.empty())
        if (auto user = copy.optional<std::string>("SELECT MAX(id) FROM users"))
            out.push_back({"USER_CREATED", "userId", *user, std::nullopt});
    return out;
}

// Whether the current trail is the one that made the chosen copy: it holds the entries of the
// copy's newest records. Ids, not times: a new station's clock may run behind the lost one's,
// and a trail a new installation began holds none of another's records, whatever it numbered.
// Read from the newest entry back, where a recent copy's records stand.
bool trail_made_newest_records(const AppState& state, const fs::path& staged) {
    db::PoolHandle copy = db::Pool::open(db::ConnectOptions{staged, false});
    std::vector<TrailedRecord> records;
    try {
        records = newest_records(*copy);
    } catch (...) {
        copy->close();
        throw;
    }
    copy->close();
    if (records.empty()) return true;
    db::PoolHandle trail = state.audit_connection();
    if (!trail) throw AppError::internal("no audit database");
    for (const TrailedRecord& r : records) {
        // Not inside EXISTS, which reads the table from its start: along the sequence index from
        // the newest entry a recent copy's record is found at once (0.00 s on a trail of 1,000,000
        // entries; one that is not there at all, 0.6 s).
        const auto held = trail->optional<std::int64_t>(
            "SELECT 1 FROM audit_logs WHERE action = :action AND instr(details_json, :id) > 0 "
            "AND json_valid(details_json) AND json_extract(details_json, '$.' || :key) = :id "
            "AND (:number IS NULL OR json_extract(details_json, '$.sequenceNumber') = :number) "
            "ORDER BY sequence_number DESC LIMIT 1",
            db::arg(":action", r.action), db::arg(":id", r.id), db::arg(":key", r.key), db::arg(":number", r.number));
        if (!held) return false;
    }
    return true;
}

// A trail whose read failed as damaged is kept aside and begun anew now, as a write would; the
// restore goes on over the numbers it could not check either way.
void renew_if_damaged(const AppState& state, const AppError& error) {
    if (!audit::trail_damaged(error)) return;
    try {
        state.renew_damaged_trail(state.audit_connection());
    } catch (const AppError& e) {
        logging::error(kLogTarget, "[backup] Poškozený auditní log se nepodařilo odložit: " + e.message());
    }
}

}  // namespace

void validate_backup_file(const fs::path& path) {
    const std::string url = db::database_url(path);
    checked(kBadUrl, [&] { return db::parse_database_url(url); });
    db::PoolHandle pool = checked(kOpenError, [&] { return db::Pool::connect(url); });
    auto integrity = checked(kCheckError, [&] { return pool->optional<std::string>("PRAGMA quick_check;"); });
    if (!integrity) fail(kCheckError, "the check returned no rows");
    if (*integrity != "ok") {
        pool->close();
        fail(kDamaged, *integrity);
    }
    auto tables = checked(kSchemaError, [&] {
        return pool->one<std::int64_t>(
            "SELECT COUNT(*) FROM \"sqlite_master\" WHERE \"type\" = 'table' AND \"name\" IN "
            "('carts', 'sales', 'users', 'settings')");
    });
    pool->close();
    if (tables < 4) fail(kNoTables);
}

void restore_database(AppState& state, const std::string& chosen, const std::function<void()>& while_closed) {
    // Two restores at once would each replace pos.db under the other's new pool.
    std::lock_guard one_at_a_time(g_restore_mutex);
    // A NUL would make the file system read another file than the one the audit entry names.
    if (chosen.find('\0') != std::string::npos) fail(kBadPath);
    const fs::path source(chosen);
    std::error_code ec;
    auto st = fs::status(source, ec);
    if (ec || st.type() == fs::file_type::not_found) fail(kMissing);
    if (!audit::is_valid_utf8(chosen)) fail(kBadPath);

    const fs::path db_file = main_db_path();
    const fs::path backups = backups_dir();

    // The chosen file's copy beside pos.db, so that the move into place is a rename on one
    // file system and the chosen file itself is never touched.
    // Opened without blocking and refused unless it is a regular file of its own: a named
    // pipe would hold this call, and every restore after it, for good.
    const db::ChosenFile chosen_file = db::open_chosen_file(chosen, kOpenError);
    const fs::path staged = sibling(db_file, ".restore-" + random_tag() + ".tmp");
    if (auto error = copy_file_to(chosen_file, staged)) {
        remove_with_side_files(staged);
        fail(kOpenError, *error);
    }
    reached("staged");

    // Checked and brought up to date while the running database still serves.
    try {
        validate_backup_file(staged);
        db::PoolHandle migrated = checked(kReopenError, [&] { return db::init_db(db::database_url(staged)); });
        migrated->close();
    } catch (...) {
        remove_with_side_files(staged);
        throw;
    }
    sync_folder_of(staged);
    reached("checked");

    if (auto error = db::make_private_folder(backups)) {
        remove_with_side_files(staged);
        db::to_internal_error(error);
    }

    // The numbers the trail recorded: after pos.db itself was lost, the database this restore
    // replaces is a fresh one and knows none of the numbers printed since the chosen copy.
    // Read while everything still serves; a number issued from here on is in the replaced
    // database's counters, read after the close. A trail that cannot be read takes nothing
    // away: the two databases' counters still hold, and the manager is told what could not be
    // checked.
    Counters recorded;
    std::string recorded_card_money = "[]";
    std::optional<std::string> trail_error;
    std::optional<std::string> trail_from;
    try {
        db::PoolHandle audit_pool = state.audit_connection();
        if (!audit_pool) throw AppError::internal("no audit database");
        for (auto& [series, value] : audit::recorded_number_highs(*audit_pool)) recorded.emplace_back(series, value);
        recorded_card_money = audit::recorded_card_money(*audit_pool);
        trail_from =
            audit_pool->optional<std::string>("SELECT timestamp FROM audit_logs ORDER BY sequence_number LIMIT 1");
    } catch (const AppError& e) {
        recorded.clear();
        recorded_card_money = "[]";
        trail_error = e.message();
        renew_if_damaged(state, e);
        logging::warn(kLogTarget,
                      "[backup] Auditní log nelze přečíst, čísla dokladů se ověřit nepodařilo: " + e.message());
    }
    std::optional<std::string> backup_until;
    try {
        backup_until = last_document_time(staged);
    } catch (...) {
        remove_with_side_files(staged);
        throw;
    }
    std::optional<std::string> notice;
    if (trail_error) {
        notice = "TRAIL_UNREADABLE";
    } else {
        try {
            if (!trail_made_newest_records(state, staged)) notice = "TRAIL_SHORT";
        } catch (const AppError& e) {
            logging::warn(kLogTarget,
                          "[backup] Auditní log nelze přečíst, čísla dokladů se ověřit nepodařilo: " + e.message());
            trail_error = e.message();
            notice = "TRAIL_UNREADABLE";
            renew_if_damaged(state, e);
        } catch (...) {
            remove_with_side_files(staged);
            throw;
        }
    }

    // Out of service before the safety copy: a write the page saw succeed has committed by
    // the time the close returns, so the copy below holds it.
    if (db::PoolHandle live = state.db_pool()) live->close();
    reached("closed");

    const std::string url = db::database_url(db_file);
    auto reopen_old = [&] {
        try {
            state.set_pool(db::init_db(url));
        } catch (const AppError& e) {
            logging::error(kLogTarget, "[backup] Původní databázi se nepodařilo znovu otevřít: " + e.message());
        }
    };

    // The safety copy of the database as the last acknowledged write left it; without it
    // nothing is replaced.
    const fs::path safety = backups / ("pre_restore_safety_" + stamp_now() + ".db");
    Counters issued;
    std::string unrecorded;
    try {
        db::PoolHandle direct = db::Pool::open(db::ConnectOptions{db_file, false});
        try {
            copy_into_backups(direct, safety);
            issued = checked(kCountersError, [&] { return direct->all<Counter>(kIssuedCountersSql); });
            unrecorded = checked(kUnrecordedCarryError, [&] { return unrecorded_card_money(*direct->acquire()); });
        } catch (...) {
            direct->close();
            throw;
        }
        direct->close();
    } catch (const AppError& e) {
        remove_with_side_files(staged);
        reopen_old();
        if (e.message().starts_with(kCountersError) || e.message().starts_with(kUnrecordedCarryError)) throw;
        fail(kSafetyError, e.message());
    }

    // Numbers printed after the chosen copy was made must not be handed out again: every series
    // goes on from the highest of the replaced database's counter, the chosen copy's and the
    // trail's record.
    issued.insert(issued.end(), recorded.begin(), recorded.end());
    try {
        db::PoolHandle target = db::Pool::open(db::ConnectOptions{staged, false});
        try {
            target->transaction([&](db::Transaction& tx) {
                carry_unrecorded_card_money(tx.connection(), unrecorded);
                carry_trail_card_money(tx.connection(), recorded_card_money);
                for (const auto& [name, value] : issued) audit::carry_number_high(tx.connection(), name, value);
                if (notice)
                    audit::set_numbering_notice(tx.connection(), *notice, backup_until,
                                                trail_from && backup_until && began_after(*trail_from, *backup_until)
                                                    ? trail_from
                                                    : std::nullopt);
            });
        } catch (...) {
            target->close();
            throw;
        }
        target->close();
    } catch (const AppError& e) {
        remove_with_side_files(staged);
        reopen_old();
        fail(kCountersError, e.message());
    }
    sync_folder_of(staged);
    reached("safety");
    if (while_closed) while_closed();

    // pos.db keeps its name until the checked copy takes it over in one rename; the old
    // file stays reachable under a second name so a failed opening can bring it back. A
    // start after a crash at any point finds either the old or the new database there.
    // Journals beside pos.db belong to the old file; after the clean close none is hot, and
    // none may meet the new file.
    db::remove_side_files(db_file);
    sync_folder_of(db_file);
    reached("cleared");

    const fs::path aside = sibling(db_file, ".restore-old-" + random_tag());
    if (::link(db_file.c_str(), aside.c_str()) != 0) {
        int err = errno;
        remove_with_side_files(staged);
        reopen_old();
        fail(kReplaceError, errno_text(err));
    }
    sync_folder_of(db_file);
    reached("linked");

    if (::rename(staged.c_str(), db_file.c_str()) != 0) {
        int err = errno;
        ::unlink(aside.c_str());
        remove_with_side_files(staged);
        sync_folder_of(db_file);
        reopen_old();
        fail(kReplaceError, errno_text(err));
    }
    sync_folder_of(db_file);
    reached("replaced");

    db::PoolHandle restored;
    try {
        restored = db::init_db(url);
    } catch (const AppError& e) {
        db::remove_side_files(db_file);
        ::rename(aside.c_str(), db_file.c_str());
        sync_folder_of(db_file);
        reopen_old();
        fail(kReopenError, e.message());
    }
    state.set_pool(restored);
    // A copy made before the upgrade had its links of credits to QR refunds undone by the
    // opening: the trail gets their entries now, as a start-up would write them.
    try {
        if (const db::PoolHandle trail = state.audit_connection())
            audit::record_undone_refund_matches(*restored, trail);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "[backup] Zrušená párování vratek se nepodařilo zapsat do auditu: " + e.message());
    }
    reached("reopened");
    ::unlink(aside.c_str());
    sync_folder_of(db_file);
    logging::info(kLogTarget, "[backup] Obnova databáze úspěšně dokončena ze souboru: " + chosen);
    if (trail_error)
        audit::log_audit(state, "DATABASE_RESTORE_NUMBERS_UNCHECKED", audit::Severity::Critical,
                         {{"backupPath", chosen}, {"reason", *trail_error}});
}

}  // namespace pos::backup
