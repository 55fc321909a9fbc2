// The start-up sequence, run once on the main thread after the main window exists. Each step
// waits for the one before; every step up to opening the audit database is fatal (its Czech
// message in the log, in a box on the screen and on standard error, then an abort), and no
// crash entry can be written for those, since the crash handler is installed only once the
// audit database is open.
#include "app/setup.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "app/crash.hpp"
#include "app/startup.hpp"
#include "app/trail_story.hpp"
#include "audit/card_money.hpp"
#include "audit/numbers.hpp"
#include "audit/trail.hpp"
#include "audit/upgrade_entries.hpp"
#include "backup/backup.hpp"
#include "backup/card_money.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "crypto/secret.hpp"
#include "db/chosen_file.hpp"
#include "db/db.hpp"
#include "db/side_files.hpp"
#include "models/time.hpp"
#include "mollie/polling.hpp"
#include "shell/dialogs.hpp"
#include "state/runtime.hpp"
#include "users/commands.hpp"

namespace pos::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppId = "cz.talmeno.pos";
constexpr std::string_view kVersion = "0.1.0";

constexpr std::string_view kNoDataFolder = "Nepodařilo se získat složku pro data aplikace";
constexpr std::string_view kDataFolderNotCreated = "Nepodařilo se vytvořit složku pro data aplikace";
constexpr std::string_view kKeyFailed = "Kritická chyba: Nepodařilo se inicializovat šifrovací klíče.";
constexpr std::string_view kDbFailed = "Nepodařilo se inicializovat databázi";
constexpr std::string_view kAuditFailed = "Nepodařilo se inicializovat auditní databázi";

fs::path main_db_file(const std::string& url) {
    try {
        return db::parse_database_url(url).path;
    } catch (const AppError&) {
        return {};
    }
}

std::string os_error(const std::error_code& ec) {
    return "Os { code: " + std::to_string(ec.value()) + ", message: " + debug_quoted(ec.message()) + " }";
}

constexpr std::string_view kLockFailed = "Nepodařilo se zamknout složku pro data aplikace";
constexpr std::string_view kAlreadyRunning =
    "Pokladna už běží nad stejnou složkou dat (v jiném přihlášení nebo okně), druhá se nespustí";
constexpr std::string_view kLogTarget = "talmeno_pos_lib::setup";
constexpr std::string_view kLockFileName = "pos.lock";

// Said where the owner looks: the log, and a box on the screen, since a start from the desktop
// hides standard error.
void tell_owner(std::string_view message, const std::string& description) {
    logging::error(kLogTarget, std::string(message) + ": " + description);
    shell::show_fatal_message("Talmeno POS", std::string(message), description);
}

// A fatal start-up step: a fault whose report carries the step's message and the cause.
[[noreturn]] void fatal(std::string_view message, const std::string& description,
                        std::source_location where = std::source_location::current()) {
    tell_owner(message, description);
    crash::raise_fault(crash::FaultInfo{crash::place_of(where), std::string(message) + ": " + description});
}

// One register per data folder, whichever session or bus it was started from: two on the same
// files would each keep their own view of pos.db, and after a restore in one every write of
// the other would fail. The lock lives as long as the process (the descriptor is never
// closed, and no child inherits it), so a crash or a kill frees the folder at once.
void lock_data_folder(const fs::path& data) {
    const fs::path file = data / kLockFileName;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) fatal(kLockFailed, os_error(std::error_code(errno, std::generic_category())));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return;
    const int error = errno;
    if (error != EWOULDBLOCK) fatal(kLockFailed, os_error(std::error_code(error, std::generic_category())));
    const std::string where = data.string();
    tell_owner(kAlreadyRunning, where);
    const std::string line = std::string(kAlreadyRunning) + ": " + where + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    std::_Exit(1);
}

// The fatal audit step's description: what happened and what the owner can do, then the cause.
std::string audit_failed_text(const fs::path& data, const std::string& diagnostic,
                              const std::optional<fs::path>& kept = std::nullopt) {
    std::string text = "Auditní log (soubor audit.db ve složce " + data.string() + ") se nepodařilo otevřít";
    if (kept) text += " ani po odložení poškozeného souboru jako " + kept->filename().string() + " založit nový";
    text +=
        ". Pokladna se proto nespustí. Zkontrolujte, že je na disku volné místo, že složka dat je zapisovatelná a "
        "že soubor audit.db nedrží otevřený jiný program, a spusťte pokladnu znovu; nepomůže-li to, zavolejte "
        "správce a nic ve složce dat nemažte. Podrobnosti: " +
        diagnostic;
    return text;
}

