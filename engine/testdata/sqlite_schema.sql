-- The schema that sqlite_statements.sql refers to.
CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT, type TEXT,
  value REAL, position INTEGER, status TEXT, score REAL, data TEXT, created_at TEXT,
  manager_id INTEGER, key TEXT, "index" TEXT, replace TEXT);
CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER, total REAL, status TEXT,
  created_at TEXT, note TEXT);
CREATE TABLE order_items (order_id INTEGER, product_id INTEGER, quantity INTEGER, price REAL);
CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, category TEXT, price REAL,
  tags TEXT);
CREATE TABLE events (id INTEGER PRIMARY KEY, user_id INTEGER, kind TEXT, payload TEXT, ts TEXT);
CREATE TABLE "odd table" ("key" TEXT, "select" INTEGER, "group" TEXT, [order] INTEGER,
  `from` TEXT);
CREATE INDEX users_name ON users(name);
CREATE VIEW active_users AS SELECT * FROM users WHERE status = 'active';
CREATE VIEW user_ids AS SELECT id FROM users;
CREATE VIRTUAL TABLE docs USING fts5(title, body);
CREATE TABLE indexed (a INTEGER);
CREATE TABLE "cross" (a INTEGER);
CREATE TABLE a (b TEXT);
