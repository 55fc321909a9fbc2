-- 20261216080000 voucher list index
-- The voucher list pages through the vouchers newest first: with this each page reads its own
-- rows in order instead of reading and sorting every voucher the shop has sold.
CREATE INDEX idx_vouchers_created_at_id ON vouchers(created_at, id);
