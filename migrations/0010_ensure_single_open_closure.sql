-- 20260324034005 ensure single open closure
CREATE UNIQUE INDEX idx_closures_single_open ON closures(status) WHERE status = 'OPEN';
