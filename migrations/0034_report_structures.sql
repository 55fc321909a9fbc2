-- 20261216110000 report structures
-- The cash sales of a shift are its sales' allocations to cash payments, which no index of a
-- single table can hold together: a report over years read three tables per allocation. This
-- copy holds each cash allocation with its sale's shift, ordered by shift, so a report reads
-- the allocations of the shifts it lists one index entry each. It is filled once here and the
-- triggers below follow every change to the allocations, to the sales and to the payments,
-- in whichever order the rows arrive.
CREATE TABLE shift_cash_allocations (
    sale_id TEXT NOT NULL,
    payment_id TEXT NOT NULL,
    closure_id TEXT NOT NULL,
    allocated_amount INTEGER NOT NULL,
    UNIQUE (sale_id, payment_id)
);
CREATE INDEX idx_shift_cash_allocations_closure ON shift_cash_allocations(closure_id, allocated_amount);

INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
SELECT sp.sale_id, sp.payment_id, s.closure_id, sp.allocated_amount
FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id JOIN payments p ON p.id = sp.payment_id
WHERE p.method = 'CASH';

CREATE TRIGGER trg_shift_cash_allocations_allocation_insert AFTER INSERT ON sale_payments
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = NEW.sale_id AND payment_id = NEW.payment_id;
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT NEW.sale_id, NEW.payment_id, s.closure_id, NEW.allocated_amount
    FROM sales s, payments p WHERE s.id = NEW.sale_id AND p.id = NEW.payment_id AND p.method = 'CASH';
END;

CREATE TRIGGER trg_shift_cash_allocations_allocation_update AFTER UPDATE ON sale_payments
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = OLD.sale_id AND payment_id = OLD.payment_id;
    DELETE FROM shift_cash_allocations WHERE sale_id = NEW.sale_id AND payment_id = NEW.payment_id;
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT NEW.sale_id, NEW.payment_id, s.closure_id, NEW.allocated_amount
    FROM sales s, payments p WHERE s.id = NEW.sale_id AND p.id = NEW.payment_id AND p.method = 'CASH';
END;

CREATE TRIGGER trg_shift_cash_allocations_allocation_delete AFTER DELETE ON sale_payments
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = OLD.sale_id AND payment_id = OLD.payment_id;
END;

CREATE TRIGGER trg_shift_cash_allocations_sale_insert AFTER INSERT ON sales
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = NEW.id;
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT sp.sale_id, sp.payment_id, NEW.closure_id, sp.allocated_amount
    FROM sale_payments sp JOIN payments p ON p.id = sp.payment_id
    WHERE sp.sale_id = NEW.id AND p.method = 'CASH';
END;

CREATE TRIGGER trg_shift_cash_allocations_sale_update AFTER UPDATE OF id, closure_id ON sales
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = OLD.id;
    DELETE FROM shift_cash_allocations WHERE sale_id = NEW.id;
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT sp.sale_id, sp.payment_id, NEW.closure_id, sp.allocated_amount
    FROM sale_payments sp JOIN payments p ON p.id = sp.payment_id
    WHERE sp.sale_id = NEW.id AND p.method = 'CASH';
END;

CREATE TRIGGER trg_shift_cash_allocations_sale_delete AFTER DELETE ON sales
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = OLD.id;
END;

CREATE TRIGGER trg_shift_cash_allocations_payment_insert AFTER INSERT ON payments
BEGIN
    DELETE FROM shift_cash_allocations
    WHERE payment_id = NEW.id AND sale_id IN (SELECT sale_id FROM sale_payments WHERE payment_id = NEW.id);
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT sp.sale_id, sp.payment_id, s.closure_id, sp.allocated_amount
    FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id
    WHERE sp.payment_id = NEW.id AND NEW.method = 'CASH';
END;

CREATE TRIGGER trg_shift_cash_allocations_payment_update AFTER UPDATE OF id, method ON payments
BEGIN
    DELETE FROM shift_cash_allocations
    WHERE payment_id = OLD.id AND sale_id IN (SELECT sale_id FROM sale_payments WHERE payment_id = OLD.id);
    DELETE FROM shift_cash_allocations
    WHERE payment_id = NEW.id AND sale_id IN (SELECT sale_id FROM sale_payments WHERE payment_id = NEW.id);
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT sp.sale_id, sp.payment_id, s.closure_id, sp.allocated_amount
    FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id
    WHERE sp.payment_id = NEW.id AND NEW.method = 'CASH';
END;

CREATE TRIGGER trg_shift_cash_allocations_payment_delete AFTER DELETE ON payments
BEGIN
    DELETE FROM shift_cash_allocations
    WHERE payment_id = OLD.id AND sale_id IN (SELECT sale_id FROM sale_payments WHERE payment_id = OLD.id);
END;

-- The VAT report of a month reads the lines of its sales by sale; this holds what it reads of
-- them, the rate, the price and the quantity, so no line's row is read.
CREATE INDEX idx_sale_items_sale_rate ON sale_items(sale_id, tax_rate, unit_price_gross, quantity);
