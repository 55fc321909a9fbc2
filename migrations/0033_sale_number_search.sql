-- 20261216090100 sale number search
-- The sale history finds a receipt by part of its number, which no ordinary index can answer:
-- a trigram index of the sale numbers finds the few sales holding a typed run of three or more
-- characters without reading every sale; the search still tests its own condition on them.
-- The index reads the numbers from `sales` itself and follows every change to them.
CREATE VIRTUAL TABLE sales_number_search USING fts5(
    sequence_number,
    content = 'sales', content_rowid = 'rowid', tokenize = 'trigram'
);
INSERT INTO sales_number_search (sales_number_search) VALUES ('rebuild');

CREATE TRIGGER trg_sales_number_search_insert AFTER INSERT ON sales
BEGIN
    INSERT INTO sales_number_search (rowid, sequence_number) VALUES (NEW.rowid, NEW.sequence_number);
END;

CREATE TRIGGER trg_sales_number_search_update AFTER UPDATE ON sales
BEGIN
    INSERT INTO sales_number_search (sales_number_search, rowid, sequence_number)
    VALUES ('delete', OLD.rowid, OLD.sequence_number);
    INSERT INTO sales_number_search (rowid, sequence_number) VALUES (NEW.rowid, NEW.sequence_number);
END;

CREATE TRIGGER trg_sales_number_search_delete AFTER DELETE ON sales
BEGIN
    INSERT INTO sales_number_search (sales_number_search, rowid, sequence_number)
    VALUES ('delete', OLD.rowid, OLD.sequence_number);
END;
