-- 20260801051600 add registry info
ALTER TABLE settings ADD COLUMN registry_info TEXT NOT NULL DEFAULT '';
