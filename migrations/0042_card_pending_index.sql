-- 20261217190000 card pending index
-- The restore, the close and a change of the card token ask whether any cart holds a card
-- payment still waiting on the terminal; this keeps that question from visiting every card
-- payment the shop has ever taken.
CREATE INDEX idx_payments_card_pending ON payments(timestamp)
    WHERE method = 'CARD' AND terminal_status = 'PENDING';
