-- 20260901080200 cash report indexes
-- A discrepancy report over most of the shop's shifts walks the cash payments in id order and
-- their allocations by payment; these two serve that walk from index entries alone.
CREATE INDEX idx_payments_method_id ON payments(method, id);
CREATE INDEX idx_sale_payments_payment_sale ON sale_payments(payment_id, sale_id, allocated_amount);
