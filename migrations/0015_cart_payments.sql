-- 20260401061813 cart payments
CREATE TABLE cart_payments (
    id TEXT PRIMARY KEY,
    cart_id TEXT NOT NULL REFERENCES carts(id) ON DELETE CASCADE,
    method TEXT NOT NULL,
    amount INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    voucher_id TEXT REFERENCES vouchers(id)
);
CREATE INDEX idx_cart_payments_cart_id ON cart_payments(cart_id);
CREATE INDEX idx_cart_payments_voucher_id ON cart_payments(voucher_id);
