-- 20260901080100 shift report indexes
-- The discrepancy report and the shift history sum the cash allocations of many shifts at
-- once: these let every step from a shift to its sales, their allocations and the payment
-- method read one index entry instead of an index entry and a table row.
CREATE INDEX idx_closures_closed_at ON closures(closed_at);
CREATE INDEX idx_sales_closure_sale ON sales(closure_id, id);
CREATE INDEX idx_sale_payments_sale_allocation ON sale_payments(sale_id, payment_id, allocated_amount);
CREATE INDEX idx_payments_id_method ON payments(id, method);
