-- 20261217150000 bank movement keys
-- A movement is known by the bank's id together with the shop's account it was booked on, both
-- columns of the key: two accounts' movements of one number are two rows, and no id's text can
-- pose as another account's movement. The account is '' where nothing named it (movements
-- stored before statements' accounts were read, statements without a header, downloads while
-- the settings hold no Czech or Slovak IBAN), so the key never holds a NULL.
--
-- Until now a second account's movement of a number already stored went in under that number
-- followed by "@" and its account. Such a row gets its own number back; a stored id that merely
-- ends the same way, with no movement of that number on another account beside it, is left as
-- it is. The links to QR payments follow their movements, and change with them when a
-- movement's account is filled in later. Both tables are referred to by keys: the runner keeps
-- enforcement off around this step.
PRAGMA foreign_keys = OFF;

CREATE TEMP TABLE bank_movement_keys AS
    SELECT b.id AS old_id,
           CASE WHEN b.account IS NOT NULL AND length(b.id) > length(b.account) + 1
                     AND substr(b.id, length(b.id) - length(b.account)) = '@' || b.account
                     AND EXISTS (SELECT 1 FROM bank_transactions o
                                 WHERE o.id = substr(b.id, 1, length(b.id) - length(b.account) - 1)
                                   AND o.account IS NOT NULL AND o.account <> b.account)
                THEN substr(b.id, 1, length(b.id) - length(b.account) - 1)
                ELSE b.id END AS id,
           COALESCE(b.account, '') AS account
    FROM bank_transactions b;

CREATE TABLE bank_transactions_keyed (
    id TEXT NOT NULL,
    date TEXT NOT NULL,
    amount INTEGER NOT NULL,
    currency TEXT NOT NULL,
    vs TEXT,
    ks TEXT,
    ss TEXT,
    sender_account TEXT,
    message_for_recipient TEXT,
    created_at TEXT NOT NULL,
    matching_status TEXT NOT NULL DEFAULT 'UNMATCHED'
        CHECK (matching_status IN ('UNMATCHED', 'PARTIALLY_MATCHED', 'MATCHED', 'IGNORED')),
    account TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (id, account)
);
INSERT INTO bank_transactions_keyed (id, date, amount, currency, vs, ks, ss, sender_account,
                                     message_for_recipient, created_at, matching_status, account)
    SELECT k.id, b.date, b.amount, b.currency, b.vs, b.ks, b.ss, b.sender_account, b.message_for_recipient,
           b.created_at, b.matching_status, k.account
    FROM bank_transactions b JOIN bank_movement_keys k ON k.old_id = b.id;

CREATE TABLE bank_transaction_matches_keyed (
    id TEXT PRIMARY KEY NOT NULL,
    bank_transaction_id TEXT NOT NULL,
    payment_id TEXT REFERENCES payments(id) ON DELETE CASCADE,
    amount INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    bank_transaction_account TEXT NOT NULL DEFAULT '',
    FOREIGN KEY (bank_transaction_id, bank_transaction_account)
        REFERENCES bank_transactions(id, account) ON DELETE CASCADE ON UPDATE CASCADE
);
INSERT INTO bank_transaction_matches_keyed (id, bank_transaction_id, payment_id, amount, created_at,
                                            bank_transaction_account)
    SELECT m.id, COALESCE(k.id, m.bank_transaction_id), m.payment_id, m.amount, m.created_at,
           COALESCE(k.account, '')
    FROM bank_transaction_matches m LEFT JOIN bank_movement_keys k ON k.old_id = m.bank_transaction_id;

DROP TABLE bank_transaction_matches;
DROP TABLE bank_transactions;
DROP TABLE bank_movement_keys;
ALTER TABLE bank_transactions_keyed RENAME TO bank_transactions;
ALTER TABLE bank_transaction_matches_keyed RENAME TO bank_transaction_matches;

CREATE INDEX idx_bank_transactions_vs ON bank_transactions(vs);
CREATE INDEX idx_bank_transactions_date ON bank_transactions(date);
CREATE INDEX idx_bank_transactions_amount ON bank_transactions(amount);
CREATE INDEX idx_bank_transactions_created_at ON bank_transactions(created_at);
CREATE INDEX idx_bank_transaction_matches_bt_id
    ON bank_transaction_matches(bank_transaction_id, bank_transaction_account);
CREATE INDEX idx_bank_transaction_matches_payment_id ON bank_transaction_matches(payment_id);
CREATE UNIQUE INDEX idx_bank_transaction_matches_unique_pair
    ON bank_transaction_matches(bank_transaction_id, bank_transaction_account, payment_id);
