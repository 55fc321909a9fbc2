-- 20261217160000 search normal form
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
-- at a time, lowering each on the way. Their lowered copies (unicode_lower) are now kept by the
-- database on every write, twice over for the two kinds of text a cashier types:
-- - in a trigram index of their own, for a text of three characters or more: the copies are
--   lowered already, so the index keeps their case as it is, and a phrase found in it is
--   exactly a substring of the lowered text; a search reads its entries and then only the
--   customers they name;
-- - beside the row, in an index in the list's order that holds them, for a shorter text or one
--   with the wildcards "%" and "_", which no trigram index serves: the search walks that index
--   in order, testing its entries alone, and stops when the page is full.
ALTER TABLE customers ADD COLUMN email_lower TEXT;
ALTER TABLE customers ADD COLUMN phone_lower TEXT;
UPDATE customers SET email_lower = unicode_lower(email), phone_lower = unicode_lower(phone);

CREATE VIRTUAL TABLE customers_contacts_fts USING fts5(
    email,
    phone,
    tokenize = 'trigram case_sensitive 1'
);

INSERT INTO customers_contacts_fts (rowid, email, phone) SELECT rowid, email_lower, phone_lower FROM customers;

CREATE TRIGGER trg_customers_contacts_insert AFTER INSERT ON customers
BEGIN
    UPDATE customers SET email_lower = unicode_lower(NEW.email), phone_lower = unicode_lower(NEW.phone)
    WHERE rowid = NEW.rowid;
    INSERT INTO customers_contacts_fts (rowid, email, phone)
    VALUES (NEW.rowid, unicode_lower(NEW.email), unicode_lower(NEW.phone));
END;

CREATE TRIGGER trg_customers_contacts_update AFTER UPDATE OF email, phone ON customers
BEGIN
    UPDATE customers SET email_lower = unicode_lower(NEW.email), phone_lower = unicode_lower(NEW.phone)
    WHERE rowid = NEW.rowid;
    UPDATE customers_contacts_fts SET email = unicode_lower(NEW.email), phone = unicode_lower(NEW.phone)
    WHERE rowid = OLD.rowid;
END;

CREATE TRIGGER trg_customers_contacts_delete AFTER DELETE ON customers
BEGIN
    DELETE FROM customers_contacts_fts WHERE rowid = OLD.rowid;
END;

CREATE INDEX idx_customers_active_contacts
ON customers(family_name, given_name, id, email_lower, phone_lower) WHERE is_archived = 0;
