-- 20261218040000 cart revision
-- Card money the service made late, after its request was closed as not made and its cart let
-- go, belongs in that cart only while the cart is as it was left: a cart paid another way,
-- emptied, parked or taken over by another sale since would take one customer's money as another
-- sale's overpayment. `carts.revision` counts every change of a cart's lines, payments, owner,
-- state or customer, whichever command makes it; `card_attempts.cart_revision` keeps the
-- revision its cart had when the request was closed as not made (NULL for one closed before,
-- which the register then counts as changed).
ALTER TABLE carts ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE card_attempts ADD COLUMN cart_revision INTEGER;

CREATE TRIGGER trg_carts_revision_update AFTER UPDATE OF name, status, owner_id, customer_id, transaction_type,
    parent_sale_id ON carts
BEGIN
    UPDATE carts SET revision = revision + 1 WHERE id = NEW.id;
END;

CREATE TRIGGER trg_cart_items_revision_insert AFTER INSERT ON cart_items
BEGIN
    UPDATE carts SET revision = revision + 1 WHERE id = NEW.cart_id;
END;

CREATE TRIGGER trg_cart_items_revision_update AFTER UPDATE ON cart_items
BEGIN
    UPDATE carts SET revision = revision + 1 WHERE id IN (OLD.cart_id, NEW.cart_id);
END;

CREATE TRIGGER trg_cart_items_revision_delete AFTER DELETE ON cart_items
BEGIN
    UPDATE carts SET revision = revision + 1 WHERE id = OLD.cart_id;
END;

CREATE TRIGGER trg_cart_payments_revision_insert AFTER INSERT ON cart_payments
BEGIN
    UPDATE carts SET revision = revision + 1 WHERE id = NEW.cart_id;
END;

CREATE TRIGGER trg_cart_payments_revision_delete AFTER DELETE ON cart_payments
BEGIN
    UPDATE carts SET revision = revision + 1 WHERE id = OLD.cart_id;
END;
