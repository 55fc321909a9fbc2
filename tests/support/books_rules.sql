-- The rules the stored books keep at any moment, whatever the register did last. Each
-- statement names the rows that break its rule, one text a row: no row, no fault. Read by the
-- C++ shop-day test (tests/support/books_rules.hpp) and by the kill run's outside check
-- (e2e/lib/store_check.mjs); every statement ends with ";" at the end of a line.

-- Each customer's ledger sums to the balance, and no balance is below 0.
SELECT printf('customer %s: balance %d, ledger %d', c.id, c.credit_balance, COALESCE(SUM(t.amount), 0))
FROM customers c LEFT JOIN customer_credit_transactions t ON t.customer_id = c.id GROUP BY c.id
HAVING c.credit_balance != COALESCE(SUM(t.amount), 0) OR c.credit_balance < 0;

-- A voucher's remaining value is what it was issued at less what its payments took
-- (a refund onto it allocates a negative amount).
SELECT printf('voucher %s: remaining %d, issued at %d, allocated %d', v.code, v.remaining_value,
v.initial_value, COALESCE(SUM(sp.allocated_amount), 0))
FROM vouchers v LEFT JOIN payments p ON p.voucher_id = v.id
LEFT JOIN sale_payments sp ON sp.payment_id = p.id GROUP BY v.id
HAVING v.remaining_value != v.initial_value - COALESCE(SUM(sp.allocated_amount), 0);

-- A payment is in one cart, or in one sale, or kept linked to nothing because its money
-- moved: a released credit payment whose ledger nets to 0, a matched transfer, a card
-- payment the terminal took or a card payout the card service refunded.
SELECT printf('payment %s (%s): %d cart links, %d sale links', id, method, carts, sales) FROM (
  SELECT p.id, p.method,
    (SELECT COUNT(*) FROM cart_payments cp WHERE cp.payment_id = p.id) AS carts,
    (SELECT COUNT(*) FROM sale_payments sp WHERE sp.payment_id = p.id) AS sales,
    (p.method = 'CREDIT' AND EXISTS (SELECT 1 FROM customer_credit_transactions t WHERE t.payment_id = p.id)
       AND (SELECT SUM(t.amount) FROM customer_credit_transactions t WHERE t.payment_id = p.id) = 0)
    OR (p.method = 'QR' AND p.qr_status IS 'MATCHED')
    OR (p.method = 'CARD' AND p.terminal_status IS 'PAID') AS kept
  FROM payments p)
WHERE NOT (carts + sales = 1 OR (carts + sales = 0 AND kept));

-- Every series numbers its documents 1, 2, ... up to its counter, each once.
WITH docs(number) AS (SELECT sequence_number FROM sales UNION ALL SELECT sequence_number FROM closures
  UNION ALL SELECT sequence_number FROM cash_movements),
numbered AS (SELECT s.name, s.value, CAST(substr(d.number, length(s.name) + 2) AS INTEGER) AS n
  FROM sequences s LEFT JOIN docs d ON substr(d.number, 1, length(s.name) + 1) = s.name || '-'
  AND substr(d.number, length(s.name) + 2) GLOB '[0-9]*'
  AND substr(d.number, length(s.name) + 2) NOT GLOB '*[^0-9]*')
SELECT printf('series %s: counter %d, %d documents, %d distinct, from %s to %s', name, value, COUNT(n),
  COUNT(DISTINCT n), MIN(n), MAX(n)) FROM numbered GROUP BY name
HAVING COUNT(n) != value OR COUNT(DISTINCT n) != value OR (value > 0 AND (MIN(n) != 1 OR MAX(n) != value));

-- ... and no document carries a number of no series.
WITH docs(number) AS (SELECT sequence_number FROM sales UNION ALL SELECT sequence_number FROM closures
  UNION ALL SELECT sequence_number FROM cash_movements)
SELECT printf('document %s: no series numbers it', number) FROM docs d WHERE NOT EXISTS (
  SELECT 1 FROM sequences s WHERE substr(d.number, 1, length(s.name) + 1) = s.name || '-'
  AND substr(d.number, length(s.name) + 2) GLOB '[0-9]*'
  AND substr(d.number, length(s.name) + 2) NOT GLOB '*[^0-9]*');

-- No receipt line has gone back more often than it was sold: refund lines count against
-- the receipt's lines of the same price and product (a free-text line: the same name).
WITH sold AS (SELECT sale_id, product_id, CASE WHEN product_id IS NULL THEN name END AS name,
  unit_price_gross AS price, SUM(quantity) AS quantity FROM sale_items WHERE quantity > 0
  GROUP BY 1, 2, 3, 4),
back AS (SELECT r.parent_sale_id AS sale_id, i.product_id,
  CASE WHEN i.product_id IS NULL THEN i.name END AS name, i.unit_price_gross AS price,
  SUM(-i.quantity) AS quantity FROM sales r JOIN sale_items i ON i.sale_id = r.id
  WHERE r.transaction_type = 'REFUND' AND r.parent_sale_id IS NOT NULL AND i.quantity < 0
  GROUP BY 1, 2, 3, 4)
SELECT printf('sale %s, %s at %d: sold %g, refunded %g', b.sale_id, COALESCE(b.product_id, b.name),
  b.price, COALESCE(s.quantity, 0), b.quantity) FROM back b LEFT JOIN sold s ON s.sale_id = b.sale_id
  AND s.product_id IS b.product_id AND s.name IS b.name AND s.price = b.price
WHERE b.quantity > COALESCE(s.quantity, 0);

-- No receipt payment has been paid back beyond what it took ...
SELECT printf('payment %s: took %d, paid back %d', sp.payment_id, sp.allocated_amount,
  SUM(-rsp.allocated_amount))
FROM sale_payments sp JOIN payments c ON c.parent_payment_id = sp.payment_id
JOIN sale_payments rsp ON rsp.payment_id = c.id JOIN sales r ON r.id = rsp.sale_id
WHERE r.transaction_type = 'REFUND' AND r.parent_sale_id = sp.sale_id
GROUP BY sp.sale_id, sp.payment_id HAVING SUM(-rsp.allocated_amount) > sp.allocated_amount;

-- ... and every payout of a refund pays back a payment of the receipt it refunds.
SELECT printf('payout %s of refund %s: its payment is not one of the receipt', c.id, r.sequence_number)
FROM payments c JOIN sale_payments rsp ON rsp.payment_id = c.id JOIN sales r ON r.id = rsp.sale_id
WHERE c.parent_payment_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM sale_payments sp
  WHERE sp.payment_id = c.parent_payment_id AND sp.sale_id = r.parent_sale_id);

-- A voucher line sold issues one voucher per whole piece, no more and no fewer.
SELECT printf('sale line %s: %g pieces, %d vouchers issued', si.id, si.quantity, COUNT(v.id))
FROM sale_items si LEFT JOIN vouchers v ON v.issued_sale_item_id = si.id
WHERE si.item_type = 'VOUCHER' AND si.quantity > 0 GROUP BY si.id
HAVING COUNT(v.id) != CAST(si.quantity AS INTEGER);
