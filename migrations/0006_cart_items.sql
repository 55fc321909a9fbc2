-- 20260321021117 cart items
-- Typed lines: a catalogue product, or a free-text line with its own name, price and rate.
DROP TABLE cart_items;

CREATE TABLE cart_items (
    id TEXT PRIMARY KEY,
    cart_id TEXT NOT NULL REFERENCES carts ON DELETE CASCADE,
    item_type TEXT NOT NULL,
    product_id TEXT REFERENCES products ON DELETE CASCADE,
    name TEXT,
    unit_price_gross INTEGER,
    tax_id TEXT REFERENCES taxes,
    quantity REAL NOT NULL,
    CHECK (item_type IN ('PRODUCT', 'MANUAL'))
);
