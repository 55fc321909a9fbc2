-- 20261217192000 cart line rates
-- A refund line carries the VAT rate of the receipt line it gives back as a value of its own.
-- Found by its value among the rates of today, it was refused once the manager had edited
-- (12 → 10 %) or deleted that rate, and a rate edited while the line waited in the cart would
-- have booked the refund at the new value. Other lines keep reading their rate through tax_id;
-- refund lines put in before this step keep theirs that way too.
ALTER TABLE cart_items ADD COLUMN tax_rate REAL;
