#pragma once
// Entries the trail owes for what an upgrade of pos.db changed: the trail is a database of its
// own, so a migration leaves what it changed in a table of pos.db and the first opening after it
// (a start-up, or a restore of an older copy) writes the entries.
#include <cstddef>

#include "db/pool.hpp"

namespace pos::audit {

// Writes one BANK_REFUND_MATCH_UNDONE entry into the audit trail for every link between an
// incoming credit and a QR refund that the upgrade undid (the trail is a database of its own,
// so the upgrade leaves them waiting in bank_refund_matches_undone), and deletes each row once
// its entry is written. Returns the entries written; a failure leaves the rest for the next
// start-up.
std::size_t record_undone_refund_matches(db::Pool& pool, const db::PoolHandle& audit_pool);

}  // namespace pos::audit
