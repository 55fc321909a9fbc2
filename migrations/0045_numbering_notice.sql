-- 20261217193000 numbering notice
-- What a restore could not vouch for, kept until a manager has checked the document numbers:
-- the audit trail began only after the restored copy's last document (the whole data folder
-- was lost, so numbers printed in between are known to no file), or the trail could not be
-- read at all. At most one row; a later restore replaces it, the manager's check removes it.
CREATE TABLE numbering_notice (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    reason TEXT NOT NULL CHECK (reason IN ('TRAIL_SHORT', 'TRAIL_UNREADABLE')),
    backup_until TEXT,
    trail_from TEXT,
    noted_at TEXT NOT NULL
);
