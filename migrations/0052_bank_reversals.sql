-- 20261218060000 bank reversals
-- A reversal is money the bank took back off a credit: it is stored as the movement it is (its
-- amount negative, money leaving the account) and linked here to the credit it takes back, each
-- credit at most once. A reversed credit settles nothing any more: the matching passes it over,
-- and the reversal's links to the credit's QR payments carry the credit's amounts negated, so
-- what a payment's links add up to is what it still holds. Both ends follow their movement's key
-- when the store takes a row over under another id.
CREATE TABLE bank_reversals (
    reversal_id TEXT NOT NULL,
    reversal_account TEXT NOT NULL,
    credit_id TEXT NOT NULL,
    credit_account TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (reversal_id, reversal_account),
    FOREIGN KEY (reversal_id, reversal_account)
        REFERENCES bank_transactions(id, account) ON DELETE CASCADE ON UPDATE CASCADE,
    FOREIGN KEY (credit_id, credit_account)
        REFERENCES bank_transactions(id, account) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE UNIQUE INDEX idx_bank_reversals_credit ON bank_reversals(credit_id, credit_account);
