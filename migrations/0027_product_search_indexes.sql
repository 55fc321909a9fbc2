-- 20260901080000 product search indexes
-- The catalogue search walks one of these in its sort order and tests the text on the index
-- entries alone, so a page costs the rows before it, not a sort of every match. Only active
-- products are indexed: the "+" keeps the plain archive index out of the planner's choice, and
-- the search writes its archive test the same way.
CREATE INDEX idx_products_search_name ON products(name, sku, ean, plu) WHERE +is_archived = 0;
CREATE INDEX idx_products_search_price ON products(price_gross, name, sku, ean, plu) WHERE +is_archived = 0;
CREATE INDEX idx_products_search_priority ON products(priority, name, sku, ean, plu) WHERE +is_archived = 0;
-- Priorities repeat on most rows (most products have none), so a page by priority alone would
-- sort every row that shares one. These two keep such rows in row order, one per direction;
-- the search names them by ordering on "+priority", and only when it orders by nothing else
-- and tests no text (these entries hold no name).
CREATE INDEX idx_products_priority_asc ON products(+priority) WHERE +is_archived = 0;
CREATE INDEX idx_products_priority_desc ON products(+priority DESC) WHERE +is_archived = 0;
