-- 20260403153000 bank transactions
ALTER TABLE settings ADD COLUMN merchant_iban TEXT;
ALTER TABLE settings ADD COLUMN fio_api_token TEXT;

CREATE TABLE bank_transactions (
    id TEXT PRIMARY KEY NOT NULL,
    date TEXT NOT NULL,
    amount INTEGER NOT NULL,
    currency TEXT NOT NULL,
    vs TEXT,
    ks TEXT,
    ss TEXT,
    sender_account TEXT,
    message_for_recipient TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX idx_bank_transactions_vs ON bank_transactions(vs);
CREATE INDEX idx_bank_transactions_date ON bank_transactions(date);
CREATE INDEX idx_bank_transactions_amount ON bank_transactions(amount);
CREATE INDEX idx_bank_transactions_created_at ON bank_transactions(created_at);

CREATE TABLE bank_transaction_matches (
    id TEXT PRIMARY KEY NOT NULL,
    bank_transaction_id TEXT NOT NULL REFERENCES bank_transactions(id) ON DELETE CASCADE,
    payment_id TEXT REFERENCES payments(id) ON DELETE CASCADE,
    amount INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX idx_bank_transaction_matches_bt_id ON bank_transaction_matches(bank_transaction_id);
CREATE INDEX idx_bank_transaction_matches_payment_id ON bank_transaction_matches(payment_id);
CREATE UNIQUE INDEX idx_bank_transaction_matches_unique_pair
    ON bank_transaction_matches(bank_transaction_id, payment_id);

CREATE TABLE bank_sync_logs (
    id TEXT PRIMARY KEY NOT NULL,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    status TEXT NOT NULL CHECK (status IN ('IN_PROGRESS', 'SUCCESS', 'ERROR')),
    error_message TEXT,
    new_transactions_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_bank_sync_logs_started_at ON bank_sync_logs(started_at DESC);

ALTER TABLE payments ADD COLUMN qr_status TEXT
    CHECK (qr_status IN ('PENDING', 'PARTIALLY_MATCHED', 'MATCHED', 'WRITTEN_OFF'));
ALTER TABLE payments ADD COLUMN vs TEXT;
-- The bank matching reads the QR payments still open.
CREATE INDEX idx_payments_unresolved_qr ON payments(qr_status)
    WHERE qr_status IN ('PENDING', 'PARTIALLY_MATCHED');
-- A variable symbol names one QR payment.
CREATE UNIQUE INDEX idx_payments_vs ON payments(vs) WHERE method = 'QR';
