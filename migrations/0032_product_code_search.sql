-- 20261216090000 product code search
-- A scanned barcode or a typed code is searched for inside the name and the three shop codes
-- of every product. A trigram index over those four columns finds the few products holding a
-- run of three or more digits without reading the catalogue; the search still tests its own
-- condition on the products found. The index reads the columns from `products` itself and
-- follows every change to them.
CREATE VIRTUAL TABLE products_code_search USING fts5(
    name, sku, ean, plu,
    content = 'products', content_rowid = 'rowid', tokenize = 'trigram'
);
INSERT INTO products_code_search (products_code_search) VALUES ('rebuild');

CREATE TRIGGER trg_products_code_search_insert AFTER INSERT ON products
BEGIN
    INSERT INTO products_code_search (rowid, name, sku, ean, plu)
    VALUES (NEW.rowid, NEW.name, NEW.sku, NEW.ean, NEW.plu);
END;

CREATE TRIGGER trg_products_code_search_update AFTER UPDATE ON products
BEGIN
    INSERT INTO products_code_search (products_code_search, rowid, name, sku, ean, plu)
    VALUES ('delete', OLD.rowid, OLD.name, OLD.sku, OLD.ean, OLD.plu);
    INSERT INTO products_code_search (rowid, name, sku, ean, plu)
    VALUES (NEW.rowid, NEW.name, NEW.sku, NEW.ean, NEW.plu);
END;

CREATE TRIGGER trg_products_code_search_delete AFTER DELETE ON products
BEGIN
    INSERT INTO products_code_search (products_code_search, rowid, name, sku, ean, plu)
    VALUES ('delete', OLD.rowid, OLD.name, OLD.sku, OLD.ean, OLD.plu);
END;
