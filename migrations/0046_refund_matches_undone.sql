-- 20261217194000 refund matches undone
-- Money coming in never pays a refund. A QR refund is stored as a QR payment with a symbol of
-- its own and PENDING, and the matching took it for a sale waiting for money: a credit quoting
-- its symbol marked it paid although the shop had paid the customer nothing. Such links are
-- undone here: the refund goes back to PENDING and the credit to UNMATCHED (an ignored credit
-- keeps its mark), so the credit is listed for the owner again. A refund is a payout of a
-- receipt's payment, a payment of a refund cart or refund sale, or one of no positive amount.
--
-- The audit trail is a database of its own, so what was undone waits in bank_refund_matches_undone
-- until the start-up has written an entry for each row into the trail and deleted the row.
CREATE TABLE bank_refund_matches_undone (
    match_id TEXT PRIMARY KEY NOT NULL,
    payment_id TEXT NOT NULL,
    bank_transaction_id TEXT NOT NULL,
    bank_transaction_account TEXT NOT NULL,
    amount INTEGER NOT NULL,
    payment_status TEXT,
    undone_at TEXT NOT NULL
);

INSERT INTO bank_refund_matches_undone
    (match_id, payment_id, bank_transaction_id, bank_transaction_account, amount, payment_status, undone_at)
SELECT m.id, m.payment_id, m.bank_transaction_id, m.bank_transaction_account, m.amount, p.qr_status,
       strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM bank_transaction_matches m
JOIN payments p ON p.id = m.payment_id
JOIN bank_transactions bt ON bt.id = m.bank_transaction_id AND bt.account = m.bank_transaction_account
WHERE p.method = 'QR' AND bt.amount > 0
  AND (p.parent_payment_id IS NOT NULL OR p.amount <= 0
       OR EXISTS (SELECT 1 FROM cart_payments cp JOIN carts c ON c.id = cp.cart_id
                  WHERE cp.payment_id = p.id AND c.transaction_type = 'REFUND')
       OR EXISTS (SELECT 1 FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id
                  WHERE sp.payment_id = p.id AND (s.transaction_type = 'REFUND' OR sp.allocated_amount < 0)));

DELETE FROM bank_transaction_matches WHERE id IN (SELECT match_id FROM bank_refund_matches_undone);

-- A refund left with no link waits again; a written-off one stays written off.
UPDATE payments SET qr_status = 'PENDING'
WHERE id IN (SELECT payment_id FROM bank_refund_matches_undone)
  AND qr_status IN ('MATCHED', 'PARTIALLY_MATCHED')
  AND NOT EXISTS (SELECT 1 FROM bank_transaction_matches m WHERE m.payment_id = payments.id);

-- The credit's status from the links it still has, as the matching sets it.
UPDATE bank_transactions SET matching_status = CASE
        WHEN amount <= (SELECT COALESCE(SUM(m.amount), 0) FROM bank_transaction_matches m
                        WHERE m.bank_transaction_id = bank_transactions.id
                          AND m.bank_transaction_account = bank_transactions.account)
             AND EXISTS (SELECT 1 FROM bank_transaction_matches m
                         WHERE m.bank_transaction_id = bank_transactions.id
                           AND m.bank_transaction_account = bank_transactions.account) THEN 'MATCHED'
        WHEN EXISTS (SELECT 1 FROM bank_transaction_matches m
                     WHERE m.bank_transaction_id = bank_transactions.id
                       AND m.bank_transaction_account = bank_transactions.account) THEN 'PARTIALLY_MATCHED'
        ELSE 'UNMATCHED' END
WHERE matching_status <> 'IGNORED'
  AND EXISTS (SELECT 1 FROM bank_refund_matches_undone u
              WHERE u.bank_transaction_id = bank_transactions.id
                AND u.bank_transaction_account = bank_transactions.account);
