-- 20260318201747 cart
CREATE TABLE carts (
    id TEXT PRIMARY KEY,
    name TEXT,
    status TEXT NOT NULL CHECK (status IN ('ACTIVE', 'PARKED')),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

-- One active cart in the whole register.
CREATE UNIQUE INDEX idx_carts_active ON carts(status) WHERE status = 'ACTIVE';

CREATE TABLE cart_items (
    id TEXT PRIMARY KEY,
    cart_id TEXT NOT NULL REFERENCES carts ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products,
    quantity REAL NOT NULL,
    UNIQUE (cart_id, product_id)
);
