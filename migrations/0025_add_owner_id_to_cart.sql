-- 20260801172000 add owner id to cart
-- One active cart per logged-in user instead of one for the whole register.
ALTER TABLE carts ADD COLUMN owner_id TEXT;
DROP INDEX idx_carts_active;
CREATE UNIQUE INDEX idx_carts_active ON carts(owner_id, status) WHERE status = 'ACTIVE';
