-- 20261217141000 search normal form
-- One normal form for every searched text. A name keyed in as "Č" and one imported as "C" +
-- U+030C look the same and were two different texts to every search, so the names are kept in
-- normal form C (unicode_nfc, a function of every connection; the commands store them so),
-- and unicode_lower now composes before and after lowering. The stored names are brought to it
-- here; their search copies (the products' lowered names, the customers' name index) follow
-- through their triggers.
UPDATE products SET name = unicode_nfc(name) WHERE name IS NOT unicode_nfc(name);
UPDATE products SET name_lower = unicode_lower(name) WHERE name_lower IS NOT unicode_lower(name);

UPDATE customers
SET given_name = unicode_nfc(given_name), family_name = unicode_nfc(family_name), email = unicode_nfc(email),
    phone = unicode_nfc(phone)
WHERE given_name IS NOT unicode_nfc(given_name) OR family_name IS NOT unicode_nfc(family_name)
   OR email IS NOT unicode_nfc(email) OR phone IS NOT unicode_nfc(phone);

-- The customer search tested the e-mail address and the phone number of every customer, a row
-- at a time. Their lowered copies (unicode_lower) now live in a trigram index of their own,
-- kept by the database on every write, so a search reads index entries and then only the
-- customers they name. The copies are lowered already, so the index keeps their case as it is:
-- a phrase found in it is exactly a substring of the lowered text.
CREATE VIRTUAL TABLE customers_contacts_fts USING fts5(
    email,
    phone,
    tokenize = 'trigram case_sensitive 1'
);

INSERT INTO customers_contacts_fts (rowid, email, phone)
SELECT rowid, unicode_lower(email), unicode_lower(phone) FROM customers;

CREATE TRIGGER trg_customers_contacts_insert AFTER INSERT ON customers
BEGIN
    INSERT INTO customers_contacts_fts (rowid, email, phone)
    VALUES (NEW.rowid, unicode_lower(NEW.email), unicode_lower(NEW.phone));
END;

CREATE TRIGGER trg_customers_contacts_update AFTER UPDATE OF email, phone ON customers
BEGIN
    UPDATE customers_contacts_fts SET email = unicode_lower(NEW.email), phone = unicode_lower(NEW.phone)
    WHERE rowid = OLD.rowid;
END;

CREATE TRIGGER trg_customers_contacts_delete AFTER DELETE ON customers
BEGIN
    DELETE FROM customers_contacts_fts WHERE rowid = OLD.rowid;
END;
