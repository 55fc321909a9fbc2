-- 20260328023405 vouchers
-- Gift vouchers: a line type of their own, the voucher table, and voucher payments.
-- sale_items and payments are referred to by other tables; the runner also switches
-- enforcement off around this step's transaction, where these switches have no effect.
PRAGMA foreign_keys = OFF;

CREATE TABLE cart_items_new (
    id TEXT PRIMARY KEY,
    cart_id TEXT NOT NULL REFERENCES carts ON DELETE CASCADE,
    item_type TEXT NOT NULL,
    product_id TEXT REFERENCES products ON DELETE CASCADE,
    name TEXT,
    unit_price_gross INTEGER,
    tax_id TEXT REFERENCES taxes,
    quantity REAL NOT NULL,
    CHECK (item_type IN ('PRODUCT', 'MANUAL', 'VOUCHER'))
);
INSERT INTO cart_items_new (id, cart_id, item_type, product_id, name, unit_price_gross, tax_id, quantity)
    SELECT id, cart_id, item_type, product_id, name, unit_price_gross, tax_id, quantity FROM cart_items;
DROP TABLE cart_items;
ALTER TABLE cart_items_new RENAME TO cart_items;
CREATE INDEX idx_cart_items_cart_id ON cart_items(cart_id);
CREATE INDEX idx_cart_items_product_id ON cart_items(product_id);

CREATE TABLE sale_items_new (
    id TEXT PRIMARY KEY,
    sale_id TEXT NOT NULL REFERENCES sales ON DELETE CASCADE,
    item_type TEXT NOT NULL,
    product_id TEXT REFERENCES products,
    name TEXT NOT NULL,
    quantity REAL NOT NULL,
    unit_price_gross INTEGER NOT NULL,
    tax_rate REAL NOT NULL,
    CHECK (item_type IN ('PRODUCT', 'MANUAL', 'VOUCHER'))
);
INSERT INTO sale_items_new (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate)
    SELECT id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate FROM sale_items;
DROP TABLE sale_items;
ALTER TABLE sale_items_new RENAME TO sale_items;
CREATE INDEX idx_sale_items_sale_id ON sale_items(sale_id);
CREATE INDEX idx_sale_items_product_id ON sale_items(product_id);

CREATE TABLE vouchers (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    product_id TEXT NOT NULL REFERENCES products,
    issued_sale_item_id TEXT NOT NULL REFERENCES sale_items,
    initial_value INTEGER NOT NULL,
    remaining_value INTEGER NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT,
    CHECK (status IN ('ACTIVE', 'REDEEMED', 'CANCELLED', 'EXPIRED'))
);
CREATE INDEX idx_vouchers_product_id ON vouchers(product_id);
CREATE INDEX idx_vouchers_issued_sale_item_id ON vouchers(issued_sale_item_id);
CREATE INDEX idx_vouchers_status ON vouchers(status);
CREATE INDEX idx_vouchers_expires_at ON vouchers(expires_at);

CREATE TABLE payments_new (
    id TEXT PRIMARY KEY,
    method TEXT NOT NULL,
    amount INTEGER NOT NULL,
    timestamp TEXT NOT NULL,
    voucher_id TEXT REFERENCES vouchers,
    CHECK (method IN ('CASH', 'CARD', 'QR', 'VOUCHER')),
    CHECK ((method = 'VOUCHER' AND voucher_id IS NOT NULL) OR (method != 'VOUCHER' AND voucher_id IS NULL))
);
INSERT INTO payments_new (id, method, amount, timestamp)
    SELECT id, method, amount, timestamp FROM payments;
DROP TABLE payments;
ALTER TABLE payments_new RENAME TO payments;
CREATE INDEX idx_payments_voucher_id ON payments(voucher_id);

PRAGMA foreign_keys = ON;
