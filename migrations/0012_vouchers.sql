-- 20260328034252 vouchers
-- Voucher products. Products are referred to by lines, vouchers and carts: the runner keeps
-- enforcement off around this step.
PRAGMA foreign_keys = OFF;

CREATE TABLE products_new (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    price_gross INTEGER NOT NULL,
    type TEXT NOT NULL,
    tax_id TEXT NOT NULL REFERENCES taxes,
    category_id TEXT REFERENCES categories,
    priority INTEGER,
    plu TEXT,
    sku TEXT,
    ean TEXT,
    is_archived INTEGER NOT NULL DEFAULT 0,
    CHECK (type IN ('GOODS', 'SERVICE', 'VOUCHER'))
);
INSERT INTO products_new (id, name, price_gross, type, tax_id, category_id, priority, plu, sku, ean, is_archived)
    SELECT id, name, price_gross, type, tax_id, category_id, priority, plu, sku, ean, is_archived FROM products;
DROP TABLE products;
ALTER TABLE products_new RENAME TO products;
CREATE INDEX idx_products_tax_id ON products(tax_id);
CREATE INDEX idx_products_category_id ON products(category_id);
CREATE INDEX idx_products_type ON products(type);
CREATE INDEX idx_products_is_archived ON products(is_archived);

PRAGMA foreign_keys = ON;
