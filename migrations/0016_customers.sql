-- 20260402100228 customers
CREATE TABLE legal_documents (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    retention_days INTEGER NOT NULL,
    is_default BOOLEAN NOT NULL DEFAULT 0,
    is_archived BOOLEAN NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);

-- At most one default document: making one the default takes the mark from the others.
CREATE TRIGGER trg_legal_docs_toggle_default_insert
BEFORE INSERT ON legal_documents
WHEN NEW.is_default = 1
BEGIN
    UPDATE legal_documents SET is_default = 0 WHERE is_default = 1;
END;

CREATE TRIGGER trg_legal_docs_toggle_default_update
BEFORE UPDATE OF is_default ON legal_documents
WHEN NEW.is_default = 1 AND OLD.is_default = 0
BEGIN
    UPDATE legal_documents SET is_default = 0 WHERE is_default = 1;
END;

CREATE TABLE customers (
    id TEXT PRIMARY KEY NOT NULL,
    given_name TEXT COLLATE NOCASE,
    family_name TEXT COLLATE NOCASE,
    email TEXT COLLATE NOCASE,
    phone TEXT COLLATE NOCASE,
    is_archived BOOLEAN NOT NULL DEFAULT 0
);

-- The name search: every run of three characters is a term, matched in any letter case.
-- The index keeps its own copy of the names; its rowid is the customer row's rowid.
CREATE VIRTUAL TABLE customers_fts USING fts5(
    id UNINDEXED,
    given_name,
    family_name,
    tokenize = 'trigram'
);

CREATE TRIGGER trg_customers_after_insert
AFTER INSERT ON customers
BEGIN
    INSERT INTO customers_fts (rowid, id, given_name, family_name)
    VALUES (NEW.rowid, NEW.id, NEW.given_name, NEW.family_name);
END;

CREATE TRIGGER trg_customers_after_update
AFTER UPDATE ON customers
BEGIN
    UPDATE customers_fts
    SET given_name = NEW.given_name, family_name = NEW.family_name, id = NEW.id
    WHERE rowid = OLD.rowid;
END;

CREATE TRIGGER trg_customers_after_delete
AFTER DELETE ON customers
BEGIN
    DELETE FROM customers_fts WHERE rowid = OLD.rowid;
END;

CREATE TABLE customer_consents (
    id TEXT PRIMARY KEY NOT NULL,
    customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
    legal_document_id TEXT NOT NULL REFERENCES legal_documents(id) ON DELETE RESTRICT,
    granted_at TEXT NOT NULL,
    revoked_at TEXT
);

ALTER TABLE carts ADD COLUMN customer_id TEXT REFERENCES customers(id) ON DELETE SET NULL;
ALTER TABLE sales ADD COLUMN customer_id TEXT REFERENCES customers(id) ON DELETE SET NULL;

CREATE INDEX idx_customer_consents_customer_id ON customer_consents(customer_id);
CREATE INDEX idx_customer_consents_legal_document_id ON customer_consents(legal_document_id);
CREATE INDEX idx_carts_customer_id ON carts(customer_id);
CREATE INDEX idx_sales_customer_id ON sales(customer_id);
CREATE INDEX idx_customers_active_names ON customers(family_name, given_name) WHERE is_archived = 0;

INSERT INTO legal_documents (id, name, retention_days, is_default, is_archived, created_at)
VALUES ('019d4db1-c93c-78c3-8bb8-d338eac24453',
        'Základní souhlas se zpracováním osobních údajů',
        1095, 1, 0, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
