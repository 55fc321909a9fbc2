-- 20260321070000 printer usb ids
ALTER TABLE settings ADD COLUMN printer_vid TEXT;
ALTER TABLE settings ADD COLUMN printer_pid TEXT;
