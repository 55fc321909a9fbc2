-- 20260320140524 setting
INSERT INTO settings (id, company_name, ico, dic, is_vat_payer, address, device_id,
                      sale_prefix, refund_prefix, void_prefix, closure_prefix,
                      cash_in_prefix, cash_out_prefix)
SELECT 1, '', '', NULL, 0, '', 'DEV1', 'S', 'R', 'V', 'C', 'IN', 'OUT'
WHERE NOT EXISTS (SELECT 1 FROM settings WHERE id = 1);
