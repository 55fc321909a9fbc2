-- 20261216120000 report trigger plans
-- A sale written (or its id or shift changed) copies its cash allocations into
-- shift_cash_allocations. Joined as first written, the planner, without statistics, went through
-- every cash payment of the shop by the method index and looked each one up among the sale's
-- allocations: every checkout read all the cash payments ever taken. The sale's own allocations
-- come first now, by its id, and each one's payment is looked up by its own.
DROP TRIGGER trg_shift_cash_allocations_sale_insert;
CREATE TRIGGER trg_shift_cash_allocations_sale_insert AFTER INSERT ON sales
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = NEW.id;
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT sp.sale_id, sp.payment_id, NEW.closure_id, sp.allocated_amount
    FROM sale_payments sp CROSS JOIN payments p ON p.id = sp.payment_id
    WHERE sp.sale_id = NEW.id AND p.method = 'CASH';
END;

DROP TRIGGER trg_shift_cash_allocations_sale_update;
CREATE TRIGGER trg_shift_cash_allocations_sale_update AFTER UPDATE OF id, closure_id ON sales
BEGIN
    DELETE FROM shift_cash_allocations WHERE sale_id = OLD.id;
    DELETE FROM shift_cash_allocations WHERE sale_id = NEW.id;
    INSERT INTO shift_cash_allocations (sale_id, payment_id, closure_id, allocated_amount)
    SELECT sp.sale_id, sp.payment_id, NEW.closure_id, sp.allocated_amount
    FROM sale_payments sp CROSS JOIN payments p ON p.id = sp.payment_id
    WHERE sp.sale_id = NEW.id AND p.method = 'CASH';
END;
