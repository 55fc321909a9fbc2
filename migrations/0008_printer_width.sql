-- 20260321050000 printer width
ALTER TABLE settings ADD COLUMN receipt_width_chars INTEGER NOT NULL DEFAULT 42;