constexpr std::string_view kKeptPrefix = "audit_damaged_";

// Renames the unreadable trail (and the journals SQLite keeps beside it) to a name of its own in
// the data folder; the file is never deleted. Returns the new name. Throws AppError (Internal)
// when it cannot be moved: the trail then stays where it is.
fs::path keep_trail_aside(const fs::path& data, const fs::path& audit_db) {
    fs::path kept = data / (std::string(kKeptPrefix) + backup::stamp_now() + ".db");
    std::error_code ec;
    if (fs::symlink_status(kept, ec).type() != fs::file_type::not_found)
        kept = data / (std::string(kKeptPrefix) + backup::stamp_now() + "_" + backup::random_tag() + ".db");
    if (::rename(audit_db.c_str(), kept.c_str()) != 0) {
        const std::error_code err(errno, std::generic_category());
        throw AppError::internal("poškozený soubor nelze odložit stranou: " + os_error(err));
    }
    for (std::string_view suffix : db::kSideFileSuffixes) {
        const fs::path from = db::side_file(audit_db, suffix);
        if (fs::symlink_status(from, ec).type() != fs::file_type::not_found)
            ::rename(from.c_str(), db::side_file(kept, suffix).c_str());
    }
    backup::sync_folder_of(audit_db);
    return kept;
}

// A new trail in the place of one that cannot be read or written as it is: the old file kept
// aside, a new one opened. Throws AppError: why it could not be moved, or the new one's failure.
struct NewTrail {
    db::PoolHandle pool;
    fs::path kept;
};
NewTrail begin_trail_anew(const fs::path& data, const fs::path& audit_db) {
    NewTrail out;
    out.kept = keep_trail_aside(data, audit_db);
    db::create_private_file(audit_db);
    out.pool = audit::init_audit_db(audit_db);
    return out;
}

// The reads every append and every restore makes of the trail (the latest entry, the record of
// numbers): whether they fail as on a damaged file. A trail damaged inside still opens, and may
// even take the start entry.
bool reads_fail_as_damaged(db::Pool& trail) {
    try {
        audit::recorded_number_highs(trail);
        trail.optional<std::int64_t>("SELECT sequence_number FROM audit_logs ORDER BY sequence_number DESC LIMIT 1");
        return false;
    } catch (const AppError& e) {
        return audit::trail_damaged(e);
    }
}

// What was issued while the kept trail recorded is known to no file the register can read:
// the numbers wait for a manager's check, as after a restore whose trail could not be read.
void hold_the_numbers(db::Pool& main, const fs::path& main_file) {
    const std::optional<std::string> until = backup::last_document_time(main_file);
    auto conn = main.acquire();
    audit::set_numbering_notice(*conn, "TRAIL_UNREADABLE", until, std::nullopt);
}

// The newest trail kept aside in the data folder, by the time its name carries; none when none is.
std::optional<std::pair<fs::path, std::string>> newest_kept_trail(const fs::path& data) {
    std::optional<std::pair<fs::path, std::string>> newest;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kKeptPrefix) || !name.ends_with(".db")) continue;
        const std::string stamp = name.substr(kKeptPrefix.size(), 15);  // YYYYMMDD_hhmmss
        if (!newest || stamp > newest->second) newest = {entry.path(), stamp};
    }
    return newest;
}

// "YYYYMMDD_hhmmss" of a trail timestamp, to set beside a kept file's name.
std::string stamp_of(std::string_view timestamp) {
    std::string out;
    for (char c : timestamp.substr(0, 19))
        if (c >= '0' && c <= '9') out += c;
    return out.size() == 14 ? out.substr(0, 8) + "_" + out.substr(8) : std::string();
}

