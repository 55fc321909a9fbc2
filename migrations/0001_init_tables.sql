-- 20260318100720 init tables
CREATE TABLE users (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('CASHIER', 'MANAGER')),
    pin TEXT NOT NULL,
    is_archived INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE categories (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT
);

CREATE TABLE taxes (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    rate REAL NOT NULL
);

CREATE TABLE products (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    price_gross INTEGER NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('GOODS', 'SERVICE')),
    tax_id TEXT NOT NULL REFERENCES taxes,
    category_id TEXT REFERENCES categories,
    priority INTEGER,
    plu TEXT,
    sku TEXT,
    ean TEXT,
    is_archived INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE fiscal_periods (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL,
    name TEXT NOT NULL,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('OPEN', 'CLOSED'))
);

CREATE TABLE closures (
    id TEXT PRIMARY KEY,
    sequence_number TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('OPEN', 'CLOSED')),
    opened_at TEXT NOT NULL,
    closed_at TEXT,
    opened_by TEXT NOT NULL REFERENCES users(id),
    fiscal_period_id TEXT NOT NULL REFERENCES fiscal_periods(id),
    closed_by TEXT REFERENCES users(id),
    starting_cash INTEGER NOT NULL,
    actual_cash INTEGER
);

CREATE TABLE sales (
    id TEXT PRIMARY KEY,
    sequence_number TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    total_amount INTEGER NOT NULL,
    transaction_type TEXT NOT NULL CHECK (transaction_type IN ('SALE', 'VOID', 'REFUND')),
    parent_sale_id TEXT REFERENCES sales(id),
    cashier_id TEXT NOT NULL REFERENCES users(id),
    closure_id TEXT NOT NULL REFERENCES closures(id),
    notes TEXT
);

CREATE TABLE sale_items (
    id TEXT PRIMARY KEY,
    sale_id TEXT NOT NULL REFERENCES sales ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products,
    quantity REAL NOT NULL,
    unit_price_gross INTEGER NOT NULL,
    tax_rate REAL NOT NULL
);

CREATE TABLE payments (
    id TEXT PRIMARY KEY,
    method TEXT NOT NULL CHECK (method IN ('CASH', 'CARD', 'QR')),
    amount INTEGER NOT NULL,
    timestamp TEXT NOT NULL
);

CREATE TABLE sale_payments (
    sale_id TEXT NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
    payment_id TEXT NOT NULL REFERENCES payments(id) ON DELETE CASCADE,
    allocated_amount INTEGER NOT NULL,
    PRIMARY KEY (sale_id, payment_id)
);

CREATE TABLE cash_movements (
    id TEXT PRIMARY KEY,
    sequence_number TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('IN', 'OUT')),
    amount INTEGER NOT NULL,
    note TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    cashier_id TEXT NOT NULL REFERENCES users(id),
    closure_id TEXT NOT NULL REFERENCES closures(id)
);

CREATE TABLE settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    company_name TEXT NOT NULL,
    ico TEXT NOT NULL,
    dic TEXT,
    is_vat_payer INTEGER NOT NULL DEFAULT 0,
    address TEXT NOT NULL,
    device_id TEXT NOT NULL,
    sale_prefix TEXT NOT NULL,
    refund_prefix TEXT NOT NULL,
    void_prefix TEXT NOT NULL,
    closure_prefix TEXT NOT NULL,
    cash_in_prefix TEXT NOT NULL,
    cash_out_prefix TEXT NOT NULL
);
