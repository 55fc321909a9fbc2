-- 20260410034320 refunds
ALTER TABLE settings DROP COLUMN void_prefix;

ALTER TABLE carts ADD COLUMN transaction_type TEXT NOT NULL DEFAULT 'SALE';
ALTER TABLE carts ADD COLUMN parent_sale_id TEXT REFERENCES sales(id) ON DELETE SET NULL;

ALTER TABLE payments ADD COLUMN parent_payment_id TEXT REFERENCES payments(id) ON DELETE SET NULL;
ALTER TABLE payments ADD COLUMN iban TEXT;
ALTER TABLE payments ADD COLUMN message TEXT;

-- A cart's payments are payment rows of their own, linked to the cart until checkout.
DROP TABLE cart_payments;
CREATE TABLE cart_payments (
    cart_id TEXT NOT NULL REFERENCES carts(id) ON DELETE RESTRICT,
    payment_id TEXT NOT NULL REFERENCES payments(id) ON DELETE RESTRICT,
    PRIMARY KEY (cart_id, payment_id)
);

CREATE INDEX idx_carts_parent_sale_id ON carts(parent_sale_id);
CREATE INDEX idx_payments_parent_payment_id ON payments(parent_payment_id);
CREATE INDEX idx_cart_payments_payment_id ON cart_payments(payment_id);
CREATE INDEX idx_cart_payments_cart_id ON cart_payments(cart_id);