// A trail begun after one was kept aside, by a start that stopped before its account was written
// (a full disk), or begun by the next start: it names the kept file all the same. The kept file
// is the newest one, when the trail was begun at this start, or when it was kept aside no earlier
// than the second the trail began, and no entry of the trail names it.
std::optional<fs::path> kept_trail_to_name(const fs::path& data, const db::PoolHandle& trail,
                                           audit::OpenedTrail opened) {
    const auto newest = newest_kept_trail(data);
    if (!newest) return std::nullopt;
    if (opened != audit::OpenedTrail::New) {
        const auto began = trail->optional<std::string>("SELECT timestamp FROM audit_logs WHERE sequence_number = 1");
        if (!began || newest->second < stamp_of(*began)) return std::nullopt;
        const bool named = trail->one<bool>(
            "SELECT EXISTS (SELECT 1 FROM audit_logs WHERE action = 'AUDIT_TRAIL_MISSING' AND json_valid(details_json) "
            "AND json_extract(details_json, '$.keptFile') = ?)",
            newest->first.filename().string());
        if (named) return std::nullopt;
    }
    return newest->first;
}

// Where the start-up spends its time: each step's end, from the start of the process.
void step_done(std::string_view step) {
    logging::info(kLogTarget, "start-up: {} at {:.0f} ms", step, logging::ms_since_process_start());
}

// The trail's own story, once both databases are open and before any command can run: how it
// began, and the entries of documents a crash kept out of it. A failure leaves the trail as it
// was; the next start tries again.
void tell_the_trail(db::Pool& main, const db::PoolHandle& audit, audit::OpenedTrail opened,
                    const std::optional<fs::path>& kept_trail) {
    try {
        runtime::block_on([&] { tell_how_the_trail_began(main, audit, opened, kept_trail); });
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "start-up: the new audit trail's first account could not be written: {}",
                      e.message());
    }
    try {
        const std::size_t written = runtime::block_on([&] { return write_missing_document_entries(main, audit); });
        if (written > 0) logging::warn(kLogTarget, "start-up: {} documents had no audit entry; written now", written);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "start-up: documents missing from the audit trail could not be written: {}",
                      e.message());
    }
    try {
        const std::size_t written = runtime::block_on([&] { return write_unrecorded_raises(main, audit); });
        if (written > 0)
            logging::warn(kLogTarget, "start-up: {} number raises had no audit entry; written now", written);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "start-up: number raises missing from the audit trail could not be written: {}",
                      e.message());
    }
}

}  // namespace

std::optional<fs::path> find_data_folder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute())
        return fs::path(xdg) / kAppId;
    const char* home = std::getenv("HOME");
    std::string from_passwd;
    if (home == nullptr || *home == '\0') {
        if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            from_passwd = pw->pw_dir;
            home = from_passwd.c_str();
        }
    }
    if (home == nullptr || *home == '\0') return std::nullopt;
    return fs::path(home) / ".local" / "share" / kAppId;
}

