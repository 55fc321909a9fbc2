-- 20260417024358 mollie
ALTER TABLE settings ADD COLUMN mollie_api_token TEXT;
ALTER TABLE settings ADD COLUMN mollie_terminal_id TEXT;
ALTER TABLE payments ADD COLUMN external_id TEXT;
ALTER TABLE payments ADD COLUMN terminal_status TEXT;
