// Reads a register's pos.db and audit.db from outside the program, read-only, through the
// sqlite3 shell, and lists every broken rule of the stored data: the rules of the books that
// the C++ shop-day test reads too (tests/support/books_rules.sql), and those below that only
// a store the program may have been killed over needs.
//
// Each database is read inside one read transaction, so the report is one consistent state
// even while the register runs (its writers wait on our lock through their busy timeout). A database
// left with a hot journal by a killed program cannot be read read-only: the register rolls it
// back when it opens the file, so these checks run after the register has started again.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { APP_ID, REPO } from "./harness.mjs";
import { sqlite } from "./sqlite.mjs";

const BOOKS_RULES = readFileSync(join(REPO, "tests", "support", "books_rules.sql"), "utf8");
const BOOKS_MARK = "@@books";

export function dataFolder(dirs) {
  return join(dirs.dataHome, APP_ID);
}

function shell(file, sql) {
  return sqlite(file, sql, { readonly: true });
}

// Each row: the rule broken and what breaks it. The sale totals are compared with their lines,
// which holds for every sale of a shop whose vouchers carry no VAT of their own (a single-purpose
// voucher adds a redemption line that the cart's total does not hold).
const POS_VIOLATIONS = `
  SELECT 'integrity' AS rule, integrity_check AS detail FROM pragma_integrity_check WHERE integrity_check != 'ok'
  UNION ALL
  SELECT 'foreign key', "table" || ' row ' || rowid || ' names a missing ' || parent FROM pragma_foreign_key_check
  UNION ALL
  SELECT 'sale without lines', s.sequence_number FROM sales s
   WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_id = s.id)
  UNION ALL
  SELECT 'sale total differs from its lines', s.sequence_number || ': ' || s.total_amount || ' != ' || l.total
    FROM sales s JOIN (SELECT sale_id, SUM(CAST(ROUND(quantity * unit_price_gross) AS INTEGER)) AS total
                         FROM sale_items GROUP BY sale_id) l ON l.sale_id = s.id
   WHERE l.total != s.total_amount
  UNION ALL
  SELECT 'sale not covered by its allocations', s.sequence_number || ': ' || s.total_amount || ' vs ' || COALESCE(a.sum, 0)
    FROM sales s LEFT JOIN (SELECT sale_id, SUM(allocated_amount) AS sum FROM sale_payments GROUP BY sale_id) a
      ON a.sale_id = s.id
   WHERE (s.total_amount > 0 AND COALESCE(a.sum, 0) < s.total_amount)
      OR (s.total_amount < 0 AND COALESCE(a.sum, 0) > s.total_amount)
  UNION ALL
  SELECT 'credit payment of a sale differs from its ledger', p.id || ': allocated ' || sp.allocated_amount ||
         ', ledger ' || COALESCE(l.sum, 0)
    FROM sale_payments sp JOIN payments p ON p.id = sp.payment_id AND p.method = 'CREDIT'
    LEFT JOIN (SELECT payment_id, SUM(amount) AS sum FROM customer_credit_transactions GROUP BY payment_id) l
      ON l.payment_id = p.id
   WHERE COALESCE(l.sum, 0) != -sp.allocated_amount
  UNION ALL
  SELECT 'voucher status differs from its balance', v.code || ': ' || v.status || ' with ' || v.remaining_value
    FROM vouchers v
   WHERE (v.status = 'ACTIVE' AND v.remaining_value <= 0) OR (v.status = 'REDEEMED' AND v.remaining_value > 0)
  UNION ALL
  SELECT 'voucher line without its vouchers', si.id || ': ' || si.quantity || ' sold, ' ||
         (SELECT COUNT(*) FROM vouchers v WHERE v.issued_sale_item_id = si.id) || ' issued'
    FROM sale_items si
   WHERE si.item_type = 'VOUCHER' AND si.quantity > 0
     AND (SELECT COUNT(*) FROM vouchers v WHERE v.issued_sale_item_id = si.id) != CAST(si.quantity AS INTEGER)
  UNION ALL
  SELECT 'more than one open shift', COUNT(*) FROM closures WHERE status = 'OPEN' HAVING COUNT(*) > 1
`;

const POS_REPORT = `
SELECT json_object(
  'violations', (SELECT json_group_array(json_array(rule, detail)) FROM (${POS_VIOLATIONS}) AS v),
  'sales', (SELECT json_group_object(s.id, json_object(
              'number', s.sequence_number, 'total', s.total_amount,
              'lines', (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id),
              'payments', (SELECT COUNT(*) FROM sale_payments p WHERE p.sale_id = s.id)))
            FROM sales s),
  'cashMovements', (SELECT COUNT(*) FROM cash_movements),
  'closures', (SELECT COUNT(*) FROM closures)
);
`;

const GENESIS = "0".repeat(64);

// The chain's links and numbering, read without the key: the register's own verification
// (verify_audit_log) recomputes the hashes.
const AUDIT_REPORT = `
SELECT json_object(
  'violations', (SELECT json_group_array(json_array(rule, detail)) FROM (
      SELECT 'audit integrity' AS rule, integrity_check AS detail FROM pragma_integrity_check WHERE integrity_check != 'ok'
      UNION ALL
      SELECT 'audit numbering', COUNT(*) || ' entries numbered ' || MIN(sequence_number) || ' to ' || MAX(sequence_number)
        FROM audit_logs HAVING COUNT(*) > 0 AND (MIN(sequence_number) != 1 OR MAX(sequence_number) != COUNT(*))
      UNION ALL
      SELECT 'audit chain broken', 'entry ' || a.sequence_number
        FROM audit_logs a LEFT JOIN audit_logs p ON p.sequence_number = a.sequence_number - 1
       WHERE (a.sequence_number = 1 AND a.prev_hash != '${GENESIS}')
          OR (a.sequence_number > 1 AND (p.hash IS NULL OR a.prev_hash IS NOT p.hash))
    ) AS v),
  'entries', (SELECT COUNT(*) FROM audit_logs),
  'saleIds', (SELECT json_group_array(json_extract(details_json, '$.saleId')) FROM audit_logs
               WHERE action IN ('SALE_CHECKOUT', 'SALE_REFUND')),
  'writtenAtStart', (SELECT json_group_array(json_object('saleId', json_extract(details_json, '$.saleId'),
                                                         'severity', severity))
               FROM audit_logs WHERE action IN ('SALE_CHECKOUT', 'SALE_REFUND')
                AND json_extract(details_json, '$.writtenAtStart') IS 1)
);
`;

// Returns { violations: [[rule, detail]…], sales: {id: {number, total, lines, payments}},
// cashMovements, closures, audit: { entries, saleIds, writtenAtStart: [{saleId, severity}] } }.
export function checkStore(folder) {
  const [report, books] = shell(join(folder, "pos.db"), `BEGIN;\n${POS_REPORT}\n.print ${BOOKS_MARK}\n${BOOKS_RULES}\nCOMMIT;\n`)
    .split(`${BOOKS_MARK}\n`);
  const pos = JSON.parse(report);
  const audit = JSON.parse(shell(join(folder, "audit.db"), AUDIT_REPORT));
  const broken = books.split("\n").filter(Boolean).map((line) => ["books", line]);
  return {
    violations: [...pos.violations, ...broken, ...audit.violations],
    sales: pos.sales,
    cashMovements: pos.cashMovements,
    closures: pos.closures,
    audit: { entries: audit.entries, saleIds: audit.saleIds, writtenAtStart: audit.writtenAtStart },
  };
}
