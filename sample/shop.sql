-- A small bookshop: customers, products, orders and their lines, with
-- foreign keys, indexes and a view. The rows are generated, but always the
-- same ones, so a session over this file prints the same figures each time.
PRAGMA foreign_keys = ON;

CREATE TABLE customers (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  city TEXT NOT NULL,
  joined_on TEXT NOT NULL
);

CREATE TABLE categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);

CREATE TABLE products (
  id INTEGER PRIMARY KEY,
  sku TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  category_id INTEGER NOT NULL REFERENCES categories (id) ON DELETE RESTRICT,
  price_cents INTEGER NOT NULL CHECK (price_cents > 0)
);

CREATE TABLE orders (
  id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers (id) ON DELETE CASCADE,
  placed_at TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'paid' CHECK (status IN ('paid', 'shipped', 'cancelled'))
);

CREATE TABLE order_items (
  order_id INTEGER NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  product_id INTEGER NOT NULL REFERENCES products (id),
  quantity INTEGER NOT NULL CHECK (quantity > 0),
  unit_price_cents INTEGER NOT NULL,
  PRIMARY KEY (order_id, product_id)
);

CREATE INDEX orders_customer ON orders (customer_id);
CREATE INDEX orders_placed_at ON orders (placed_at);
CREATE INDEX order_items_product ON order_items (product_id);

CREATE VIEW order_totals AS
SELECT o.id AS order_id,
       o.customer_id,
       o.placed_at,
       o.status,
       sum(i.quantity * i.unit_price_cents) AS total_cents
FROM orders AS o
JOIN order_items AS i ON i.order_id = o.id
GROUP BY o.id;

INSERT INTO categories (id, name) VALUES
  (1, 'Fiction'), (2, 'History'), (3, 'Science'), (4, 'Cooking'), (5, 'Travel'), (6, 'Children');

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600),
first(k, name) AS (VALUES (0, 'Ada'), (1, 'Bruno'), (2, 'Chiara'), (3, 'Dmitri'), (4, 'Elif'),
                          (5, 'Farah'), (6, 'Goran'), (7, 'Hana'), (8, 'Ines'), (9, 'Jonas'),
                          (10, 'Kofi'), (11, 'Lena')),
last(k, name) AS (VALUES (0, 'Moreau'), (1, 'Okafor'), (2, 'Lindqvist'), (3, 'Tanaka'),
                         (4, 'Novak'), (5, 'Silva'), (6, 'Haddad'), (7, 'Brennan'),
                         (8, 'Kowalski'), (9, 'Ferrari'), (10, 'Yilmaz')),
city(k, name) AS (VALUES (0, 'Lisbon'), (1, 'Lyon'), (2, 'Leeds'), (3, 'Ghent'), (4, 'Porto'),
                         (5, 'Turin'), (6, 'Bergen'), (7, 'Gdansk'), (8, 'Graz')),
people AS (
  SELECT i, (SELECT name FROM first WHERE k = i % 12) AS given,
            (SELECT name FROM last WHERE k = (i * 7) % 11) AS family,
            (SELECT name FROM city WHERE k = (i * 5 + i / 9) % 9) AS town
  FROM n
)
INSERT INTO customers (id, name, email, city, joined_on)
SELECT i, given || ' ' || family,
       lower(given) || '.' || lower(family) || '.' || i || '@example.com',
       town,
       date('2021-01-01', '+' || ((i * 37) % 1100) || ' days')
FROM people;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 240),
word(k, w) AS (VALUES (0, 'Silent'), (1, 'Northern'), (2, 'Hidden'), (3, 'Last'), (4, 'Golden'),
                      (5, 'Small'), (6, 'Long'), (7, 'Bright'), (8, 'Lost'), (9, 'Winter')),
noun(k, w) AS (VALUES (0, 'River'), (1, 'Kitchen'), (2, 'Harbour'), (3, 'Atlas'), (4, 'Garden'),
                      (5, 'Empire'), (6, 'Orbit'), (7, 'Journey'), (8, 'Forest'), (9, 'Letters'),
                      (10, 'Engine'), (11, 'Island'), (12, 'Market'))
INSERT INTO products (id, sku, title, category_id, price_cents)
SELECT i, printf('BK-%05d', i * 13),
       (SELECT w FROM word WHERE k = i % 10) || ' ' || (SELECT w FROM noun WHERE k = (i * 3) % 13)
         || ' ' || (i / 20 + 1),
       1 + (i * 7) % 6,
       499 + ((i * 173) % 3000)
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)
INSERT INTO orders (id, customer_id, placed_at, status)
SELECT i, 1 + (i * 389) % 600,
       datetime('2024-01-01 09:00:00', '+' || ((i * 211) % 525600) || ' minutes'),
       CASE WHEN i % 23 = 0 THEN 'cancelled' WHEN i < 2200 THEN 'shipped' ELSE 'paid' END
FROM n;

-- One to three lines per order, each a different product.
WITH RECURSIVE line(k) AS (VALUES (0), (1), (2))
INSERT INTO order_items (order_id, product_id, quantity, unit_price_cents)
SELECT o.id, p.id, 1 + (o.id + line.k) % 3, p.price_cents
FROM orders AS o
JOIN line ON line.k <= (o.id * 5) % 3
JOIN products AS p ON p.id = 1 + (o.id * 31 + line.k * 97) % 240;
