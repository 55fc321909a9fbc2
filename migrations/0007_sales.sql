-- 20260321040839 sales
-- Sale lines carry their own name, so free-text lines can be sold.
DROP TABLE sale_items;

CREATE TABLE sale_items (
    id TEXT PRIMARY KEY,
    sale_id TEXT NOT NULL REFERENCES sales ON DELETE CASCADE,
    item_type TEXT NOT NULL,
    product_id TEXT REFERENCES products,
    name TEXT NOT NULL,
    quantity REAL NOT NULL,
    unit_price_gross INTEGER NOT NULL,
    tax_rate REAL NOT NULL,
    CHECK (item_type IN ('PRODUCT', 'MANUAL'))
);