Started start_up() {
    // Steps 2 and 3: the data folder.
    auto found = find_data_folder();
    if (!found) fatal(kNoDataFolder, "no per-user data folder: neither XDG_DATA_HOME nor a home folder is known");
    const fs::path data = *found;
    // The folder holds the PIN hashes: no other account of the station may look inside, also
    // when an earlier version (or the log, which starts first) made it open to them.
    std::error_code narrowed;
    std::error_code ec = db::make_private_folder(data, &narrowed);
    if (ec) fatal(kDataFolderNotCreated, os_error(ec));
    if (narrowed)
        logging::warn(kLogTarget, "the data folder {} stays open to other accounts: {}", data.string(),
                      narrowed.message());
    // Before any file of the folder is read or made.
    lock_data_folder(data);
    step_done("data folder ready");

    // Step 4: the installation key; beside a test database in the working folder.
    fs::path key_folder = data;
    if (db::test_database_url()) {
        fs::path cwd = fs::current_path(ec);
        if (!ec) key_folder = cwd;
    }
    try {
        crypto::init_encryption_key(key_folder);
    } catch (const std::runtime_error& e) {
        fatal(kKeyFailed, debug_quoted(e.what()));
    }
    step_done("key file read");

    // Step 5: the main database URL; the default location has to be a text.
    if (!db::test_database_url() && !audit::is_valid_utf8((data / "pos.db").string()))
        fatal(kDbFailed, "the path of pos.db is not valid UTF-8");
    const std::string url = db::main_database_url([&] { return data; });
    try {
        db::create_private_file(db::parse_database_url(url).path);
    } catch (const AppError&) {
        // A URL that names no file is refused by the opening below, with its own text.
    }

    // Step 6: pos.db with every migration, opened on the runtime while this thread waits.
    db::PoolHandle main_pool;
    try {
        main_pool = runtime::block_on([&] { return db::init_db(url); });
    } catch (const AppError& e) {
        fatal(kDbFailed, e.diagnostic());
    }
    step_done("pos.db open, migrations checked");

    // Step 7: audit.db, always in the data folder. A trail that cannot be opened or read (a disk
    // that lost pos.db may have damaged it too) does not keep the shop from selling: it is kept
    // aside under a name of its own, never deleted, and a new trail starts and says so.
    const fs::path audit_db = data / "audit.db";
    db::create_private_file(audit_db);
    db::PoolHandle audit_pool;
    audit::OpenedTrail opened = audit::OpenedTrail::Existing;
    std::optional<fs::path> kept_trail;
    auto begin_anew = [&] {
        try {
            kept_trail = keep_trail_aside(data, audit_db);
        } catch (const AppError& e) {
            fatal(kAuditFailed, audit_failed_text(data, e.message()));
        }
        db::create_private_file(audit_db);
        try {
            audit_pool = runtime::block_on([&] { return audit::init_audit_db(audit_db, &opened); });
        } catch (const AppError& again) {
            fatal(kAuditFailed, audit_failed_text(data, again.diagnostic(), kept_trail));
        }
    };
    // The whole file is checked before anything is written into it: a page damaged inside is
    // read by no step of the start, and the first entries would go into a file every other
    // reader finds malformed. A check that cannot run (a lock held past the wait) blames nothing;
    // the reads and the start entry below still tell a damaged file.
    std::optional<std::string> damage;
    try {
        damage = runtime::block_on([&] { return audit::damage_in_trail_file(audit_db); });
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "start-up: the check of audit.db could not run: {}", e.message());
    }
    step_done("audit.db checked");
    if (damage) {
        logging::error(kLogTarget, "start-up: audit.db is damaged ({}); kept aside, a new trail begins", *damage);
        begin_anew();
    } else {
        try {
            audit_pool = runtime::block_on([&] { return audit::init_audit_db(audit_db, &opened); });
        } catch (const AppError& e) {
            const std::optional<std::string> unreadable = audit::unreadable_trail(audit_db);
            if (!unreadable) fatal(kAuditFailed, audit_failed_text(data, e.diagnostic()));
            logging::error(kLogTarget,
                           "start-up: audit.db cannot be opened or read ({}); kept aside, a new trail begins",
                           *unreadable);
            begin_anew();
        }
    }
    step_done("audit.db open");

    // Step 8: from here on a fault leaves its entry in the trail.
    crash::install_crash_handler(audit_db);

    // Step 9: the start entry; a failed write changes nothing, unless it failed on a damaged
    // file: a trail damaged inside opens, and only its reads and writes tell. It is kept aside
    // and a new one begins, as for one that does not open.
    auto write_start_entry = [&] {
        try {
            runtime::block_on([&] {
                return audit::append_audit_entry(
                    audit_pool, audit::NewAuditEntry{std::nullopt, std::nullopt, "APP_STARTED", audit::Severity::Info,
                                                     nlohmann::json({{"os", "linux"}, {"version", kVersion}}).dump()});
            });
        } catch (const AppError& e) {
            return audit::trail_damaged(e);
        }
        return false;
    };
    if (write_start_entry() || runtime::block_on([&] { return reads_fail_as_damaged(*audit_pool); })) {
        logging::error(kLogTarget, "start-up: audit.db is damaged inside; kept aside, a new trail begins");
        audit_pool->close();
        begin_anew();
        write_start_entry();
    }
    if (!kept_trail) {
        try {
            kept_trail = runtime::block_on([&] { return kept_trail_to_name(data, audit_pool, opened); });
        } catch (const AppError& e) {
            logging::warn(kLogTarget, "start-up: the trails kept aside could not be looked at: {}", e.message());
        }
    }
    step_done("start entry written");

    // A pos.db that has numbered nothing yet beside a trail that recorded numbers was made
    // anew after the old one was lost: its series go on past the numbers already printed, and
    // the card money no document holds that the trail names is listed again.
    try {
        runtime::block_on([&] {
            if (main_pool->one<std::int64_t>("SELECT COUNT(*) FROM sequences") != 0) return;
            const auto recorded = audit::recorded_number_highs(*audit_pool);
            if (recorded.empty()) return;
            const std::string card_money = audit::recorded_card_money(*audit_pool);
            main_pool->transaction([&](db::Transaction& tx) {
                for (const auto& [series, value] : recorded) audit::carry_number_high(tx.connection(), series, value);
                backup::carry_trail_card_money(tx.connection(), card_money);
            });
            logging::info(kLogTarget, "start-up: {} document series go on past the numbers of the audit trail",
                          recorded.size());
        });
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "start-up: the audit trail's document numbers could not be carried: {}", e.message());
    }

    // What was issued while the kept trail recorded is known to no file the register can read:
    // the numbers wait for a manager's check, as after a restore whose trail could not be read.
    if (kept_trail) {
        try {
            runtime::block_on([&] { hold_the_numbers(*main_pool, main_db_file(url)); });
        } catch (const AppError& e) {
            logging::error(kLogTarget, "start-up: the numbering notice could not be set: {}", e.message());
        }
    }

    tell_the_trail(*main_pool, audit_pool, opened, kept_trail);

    auto state = std::make_shared<AppState>(main_pool, audit_pool);
    // From here on a trail that fails a command's read or write as damaged is kept aside and begun
    // anew at once, with the same account and notice as at start. The state lives as long as the
    // process; one renewal at a time, and a trail another task renewed is left as it is.
    state->set_trail_renewer(
        [raw = state.get(), data, audit_db, main_file = main_db_file(url)](const db::PoolHandle& damaged) {
            static std::mutex renewing;
            std::lock_guard one_at_a_time(renewing);
            if (raw->audit_connection() != damaged) return;
            NewTrail fresh = begin_trail_anew(data, audit_db);
            raw->set_audit_pool(fresh.pool);
            if (damaged) damaged->close();
            logging::error(kLogTarget, "the audit trail was damaged; kept aside as {}, a new trail begins",
                           fresh.kept.filename().string());
            const db::PoolHandle main = raw->db_pool();
            try {
                hold_the_numbers(*main, main_file);
            } catch (const AppError& e) {
                logging::error(kLogTarget, "the numbering notice could not be set: {}", e.message());
            }
            tell_how_the_trail_began(*main, fresh.pool, audit::OpenedTrail::New, fresh.kept);
        });
    // Carts left active under users archived before archiving parked them, or under nobody by a
    // release from before carts had owners: a payment in one would hold up every close, and only
    // a parked cart can be taken over. A failure leaves them as they were; the close parks them
    // again and its refusal names them.
    try {
        const auto parked = runtime::block_on([&] { return users::park_unreachable_carts(*state); });
        for (const auto& [cart, owner] : parked)
            logging::info(kLogTarget, "start-up: parked the unreachable active cart {} (owner {})", cart.value,
                          owner ? owner->value : std::string("none"));
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "start-up: the carts nobody can reach could not be parked: {}", e.message());
    }

    // Links of incoming credits to QR refunds that the upgrade undid: the trail, a database of
    // its own, gets an entry for each. A failure leaves the rest for the next start-up.
    try {
        const std::size_t undone =
            runtime::block_on([&] { return audit::record_undone_refund_matches(*main_pool, audit_pool); });
        if (undone > 0)
            logging::info(kLogTarget, "start-up: {} matches of incoming credits to QR refunds recorded as undone",
                          undone);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "start-up: the undone matches of QR refunds could not be recorded: {}", e.message());
    }

    backup::set_data_folder(data);
    db::set_own_files({main_db_file(url), audit_db},
                      {key_folder / "pos.key", data / audit::kKeyFileName, data / kLockFileName});
    db::set_own_folders({backup::backups_dir()});
    // What a copy cut short by a crash left; the lock keeps any other register from making one now.
    backup::remove_interrupted_copies();
    return Started{data, audit_db, std::move(state)};
}

std::shared_ptr<AppState> setup(shell::Shell&) {
    Started started = start_up();
    // Step 11: the polling task finds the state complete; its first pass comes after a pause.
    mollie::start_polling(started.state);
    step_done("back end ready");
    return started.state;
}

void record_app_stopped(const db::PoolHandle& audit_pool) {
    if (!audit_pool) return;
    try {
        runtime::block_on([&] {
            return audit::append_audit_entry(audit_pool, audit::NewAuditEntry{std::nullopt, std::nullopt, "APP_STOPPED",
                                                                              audit::Severity::Info, std::nullopt});
        });
    } catch (const AppError&) {
    }
}

void on_exit(const std::shared_ptr<AppState>& state) {
    if (state) record_app_stopped(state->audit_connection());
}

}  // namespace pos::app
