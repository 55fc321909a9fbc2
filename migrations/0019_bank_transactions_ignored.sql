-- 20260405100000 bank transactions ignored
ALTER TABLE bank_transactions ADD COLUMN matching_status TEXT NOT NULL DEFAULT 'UNMATCHED'
    CHECK (matching_status IN ('UNMATCHED', 'PARTIALLY_MATCHED', 'MATCHED', 'IGNORED'));
