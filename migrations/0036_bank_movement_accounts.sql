-- 20261217090000 bank movement accounts
-- The shop's account a movement was booked on, as a statement header names it (its digits,
-- leading zeros dropped). NULL where nothing named it: movements stored before statements'
-- accounts were read, bank API downloads and statements without a header. A NULL account is
-- taken for the shop's own.
ALTER TABLE bank_transactions ADD COLUMN account TEXT;
