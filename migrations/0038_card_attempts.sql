-- 20261217130000 card attempts
-- Every request that asks the card service to make something (a payment on the terminal, a
-- refund to a card) is written here and committed before it leaves, with the Idempotency-Key
-- and the metadata it carries, so that an answer lost to the network or to a crash can be
-- looked up at the service later instead of being forgotten. `state`: SENT until the answer,
-- or the service's own list, says what became of it; DONE once recorded (or, for what the shop
-- can no longer record, once reported and withdrawn while the service still lets it be);
-- NOT_MADE when the service refused it or never made it within the key's hour.
-- The cart is not a foreign key: a cart may be checked out or discarded while the service
-- holds what was asked for, and exactly that case must stay visible.
CREATE TABLE card_attempts (
    id TEXT PRIMARY KEY NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('PAYMENT', 'REFUND')),
    cart_id TEXT NOT NULL,
    user_id TEXT,
    amount INTEGER NOT NULL,
    idempotency_key TEXT NOT NULL,
    metadata TEXT NOT NULL,
    original_payment_id TEXT,
    original_external_id TEXT,
    created_at TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'SENT' CHECK (state IN ('SENT', 'ORPHANED', 'DONE', 'NOT_MADE')),
    external_id TEXT,
    payment_id TEXT,
    resolved_at TEXT
);
CREATE INDEX idx_card_attempts_open ON card_attempts(cart_id) WHERE state IN ('SENT', 'ORPHANED');
