-- 20260901090000 pending card payments
-- The polling task asks every 2 seconds for the card payments still pending from the last two
-- hours; this keeps that question from reading every payment the shop has ever taken.
CREATE INDEX idx_payments_pending_card ON payments(timestamp)
    WHERE method = 'CARD' AND terminal_status = 'PENDING' AND external_id IS NOT NULL;
