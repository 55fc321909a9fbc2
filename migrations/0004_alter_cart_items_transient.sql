-- 20260319150000 alter cart items transient
-- Lines no longer need a catalogue product behind them; their own data travels in
-- transient_data. Nothing refers to cart_items, so the rebuild runs with enforcement on.
CREATE TABLE cart_items_new (
    id TEXT PRIMARY KEY,
    cart_id TEXT NOT NULL REFERENCES carts ON DELETE CASCADE,
    product_id TEXT NOT NULL,
    quantity REAL NOT NULL,
    transient_data TEXT,
    UNIQUE (cart_id, product_id)
);

INSERT INTO cart_items_new (id, cart_id, product_id, quantity)
    SELECT id, cart_id, product_id, quantity FROM cart_items;

DROP TABLE cart_items;

ALTER TABLE cart_items_new RENAME TO cart_items;
