-- 20260413105911 credit
-- Prepaid customer credit, and value checks on voucher events and notes. payments is referred
-- to by several tables: the runner keeps enforcement off around this step.
PRAGMA foreign_keys = OFF;

ALTER TABLE customers ADD COLUMN credit_balance INTEGER NOT NULL DEFAULT 0;

CREATE TABLE customer_credit_transactions (
    id TEXT PRIMARY KEY NOT NULL,
    customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE RESTRICT,
    payment_id TEXT REFERENCES payments(id) ON DELETE RESTRICT,
    amount INTEGER NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('TOP_UP', 'REDEEM', 'REFUND_CREDIT', 'CANCELED')),
    note TEXT,
    created_at TEXT NOT NULL,
    created_by TEXT NOT NULL REFERENCES users(id) ON DELETE RESTRICT
);
CREATE INDEX idx_credit_transactions_customer_id ON customer_credit_transactions(customer_id);
CREATE INDEX idx_credit_transactions_payment_id ON customer_credit_transactions(payment_id);

CREATE TABLE payments_new (
    id TEXT PRIMARY KEY,
    method TEXT NOT NULL,
    amount INTEGER NOT NULL,
    timestamp TEXT NOT NULL,
    voucher_id TEXT REFERENCES vouchers,
    qr_status TEXT CHECK (qr_status IN ('PENDING', 'PARTIALLY_MATCHED', 'MATCHED', 'WRITTEN_OFF')),
    vs TEXT,
    parent_payment_id TEXT REFERENCES payments(id) ON DELETE SET NULL,
    iban TEXT,
    message TEXT,
    CHECK (method IN ('CASH', 'CARD', 'QR', 'VOUCHER', 'CREDIT')),
    CHECK ((method = 'VOUCHER' AND voucher_id IS NOT NULL) OR (method != 'VOUCHER' AND voucher_id IS NULL))
);
INSERT INTO payments_new (id, method, amount, timestamp, voucher_id, qr_status, vs, parent_payment_id, iban, message)
    SELECT id, method, amount, timestamp, voucher_id, qr_status, vs, parent_payment_id, iban, message FROM payments;
DROP TABLE payments;
ALTER TABLE payments_new RENAME TO payments;
CREATE INDEX idx_payments_voucher_id ON payments(voucher_id);
CREATE INDEX idx_payments_parent_payment_id ON payments(parent_payment_id);
CREATE INDEX idx_payments_unresolved_qr ON payments(qr_status)
    WHERE qr_status IN ('PENDING', 'PARTIALLY_MATCHED');
CREATE UNIQUE INDEX idx_payments_vs ON payments(vs) WHERE method = 'QR';

CREATE TABLE voucher_events_new (
    id TEXT PRIMARY KEY NOT NULL,
    voucher_id TEXT NOT NULL REFERENCES vouchers(id),
    event_type TEXT NOT NULL CHECK (event_type IN ('EXPIRED', 'EXTENDED')),
    user_id TEXT NOT NULL REFERENCES users(id),
    timestamp TEXT NOT NULL,
    old_expires_at TEXT,
    new_expires_at TEXT
);
INSERT INTO voucher_events_new (id, voucher_id, event_type, user_id, timestamp, old_expires_at, new_expires_at)
    SELECT id, voucher_id, event_type, user_id, timestamp, old_expires_at, new_expires_at FROM voucher_events;
DROP TABLE voucher_events;
ALTER TABLE voucher_events_new RENAME TO voucher_events;
CREATE INDEX idx_voucher_events_user_id ON voucher_events(user_id);
CREATE INDEX idx_voucher_events_voucher_id ON voucher_events(voucher_id);

CREATE TABLE customer_notes_new (
    id TEXT PRIMARY KEY NOT NULL,
    customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
    author_id TEXT NOT NULL REFERENCES users(id) ON DELETE RESTRICT,
    content TEXT NOT NULL,
    severity TEXT NOT NULL DEFAULT 'info' CHECK (severity IN ('info', 'warning', 'critical')),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
INSERT INTO customer_notes_new (id, customer_id, author_id, content, severity, created_at, updated_at)
    SELECT id, customer_id, author_id, content, severity, created_at, updated_at FROM customer_notes;
DROP TABLE customer_notes;
ALTER TABLE customer_notes_new RENAME TO customer_notes;
CREATE INDEX idx_customer_notes_customer_id ON customer_notes(customer_id);

CREATE INDEX idx_sales_closure_id ON sales(closure_id);
CREATE INDEX idx_sales_cashier_id ON sales(cashier_id);
CREATE INDEX idx_sales_timestamp ON sales(timestamp);
CREATE INDEX idx_sales_parent_sale_id ON sales(parent_sale_id);
CREATE INDEX idx_closures_fiscal_period_id ON closures(fiscal_period_id);
CREATE INDEX idx_cash_movements_closure_id ON cash_movements(closure_id);
CREATE INDEX idx_cash_movements_cashier_id ON cash_movements(cashier_id);
CREATE INDEX idx_sale_payments_payment_id ON sale_payments(payment_id);

PRAGMA foreign_keys = ON;
