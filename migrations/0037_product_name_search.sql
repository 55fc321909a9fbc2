-- 20261217110000 product name search
-- The catalogue search compares names under the full Unicode lower-case mapping: SQLite's own
-- lower() and LIKE fold ASCII letters only, so "Čaj" never met "čaj". Lowering every name on
-- every search cost the search a name at a time, so the lowered name is kept beside the name,
-- made by the connection's unicode_lower() on every write of a name, and the search indexes
-- hold it: the text is still tested on the index entries alone.
ALTER TABLE products ADD COLUMN name_lower TEXT;

-- The code index follows its own four columns only: a write of the lowered copy (or of a price,
-- or of the archive flag) leaves its entries as they are. The copy is written right after the
-- row's insertion, before the code index holds the row's entries that an update takes out.
DROP TRIGGER trg_products_code_search_update;
CREATE TRIGGER trg_products_code_search_update AFTER UPDATE OF name, sku, ean, plu ON products
BEGIN
    INSERT INTO products_code_search (products_code_search, rowid, name, sku, ean, plu)
    VALUES ('delete', OLD.rowid, OLD.name, OLD.sku, OLD.ean, OLD.plu);
    INSERT INTO products_code_search (rowid, name, sku, ean, plu)
    VALUES (NEW.rowid, NEW.name, NEW.sku, NEW.ean, NEW.plu);
END;

UPDATE products SET name_lower = unicode_lower(name);

CREATE TRIGGER trg_products_name_lower_insert AFTER INSERT ON products
BEGIN
    UPDATE products SET name_lower = unicode_lower(NEW.name) WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER trg_products_name_lower_update AFTER UPDATE OF name ON products
BEGIN
    UPDATE products SET name_lower = unicode_lower(NEW.name) WHERE rowid = NEW.rowid;
END;

DROP INDEX idx_products_search_name;
DROP INDEX idx_products_search_price;
DROP INDEX idx_products_search_priority;
CREATE INDEX idx_products_search_name ON products(name, name_lower, sku, ean, plu) WHERE +is_archived = 0;
CREATE INDEX idx_products_search_price ON products(price_gross, name, name_lower, sku, ean, plu) WHERE +is_archived = 0;
CREATE INDEX idx_products_search_priority ON products(priority, name, name_lower, sku, ean, plu) WHERE +is_archived = 0;
