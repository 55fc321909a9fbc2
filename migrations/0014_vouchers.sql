-- 20260401032615 vouchers
CREATE TABLE voucher_events (
    id TEXT PRIMARY KEY NOT NULL,
    voucher_id TEXT NOT NULL REFERENCES vouchers(id),
    event_type TEXT NOT NULL,
    user_id TEXT NOT NULL REFERENCES users(id),
    timestamp TEXT NOT NULL,
    old_expires_at TEXT,
    new_expires_at TEXT
);
CREATE INDEX idx_voucher_events_user_id ON voucher_events(user_id);
CREATE INDEX idx_voucher_events_voucher_id ON voucher_events(voucher_id);
