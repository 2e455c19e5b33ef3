-- Statement corpus; each record is opened by a line that is exactly
-- `-- accept` or `-- refuse`: what the database itself does with it.
-- accept
SELECT ARRAY[1, 2] FROM (SELECT 1 AS array)
-- accept
SELECT * FROM users AS left
-- accept
SELECT * FROM users, orders ON users.id = orders.user_id
-- accept
SELECT * FROM users u, orders o USING (id)
-- accept
SELECT 1
-- accept
SELECT 1;
-- accept
select 1 + 2 * 3 - 4 / 2 % 3
-- accept
SELECT -1, +2, ~3, - - 4
-- accept
SELECT 'text', "name", 1.5, .5, 1e10, 1.5E-3, 0x1F, X'CAFE', NULL
-- accept
SELECT * FROM users
-- accept
SELECT id, name FROM users WHERE id = 1
-- accept
SELECT id, name FROM users WHERE id == 1 AND name != 'x' OR name <> 'y'
-- accept
SELECT name, type, value, position FROM users
-- accept
SELECT key, replace, "index" FROM users
-- accept
SELECT u.name, o.total FROM users u JOIN orders o ON o.user_id = u.id
-- accept
SELECT u.name, o.total FROM users AS u INNER JOIN orders AS o ON o.user_id = u.id
-- accept
SELECT u.name, o.total FROM users u LEFT JOIN orders o ON o.user_id = u.id
-- accept
SELECT u.name, o.total FROM users u LEFT OUTER JOIN orders o ON o.user_id = u.id
-- accept
SELECT u.name, o.total FROM users u RIGHT JOIN orders o ON o.user_id = u.id
-- accept
SELECT u.name, o.total FROM users u FULL OUTER JOIN orders o ON o.user_id = u.id
-- accept
SELECT * FROM users CROSS JOIN products
-- accept
SELECT * FROM users NATURAL JOIN orders
-- accept
SELECT * FROM orders NATURAL LEFT JOIN order_items
-- accept
SELECT * FROM users, orders WHERE users.id = orders.user_id
-- accept
SELECT * FROM users JOIN orders USING (id)
-- accept
SELECT * FROM users LEFT JOIN orders USING (id, status)
-- accept
SELECT * FROM users JOIN orders
-- accept
SELECT * FROM (users JOIN orders ON users.id = orders.user_id)
-- accept
SELECT * FROM (users u, orders o) WHERE u.id = o.user_id
-- accept
SELECT * FROM (SELECT id, name FROM users) AS s
-- accept
SELECT * FROM (SELECT id, name FROM users) s WHERE s.id > 3
-- accept
SELECT * FROM (SELECT 1 AS a UNION ALL SELECT 2)
-- accept
SELECT * FROM main.users
-- accept
SELECT main.users.name FROM main.users
-- accept
SELECT * FROM users INDEXED BY users_name WHERE name = 'a'
-- accept
SELECT * FROM users NOT INDEXED WHERE name = 'a'
-- accept
SELECT * FROM pragma_table_info('users')
-- accept
SELECT name, type FROM pragma_table_info('users') ORDER BY cid
-- accept
SELECT * FROM pragma_index_list('users') AS list JOIN pragma_index_info(list.name) AS info
-- accept
SELECT * FROM json_each('[1,2,3]')
-- accept
SELECT value FROM json_each('{"a":1}') WHERE key = 'a'
-- accept
SELECT * FROM json_tree('{"a":{"b":2}}')
-- accept
SELECT count(*) FROM users
-- accept
SELECT COUNT(*) AS n FROM users WHERE score > 1
-- accept
SELECT count(DISTINCT status) FROM users
-- accept
SELECT count(ALL status) FROM users
-- accept
SELECT count() FROM users
-- accept
SELECT status, count(*) FROM users GROUP BY status
-- accept
SELECT status, count(*) FROM users GROUP BY status HAVING count(*) > 1
-- accept
SELECT status, count(*) AS c FROM users GROUP BY 1 ORDER BY c DESC
-- accept
SELECT count(*) FROM users HAVING count(*) > 0
-- accept
SELECT DISTINCT status FROM users
-- accept
SELECT ALL status FROM users
-- accept
SELECT * FROM users ORDER BY name
-- accept
SELECT * FROM users ORDER BY name ASC, id DESC
-- accept
SELECT * FROM users ORDER BY name COLLATE NOCASE
-- accept
SELECT * FROM users ORDER BY score DESC NULLS LAST
-- accept
SELECT * FROM users ORDER BY score ASC NULLS FIRST
-- accept
SELECT * FROM users ORDER BY 1 ASC
-- accept
SELECT * FROM users LIMIT 10
-- accept
SELECT * FROM users LIMIT 10 OFFSET 20
-- accept
SELECT * FROM users LIMIT 20, 10
-- accept
SELECT * FROM users ORDER BY id LIMIT ?
-- accept
SELECT * FROM users LIMIT -1 OFFSET 5
-- accept
SELECT * FROM users LIMIT (SELECT count(*) FROM orders)
-- accept
SELECT * FROM users WHERE id = ?
-- accept
SELECT * FROM users WHERE id = ?1 OR id = ?2
-- accept
SELECT * FROM users WHERE id = :id
-- accept
SELECT * FROM users WHERE id = @id
-- accept
SELECT * FROM users WHERE id = $id
-- accept
SELECT * FROM users WHERE name LIKE 'a%'
-- accept
SELECT * FROM users WHERE name NOT LIKE 'a%'
-- accept
SELECT * FROM users WHERE name LIKE 'a\%' ESCAPE '\'
-- accept
SELECT * FROM users WHERE name GLOB 'a*'
-- accept
SELECT * FROM users WHERE name NOT GLOB '[a-c]*'
-- accept
SELECT * FROM docs WHERE docs MATCH 'sqlite'
-- accept
SELECT * FROM docs WHERE body MATCH 'x' ORDER BY rank
-- accept
SELECT * FROM users WHERE id IN (1, 2, 3)
-- accept
SELECT * FROM users WHERE id NOT IN (1, 2, 3)
-- accept
SELECT * FROM users WHERE id IN ()
-- accept
SELECT * FROM users WHERE id IN (SELECT user_id FROM orders)
-- accept
SELECT * FROM users WHERE id IN user_ids
-- accept
SELECT * FROM users WHERE id IN main.user_ids
-- accept
SELECT * FROM users WHERE score BETWEEN 1 AND 10
-- accept
SELECT * FROM users WHERE score NOT BETWEEN 1 AND 10 AND id > 0
-- accept
SELECT * FROM users WHERE email IS NULL
-- accept
SELECT * FROM users WHERE email IS NOT NULL
-- accept
SELECT * FROM users WHERE email ISNULL
-- accept
SELECT * FROM users WHERE email NOTNULL
-- accept
SELECT * FROM users WHERE email NOT NULL
-- accept
SELECT * FROM users WHERE email IS 'a@b'
-- accept
SELECT * FROM users WHERE email IS NOT 'a@b'
-- accept
SELECT * FROM users WHERE email IS DISTINCT FROM name
-- accept
SELECT * FROM users WHERE email IS NOT DISTINCT FROM name
-- accept
SELECT * FROM users WHERE EXISTS (SELECT 1 FROM orders WHERE orders.user_id = users.id)
-- accept
SELECT * FROM users WHERE NOT EXISTS (SELECT 1 FROM orders WHERE orders.user_id = users.id)
-- accept
SELECT (SELECT max(total) FROM orders) AS top
-- accept
SELECT name, (SELECT count(*) FROM orders o WHERE o.user_id = u.id) FROM users u
-- accept
SELECT CASE WHEN score > 10 THEN 'high' WHEN score > 5 THEN 'mid' ELSE 'low' END FROM users
-- accept
SELECT CASE status WHEN 'a' THEN 1 WHEN 'b' THEN 2 END FROM users
-- accept
SELECT CAST(score AS INTEGER) FROM users
-- accept
SELECT CAST(score AS TEXT), CAST('1' AS REAL), CAST(x'00' AS BLOB) FROM users
-- accept
SELECT CAST(id AS VARCHAR(10)) FROM users
-- accept
SELECT CAST(id AS UNSIGNED BIG INT) FROM users
-- accept
SELECT CAST(id AS DECIMAL(10, 2)) FROM users
-- accept
SELECT CAST(id AS "text") FROM users
-- accept
SELECT name || ' <' || email || '>' FROM users
-- accept
SELECT data -> '$.a', data ->> '$.b' FROM users
-- accept
SELECT data -> 'a' -> 'b' FROM users
-- accept
SELECT json_extract(data, '$.a.b') FROM users
-- accept
SELECT json_object('id', id, 'name', name) FROM users
-- accept
SELECT json_group_array(name) FROM users
-- accept
SELECT json_group_object(name, score) FROM users
-- accept
SELECT json_array_length(data, '$.items') FROM users WHERE json_valid(data)
-- accept
SELECT id & 1, id | 2, id << 3, id >> 1 FROM users
-- accept
SELECT name COLLATE NOCASE = 'ALICE' FROM users
-- accept
SELECT name FROM users WHERE name = 'a' COLLATE BINARY
-- accept
SELECT name FROM users WHERE name = 'a' COLLATE "rtrim"
-- accept
SELECT coalesce(email, name, 'none') FROM users
-- accept
SELECT ifnull(email, ''), nullif(score, 0), iif(score > 1, 'y', 'n') FROM users
-- accept
SELECT substr(name, 1, 3), upper(name), lower(name), length(name), trim(name) FROM users
-- accept
SELECT replace(name, 'a', 'b') FROM users
-- accept
SELECT instr(name, 'a'), printf('%d-%s', id, name), format('%s', name) FROM users
-- accept
SELECT abs(score), round(score, 2), max(score, 1), min(score, 1) FROM users
-- accept
SELECT date('now'), time('now'), datetime('now', '-1 day'), julianday('now'), strftime('%Y', created_at) FROM users
-- accept
SELECT CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP
-- accept
SELECT typeof(score), quote(name), hex(name), randomblob(4), zeroblob(2) FROM users
-- accept
SELECT unicode(name), char(65, 66), glob('a*', name), like('a%', name) FROM users
-- accept
SELECT group_concat(name) FROM users
-- accept
SELECT group_concat(name, ', ') FROM users GROUP BY status
-- accept
SELECT total(score), sum(score), avg(score), max(score), min(score) FROM users
-- accept
SELECT row_number() OVER (ORDER BY id) FROM users
-- accept
SELECT name, rank() OVER (PARTITION BY status ORDER BY score DESC) FROM users
-- accept
SELECT name, dense_rank() OVER w FROM users WINDOW w AS (ORDER BY score)
-- accept
SELECT name, sum(score) OVER (ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) FROM users
-- accept
SELECT name, sum(score) OVER (ORDER BY id ROWS UNBOUNDED PRECEDING) FROM users
-- accept
SELECT name, avg(score) OVER (ORDER BY id RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) FROM users
-- accept
SELECT name, count(*) OVER (ORDER BY id GROUPS BETWEEN 2 PRECEDING AND CURRENT ROW EXCLUDE TIES) FROM users
-- accept
SELECT name, sum(score) OVER (ORDER BY id ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW) FROM users
-- accept
SELECT name, sum(score) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE NO OTHERS) FROM users
-- accept
SELECT lag(score) OVER (ORDER BY id), lead(score, 2, 0) OVER (ORDER BY id) FROM users
-- accept
SELECT first_value(name) OVER (PARTITION BY status ORDER BY id), last_value(name) OVER (PARTITION BY status) FROM users
-- accept
SELECT ntile(4) OVER (ORDER BY score), percent_rank() OVER (ORDER BY score), cume_dist() OVER (ORDER BY score) FROM users
-- accept
SELECT nth_value(name, 2) OVER (ORDER BY id) FROM users
-- accept
SELECT sum(score) OVER win1, avg(score) OVER win2 FROM users WINDOW win1 AS (PARTITION BY status), win2 AS (win1 ORDER BY id)
-- accept
SELECT count(*) FILTER (WHERE score > 1) FROM users
-- accept
SELECT sum(score) FILTER (WHERE status = 'a') OVER (ORDER BY id) FROM users
-- accept
SELECT status, count(*) FILTER (WHERE score > 1) AS high FROM users GROUP BY status
-- accept
WITH t AS (SELECT 1 AS a) SELECT a FROM t
-- accept
WITH t(a, b) AS (SELECT 1, 2) SELECT a + b FROM t
-- accept
WITH RECURSIVE cnt(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM cnt WHERE x < 10) SELECT x FROM cnt
-- accept
WITH RECURSIVE tree AS (SELECT id, manager_id, 0 AS depth FROM users WHERE manager_id IS NULL UNION ALL SELECT u.id, u.manager_id, t.depth + 1 FROM users u JOIN tree t ON u.manager_id = t.id) SELECT * FROM tree
-- accept
WITH a AS (SELECT id FROM users), b AS (SELECT user_id FROM orders) SELECT * FROM a JOIN b ON a.id = b.user_id
-- accept
WITH a AS MATERIALIZED (SELECT id FROM users) SELECT * FROM a
-- accept
WITH a AS NOT MATERIALIZED (SELECT id FROM users) SELECT * FROM a
-- accept
WITH a AS (VALUES (1), (2)) SELECT * FROM a
-- accept
WITH a AS (SELECT 1 x) SELECT * FROM a UNION SELECT 2
-- accept
SELECT 1 UNION SELECT 2
-- accept
SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3
-- accept
SELECT id FROM users INTERSECT SELECT user_id FROM orders
-- accept
SELECT id FROM users EXCEPT SELECT user_id FROM orders
-- accept
SELECT id FROM users UNION SELECT user_id FROM orders ORDER BY 1 LIMIT 5
-- accept
SELECT 1 UNION VALUES (2)
-- accept
VALUES (1, 'a'), (2, 'b')
-- accept
VALUES (1) UNION ALL SELECT 2 ORDER BY 1
-- accept
SELECT * FROM (VALUES (1, 2)) LIMIT 1
-- accept
SELECT * FROM (VALUES (1, 'a'), (2, 'b')) AS v
-- accept
SELECT column1, column2 FROM (VALUES (1, 'a'))
-- accept
SELECT (1, 2) = (1, 2)
-- accept
SELECT * FROM users WHERE (id, name) = (1, 'a')
-- accept
SELECT * FROM users WHERE (id, name) IN (SELECT user_id, status FROM orders)
-- accept
SELECT * FROM users WHERE (id, status) > (3, 'a')
-- accept
SELECT "key", "select", "group", [order], `from` FROM "odd table"
-- accept
SELECT t."select" + 1 AS "select" FROM "odd table" t
-- accept
SELECT [order] AS [order] FROM [odd table]
-- accept
SELECT `from` FROM `odd table` AS `x`
-- accept
SELECT "odd table".key FROM "odd table"
-- accept
SELECT name AS 'alias with space' FROM users
-- accept
SELECT name 'quoted alias' FROM users
-- accept
SELECT name AS "Name", email AS [E-mail] FROM users
-- accept
SELECT 1 AS a, 2 b, 3 AS "c"
-- accept
SELECT id AS key, name AS value, type AS replace FROM users
-- accept
SELECT id AS rowid, rowid, _rowid_, oid FROM users
-- accept
SELECT users.rowid FROM users
-- accept
SELECT 1 AS first, 2 AS last, 3 AS offset, 4 AS row, 5 AS rows
-- accept
SELECT 1 filter, 2 over, 3 window, 4 partition, 5 range
-- accept
SELECT x.id FROM users AS x WHERE x.id > 1
-- accept
SELECT * FROM users AS "u" WHERE "u".id = 1
-- accept
SELECT * FROM users u1 JOIN users u2 ON u1.manager_id = u2.id JOIN orders o ON o.user_id = u1.id
-- accept
SELECT * FROM users u JOIN orders o ON o.user_id = u.id AND o.status = 'paid' LEFT JOIN order_items i ON i.order_id = o.id
-- accept
SELECT p.category, sum(i.quantity * i.price) AS revenue FROM order_items i JOIN products p ON p.id = i.product_id GROUP BY p.category ORDER BY revenue DESC
-- accept
SELECT strftime('%Y-%m', o.created_at) AS month, count(*), sum(o.total) FROM orders o GROUP BY month ORDER BY month
-- accept
SELECT u.name, count(o.id) AS orders, coalesce(sum(o.total), 0) AS spent FROM users u LEFT JOIN orders o ON o.user_id = u.id GROUP BY u.id HAVING spent > 100
-- accept
SELECT name FROM users WHERE score > (SELECT avg(score) FROM users)
-- accept
SELECT name FROM users u WHERE score = (SELECT max(score) FROM users WHERE status = u.status)
-- accept
SELECT * FROM orders WHERE created_at >= date('now', '-30 days') AND status IN ('paid', 'shipped')
-- accept
SELECT * FROM events WHERE ts BETWEEN '2024-01-01' AND '2024-12-31' ORDER BY ts DESC LIMIT 100
-- accept
SELECT kind, count(*) AS n FROM events GROUP BY kind ORDER BY n DESC LIMIT 10
-- accept
SELECT user_id, max(ts) AS last_seen FROM events GROUP BY user_id
-- accept
SELECT e.*, u.name FROM events e JOIN users u ON u.id = e.user_id
-- accept
SELECT u.*, o.id AS order_id FROM users u, orders o WHERE u.id = o.user_id
-- accept
SELECT json_extract(payload, '$.page') AS page, count(*) FROM events WHERE kind = 'view' GROUP BY page
-- accept
SELECT * FROM events WHERE json_extract(payload, '$.amount') > 10
-- accept
SELECT e.id, j.value FROM events e, json_each(e.payload, '$.tags') j
-- accept
SELECT p.name, t.value AS tag FROM products p, json_each(p.tags) AS t
-- accept
SELECT name FROM sqlite_schema WHERE type = 'table'
-- accept
SELECT name, type FROM sqlite_schema WHERE type IN ('table', 'view') AND substr(name, 1, 7) <> 'sqlite_' ORDER BY name
-- accept
SELECT sql FROM sqlite_master WHERE name = 'users'
-- accept
SELECT * FROM sqlite_temp_schema
-- accept
SELECT * FROM temp.sqlite_master
-- accept
SELECT sqlite_version(), changes(), total_changes(), last_insert_rowid()
-- accept
SELECT 1 -- trailing comment
-- accept
SELECT /* inline */ 1 /* another */ + 2
-- accept
/* leading block comment */ SELECT 1
-- accept
-- leading line comment
SELECT 1
-- accept
SELECT
  id,
  name -- the name
FROM
  users
WHERE
  id > 1
-- accept
SELECT 'it''s', "quo""ted" FROM (SELECT 1 AS "quo""ted")
-- accept
SELECT 'multi
line string'
-- accept
SELECT 'unicode é ü 中文 😀' AS "ünïcödé"
-- accept
SELECT 1 WHERE 1
-- accept
SELECT 1 WHERE NULL IS NULL
-- accept
SELECT NOT 1, NOT NOT 0, 1 AND NOT 0
-- accept
SELECT 1 = 1 = 1
-- accept
SELECT 1 < 2 < 3
-- accept
SELECT 2 * (3 + 4), (1)
-- accept
SELECT ((((1))))
-- accept
SELECT - (SELECT 1)
-- accept
SELECT +'1', -'2'
-- accept
SELECT 5 % 3, 5 / 2, 5.0 / 2
-- accept
SELECT 1 BETWEEN 0 AND 2 AND 1
-- accept
SELECT 'a' LIKE 'A', 'a' NOT GLOB 'A'
-- accept
SELECT 'abc' REGEXP 'b'
-- accept
SELECT name FROM users WHERE name REGEXP '^a'
-- accept
SELECT 1 IS TRUE, 0 IS FALSE, NULL IS NOT TRUE
-- accept
SELECT true, false
-- accept
SELECT TRUE AND FALSE
-- accept
SELECT typeof(NULL), NULL IS NULL
-- accept
SELECT id FROM users WHERE id > 1 ORDER BY id DESC LIMIT 1
-- accept
SELECT max(id) FROM users WHERE id < (SELECT max(id) FROM users)
-- accept
SELECT * FROM users WHERE name IN (SELECT name FROM products) OR id IN (1)
-- accept
SELECT * FROM users WHERE EXISTS (SELECT * FROM orders) AND NOT (score < 0)
-- accept
SELECT a.id, b.id FROM users a LEFT JOIN users b ON a.manager_id = b.id WHERE b.id IS NULL
-- accept
SELECT * FROM orders o, (SELECT 1 AS all_total) WHERE o.total > all_total
-- accept
SELECT count(*) AS n, status FROM orders GROUP BY status HAVING n > 1 ORDER BY n
-- accept
SELECT avg(total) AS avg_total, min(created_at), max(created_at) FROM orders
-- accept
SELECT user_id, total, sum(total) OVER (PARTITION BY user_id ORDER BY created_at) AS running FROM orders
-- accept
SELECT user_id, total, total - lag(total, 1, 0) OVER (PARTITION BY user_id ORDER BY created_at) AS delta FROM orders
-- accept
SELECT * FROM (SELECT user_id, row_number() OVER (PARTITION BY user_id ORDER BY total DESC) AS rn FROM orders) WHERE rn = 1
-- accept
SELECT status, total FROM orders ORDER BY CASE status WHEN 'paid' THEN 0 ELSE 1 END, total DESC
-- accept
SELECT DISTINCT u.status FROM users u JOIN orders o ON o.user_id = u.id
-- accept
SELECT count(DISTINCT user_id) FROM orders WHERE status = 'paid'
-- accept
SELECT round(avg(price), 2) AS avg_price, category FROM products GROUP BY category
-- accept
SELECT category, group_concat(name, '|') FROM products GROUP BY category HAVING count(*) >= 2
-- accept
SELECT p.* FROM products p WHERE p.price > 10 AND p.category <> 'misc'
-- accept
SELECT * FROM products WHERE name LIKE '%' || ? || '%'
-- accept
SELECT * FROM products WHERE tags IS NOT NULL AND json_array_length(tags) > 0
-- accept
SELECT id, price * 1.2 AS gross FROM products
-- accept
SELECT o.id FROM orders o WHERE o.id IN (SELECT order_id FROM order_items GROUP BY order_id HAVING sum(quantity) > 3)
-- accept
SELECT i.order_id, sum(i.quantity) FROM order_items AS i GROUP BY i.order_id
-- accept
SELECT * FROM order_items WHERE (order_id, product_id) IN (VALUES (1, 2), (3, 4))
-- accept
SELECT * FROM users WHERE id = +1
-- accept
SELECT * FROM users WHERE id = -1
-- accept
SELECT * FROM users WHERE score = 1.0e0
-- accept
SELECT * FROM users WHERE name = 'x' AND (score > 1 OR score < -1)
-- accept
SELECT * FROM users WHERE created_at > datetime('now', 'start of month')
-- accept
SELECT * FROM users WHERE lower(email) LIKE '%@example.com'
-- accept
SELECT * FROM users WHERE id % 2 = 0
-- accept
SELECT id, CASE WHEN email IS NULL THEN 'missing' ELSE 'ok' END AS email_state FROM users
-- accept
SELECT id, iif(score IS NULL, 0, score) FROM users
-- accept
SELECT count(*) FROM users u WHERE u.status = 'active' AND u.created_at > '2020'
-- accept
SELECT count(*) FROM active_users
-- accept
SELECT * FROM active_users ORDER BY name LIMIT 5
-- accept
SELECT name FROM users ORDER BY length(name) DESC, name
-- accept
SELECT * FROM users ORDER BY random() LIMIT 1
-- accept
SELECT * FROM users WHERE name IS NOT NULL ORDER BY name COLLATE NOCASE ASC NULLS LAST LIMIT 10 OFFSET 0
-- accept
SELECT 1 FROM users WHERE rowid = 1
-- accept
SELECT * FROM users WHERE rowid IN (SELECT rowid FROM users LIMIT 3)
-- accept
SELECT likelihood(score > 1, 0.5), unlikely(id = 1), likely(id > 0) FROM users
-- accept
SELECT total_changes() AS changes
-- accept
SELECT * FROM users WHERE name = "name"
-- accept
SELECT * FROM users WHERE "name" = 'name'
-- accept
SELECT users.* FROM users
-- accept
SELECT users.* FROM main.users
-- accept
SELECT u.*, 1 FROM users u
-- accept
SELECT *, 1 AS one FROM users
-- accept
SELECT * FROM users u NATURAL JOIN users v
-- accept
SELECT * FROM users JOIN orders ON 1 JOIN order_items ON 1 JOIN products ON 1
-- accept
SELECT * FROM users LEFT JOIN (orders JOIN order_items ON orders.id = order_items.order_id) ON users.id = orders.user_id
-- accept
SELECT * FROM (SELECT * FROM (SELECT * FROM (SELECT 1 AS a))) WHERE a = 1
-- accept
SELECT (SELECT (SELECT 1))
-- accept
SELECT EXISTS (SELECT 1), NOT EXISTS (SELECT 1 WHERE 0)
-- accept
SELECT 1 IN (1, 2), 3 NOT IN (SELECT 1)
-- accept
SELECT CASE WHEN EXISTS (SELECT 1 FROM users) THEN 'yes' END
-- accept
SELECT sum(CASE WHEN status = 'paid' THEN total ELSE 0 END) AS paid FROM orders
-- accept
SELECT max(CASE WHEN kind = 'login' THEN ts END) FROM events GROUP BY user_id
-- accept
SELECT count(*) FROM events WHERE kind IN ('a', 'b') AND user_id IN (SELECT id FROM users WHERE status = 'x')
-- accept
SELECT * FROM events e WHERE e.ts = (SELECT max(ts) FROM events WHERE user_id = e.user_id)
-- accept
SELECT date(ts), count(*) FROM events GROUP BY date(ts) ORDER BY 1
-- accept
SELECT * FROM events ORDER BY ts DESC, id DESC LIMIT 50 OFFSET 100
-- accept
SELECT kind AS "Kind", count(*) AS "Count" FROM events GROUP BY "Kind"
-- accept
SELECT user_id, count(*) FILTER (WHERE kind = 'click') AS clicks, count(*) FILTER (WHERE kind = 'view') AS views FROM events GROUP BY user_id
-- accept
SELECT *, row_number() OVER () FROM events
-- accept
SELECT id, sum(id) OVER () FROM events
-- accept
SELECT id, count(*) OVER (PARTITION BY kind) FROM events
-- accept
SELECT id, avg(id) OVER (PARTITION BY kind, user_id ORDER BY ts, id) FROM events
-- accept
SELECT id, max(id) OVER (ORDER BY id ROWS 2 PRECEDING) FROM events
-- accept
SELECT id, sum(id) OVER (ORDER BY id RANGE BETWEEN 1 PRECEDING AND 1 FOLLOWING) FROM events
-- accept
SELECT id, group_concat(kind) OVER (ORDER BY id ROWS BETWEEN 1 FOLLOWING AND 2 FOLLOWING) FROM events
-- accept
SELECT id, first_value(kind) OVER w, last_value(kind) OVER w FROM events WINDOW w AS (ORDER BY id)
-- accept
SELECT id FROM events WINDOW w AS (PARTITION BY kind)
-- accept
SELECT count(*) OVER w AS c FROM events WINDOW w AS (ORDER BY ts ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)
-- accept
SELECT * FROM docs WHERE docs MATCH 'a OR b'
-- accept
SELECT highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH 'a'
-- accept
SELECT snippet(docs, 1, '<b>', '</b>', '...', 10), bm25(docs) FROM docs WHERE docs MATCH 'x' ORDER BY bm25(docs)
-- accept
SELECT rowid, title FROM docs('sqlite')
-- accept
EXPLAIN SELECT * FROM users
-- accept
EXPLAIN QUERY PLAN SELECT * FROM users WHERE id = 1
-- accept
explain query plan select u.name from users u join orders o on o.user_id = u.id
-- accept
EXPLAIN QUERY PLAN WITH t AS (SELECT 1) SELECT * FROM t
-- accept
EXPLAIN VALUES (1)
-- accept
WITH x AS (SELECT * FROM users) SELECT count(*) FROM x
-- accept
WITH x AS (SELECT * FROM users), y AS (SELECT * FROM x WHERE id > 1) SELECT * FROM y
-- accept
WITH RECURSIVE r(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM r LIMIT 5) SELECT * FROM r
-- accept
WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n * 2 FROM r WHERE n < 100) SELECT n FROM r ORDER BY n DESC
-- accept
WITH "quoted cte" AS (SELECT 1 AS v) SELECT v FROM "quoted cte"
-- accept
WITH key AS (SELECT 1 AS value) SELECT value FROM key
-- accept
SELECT * FROM users WHERE id IN (WITH t AS (SELECT 1 AS x) SELECT x FROM t)
-- accept
SELECT (WITH t AS (SELECT 2 AS x) SELECT x FROM t)
-- accept
SELECT * FROM (WITH t AS (SELECT 3 AS x) SELECT x FROM t)
-- accept
SELECT 1 AS x ORDER BY x
-- accept
SELECT id FROM users ORDER BY id LIMIT 5 OFFSET 5
-- accept
SELECT id FROM users GROUP BY id HAVING id > 1 ORDER BY id LIMIT 1
-- accept
SELECT id FROM users WHERE id = 1 GROUP BY id WINDOW w AS () ORDER BY id
-- accept
SELECT name FROM users UNION SELECT name FROM products EXCEPT SELECT 'x' INTERSECT SELECT name FROM users
-- accept
SELECT * FROM users WHERE (SELECT count(*) FROM orders WHERE user_id = users.id) > 2
-- accept
SELECT CAST(strftime('%s', created_at) AS INTEGER) FROM users
-- accept
SELECT id FROM users WHERE created_at IS NOT NULL AND created_at <> ''
-- accept
SELECT 'a' || 1 || 2.5 || NULL
-- accept
SELECT x'', '', ""
-- accept
SELECT printf('%5.2f', 3.14159)
-- accept
SELECT hex(zeroblob(3)), length(x'0102')
-- accept
SELECT total(price) FROM products WHERE category = 'a' OR category IS NULL
-- accept
SELECT min(price), max(price) FROM products GROUP BY category HAVING min(price) < max(price)
-- accept
SELECT category, count(*) FROM products GROUP BY category ORDER BY count(*) DESC, category
-- accept
SELECT p.name FROM products p WHERE NOT EXISTS (SELECT 1 FROM order_items i WHERE i.product_id = p.id)
-- accept
SELECT p.name, sum(i.quantity) FROM products p LEFT JOIN order_items i ON i.product_id = p.id GROUP BY p.name
-- accept
SELECT o.id, group_concat(p.name, ', ') FROM orders o JOIN order_items i ON i.order_id = o.id JOIN products p ON p.id = i.product_id GROUP BY o.id
-- accept
SELECT * FROM users WHERE abs(score - 5) < 1
-- accept
SELECT ltrim(name), rtrim(name, 'x'), trim(name, ' ') FROM users
-- accept
SELECT soundex(name) IS NULL OR 1 FROM users
-- accept
SELECT * FROM users WHERE name LIKE ? ESCAPE '!'
-- accept
SELECT * FROM users WHERE id = ?001
-- accept
SELECT ?, ?, ?3
-- accept
SELECT :a, @b, $c, $d::e
-- accept
SELECT "key" FROM users
-- accept
SELECT users."key", users.replace FROM users
-- accept
SELECT begin, end FROM (SELECT 1 AS begin, 2 AS end)
-- accept
SELECT plan, query FROM (SELECT 1 AS plan, 2 AS query)
-- accept
SELECT * FROM (SELECT 1 AS "order") AS "group"
-- accept
SELECT * FROM users AS asc_users ORDER BY asc_users.id
-- accept
SELECT * FROM users desc_users
-- accept
SELECT id FROM users AS "table"
-- accept
SELECT max(id) max FROM users
-- accept
SELECT name FROM users WHERE id = 1 LIMIT 1
-- accept
select Name, TYPE, Value from USERS where ID = 1
-- accept
SeLeCt 1 FrOm UsErS
-- accept
SELECT	1	,	2
-- accept
SELECT 1;;;
-- accept
SELECT 1 ; -- done
-- accept
SELECT * FROM users WHERE name = 'a;b'
-- accept
SELECT * FROM users WHERE name = 'a -- not a comment'
-- accept
SELECT * FROM users WHERE name = '/* not a comment */'
-- accept
SELECT "a;b" FROM (SELECT 1 AS "a;b")
-- accept
SELECT json('{"a": [1, 2, {"b": null}]}')
-- accept
SELECT json_set(data, '$.a', 1), json_remove(data, '$.b'), json_insert(data, '$.c', 2) FROM users
-- accept
SELECT json_type(data, '$.a'), json_quote(name) FROM users
-- accept
SELECT value FROM json_each(json_array(1, 2, 3)) ORDER BY value DESC
-- accept
SELECT key, value, type FROM json_each('{"x": 1, "y": [2]}')
-- accept
SELECT fullkey, path, atom FROM json_tree('[1,[2,3]]') WHERE atom IS NOT NULL
-- accept
SELECT count(*) FROM json_each('[1,2]') AS j WHERE j.value > 1
-- accept
SELECT name FROM pragma_table_info('users') WHERE pk > 0
-- accept
SELECT count(*) FROM pragma_table_info('orders')
-- accept
SELECT * FROM pragma_foreign_key_list('orders')
-- accept
SELECT list.name, list."unique", list.origin, info.name FROM pragma_index_list('users') AS list JOIN pragma_index_info(list.name) AS info ORDER BY list.name, info.seqno
-- accept
SELECT id, "table", "from", "to", on_update, on_delete FROM pragma_foreign_key_list('orders') ORDER BY id, seq
-- accept
SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_info('users') ORDER BY cid
-- accept
SELECT type FROM sqlite_schema WHERE name = ?1 AND type IN ('table', 'view')
-- accept
SELECT * FROM pragma_database_list
-- accept
SELECT * FROM pragma_function_list WHERE name LIKE 'json%'
-- accept
SELECT * FROM pragma_compile_options
-- accept
SELECT count(*) FROM (SELECT DISTINCT status FROM users)
-- accept
SELECT count(*) FROM (users)
-- accept
SELECT count(*) FROM users, orders
-- accept
SELECT count(*) FROM users WHERE id IN (SELECT user_id FROM orders)
-- accept
SELECT a.x FROM (SELECT 1 AS x) a JOIN (SELECT 1 AS x) b USING (x)
-- accept
SELECT 1 AS a UNION ALL SELECT 2 ORDER BY a DESC
-- accept
SELECT 1 AS a UNION ALL SELECT 2 ORDER BY 1 LIMIT 1 OFFSET 1
-- accept
SELECT * FROM (VALUES (1), (2), (3)) LIMIT 2 OFFSET 1
-- accept
SELECT 0 AS n UNION ALL VALUES (1), (2)
-- accept
SELECT * FROM users WHERE name LIKE 'a' ESCAPE 'b' OR name GLOB '*'
-- accept
SELECT ALL * FROM users
-- accept
SELECT DISTINCT * FROM users
-- accept
SELECT DISTINCT name, status FROM users ORDER BY name
-- accept
SELECT * FROM users WHERE status = 'a' AND score IS NOT NULL OR email ISNULL AND id NOTNULL
-- accept
SELECT * FROM users WHERE id BETWEEN (SELECT min(id) FROM orders) AND (SELECT max(id) FROM orders)
-- accept
SELECT CASE WHEN 1 THEN CASE WHEN 0 THEN 'a' ELSE 'b' END END
-- accept
SELECT CASE (SELECT 1) WHEN 1 THEN 'one' END
-- accept
SELECT CAST(CAST(1 AS TEXT) AS INTEGER)
-- accept
SELECT 1 AS cast, 2 AS raise
-- accept
SELECT x FROM (SELECT 1 AS x) AS cast
-- accept
SELECT "raise" FROM (SELECT 1 AS raise)
-- accept
SELECT ifnull(NULL, 1) + coalesce(NULL, NULL, 2)
-- accept
SELECT max(total) FILTER (WHERE status = 'paid') FROM orders
-- accept
SELECT user_id, avg(total) FILTER (WHERE total > 0) OVER (PARTITION BY user_id) FROM orders
-- accept
SELECT sum(total) OVER (ORDER BY created_at ROWS BETWEEN 6 PRECEDING AND CURRENT ROW) / 7.0 AS weekly_avg FROM orders
-- accept
SELECT created_at, total, avg(total) OVER (ORDER BY created_at RANGE UNBOUNDED PRECEDING) FROM orders
-- accept
SELECT user_id, count(*) AS n, rank() OVER (ORDER BY count(*) DESC) FROM orders GROUP BY user_id
-- accept
SELECT * FROM orders WHERE note LIKE '%urgent%' COLLATE NOCASE
-- accept
SELECT * FROM orders WHERE total >= 100.00 AND total < 1e3
-- accept
SELECT * FROM orders WHERE status NOT IN ('cancelled', 'refunded') AND user_id IS NOT NULL
-- accept
SELECT * FROM orders WHERE created_at LIKE '2024-__-01%'
-- refuse
SELECT cast.x FROM (SELECT 1 AS x) AS cast
-- refuse
SELECT raise FROM (SELECT 1 AS raise)
-- refuse
VALUES (1) ORDER BY 1
-- refuse
VALUES (1, 2) LIMIT 1
-- refuse
SELECT main.users.* FROM main.users
-- refuse
SELECT
-- refuse
SELECT * FROM
-- refuse
SELECT * FROM users WHERE
-- refuse
SELECT 1 +
-- refuse
SELECT (1
-- refuse
SELECT 1)
-- refuse
SELECT * FORM users
-- refuse
SELEC 1
-- refuse
SELECT * FROM users ORDER name
-- refuse
SELECT * FROM users GROUP status
-- refuse
SELECT * FROM users LIMIT
-- refuse
SELECT * FROM users WHERE id IN
-- refuse
SELECT * FROM users WHERE id BETWEEN 1
-- refuse
SELECT CASE WHEN 1 THEN 2
-- refuse
SELECT CASE END
-- refuse
SELECT CAST(1 INTEGER)
-- refuse
SELECT count(* FROM users
-- refuse
SELECT 1 UNION
-- refuse
SELECT 1 UNION ORDER BY 1
-- refuse
(SELECT 1)
-- refuse
SELECT 1 UNION (SELECT 2)
-- refuse
SELECT * FROM users AS
-- refuse
SELECT * FROM users JOIN
-- refuse
SELECT * FROM users JOIN orders ON
-- refuse
SELECT * FROM users LEFT orders
-- refuse
SELECT * FROM users u NATURAL JOIN orders o ON u.id = o.user_id
-- refuse
SELECT DISTINCT FROM users
-- refuse
SELECT * FROM users WHERE name LIKE
-- refuse
SELECT * FROM users WHERE id = = 1
-- refuse
SELECT * FROM users WHERE id IS
-- refuse
SELECT 1 AS
-- refuse
SELECT * FROM users ORDER BY id LIMIT 1 OFFSET
-- refuse
WITH t AS SELECT 1 SELECT * FROM t
-- refuse
WITH t AS (SELECT 1)
-- refuse
WITH t AS (SELECT 1) t
-- refuse
SELECT sum(x) OVER ( FROM users
-- refuse
SELECT sum(id) OVER (ROWS BETWEEN 1 PRECEDING) FROM users
-- refuse
SELECT * FROM users WINDOW w AS
-- refuse
SELECT 1 FROM users WHERE id = 1 WHERE id = 2
-- refuse
SELECT id FROM users HAVING
-- refuse
VALUES
-- refuse
VALUES ()
-- refuse
VALUES (1),
-- refuse
SELECT x.* FROM
-- refuse
SELECT * FROM users LIMIT 1, 2, 3
-- accept
-- since 3.44.0
SELECT string_agg(name, ',' ORDER BY name) FROM users
-- refuse
SELECT 1 FROM users FOR UPDATE
-- refuse
SELECT * FROM users WHERE id = ANY (SELECT 1)
-- refuse
SELECT 1::int
-- refuse
SELECT * FROM users u LATERAL (SELECT 1)
-- refuse
SELECT DISTINCT ON (id) id FROM users
-- refuse
SELECT * FROM users FETCH FIRST 1 ROW ONLY
-- refuse
SELECT * FROM users OFFSET 1
-- refuse
TABLE users
-- refuse
SELECT 1 ILIKE 'a'
-- refuse
SELECT * FROM users WHERE id IN (1, 2
-- refuse
SELECT 'unterminated
-- refuse
SELECT "unterminated
-- refuse
SELECT * FROM users WHERE name SIMILAR TO 'a'
-- refuse
SELECT 1 AS group
-- refuse
SELECT 1 AS from
-- refuse
SELECT id FROM users EXCEPT ALL SELECT 1
-- refuse
SELECT id FROM users INTERSECT DISTINCT SELECT 1
-- refuse
SELECT count(*) WITHIN GROUP (ORDER BY id) FROM users
-- refuse
SELECT 1 = 1 ==
-- refuse
SELECT * FROM users WHERE id NOT 1
-- refuse
SELECT @
-- refuse
EXPLAIN
-- refuse
EXPLAIN QUERY SELECT 1
-- refuse
SELECT 1 2
-- refuse
SELECT * FROM users u v
-- refuse
SELECT * FROM users ORDER BY id NULLS
-- accept
SELECT * FROM indexed
-- accept
SELECT * FROM cross
-- accept
SELECT * FROM users LEFT RIGHT JOIN orders ON users.id = orders.user_id
-- accept
SELECT * FROM users NATURAL LEFT FULL JOIN orders
-- accept
SELECT * FROM users OUTER LEFT NATURAL JOIN orders
-- accept
SELECT * FROM users left outer join orders USING (id)
-- accept
SELECT * FROM users CROSS NATURAL JOIN orders
-- accept
SELECT * FROM users INNER INNER JOIN orders ON 1
-- refuse
SELECT * FROM users OUTER JOIN orders ON 1
-- refuse
SELECT * FROM users INNER LEFT JOIN orders ON 1
-- refuse
SELECT * FROM users CROSS OUTER JOIN orders
-- refuse
SELECT * FROM users LEFT RIGHT FULL OUTER JOIN orders ON 1
-- refuse
SELECT * FROM users LEFT "OUTER" JOIN orders ON 1
-- accept
SELECT random(DISTINCT)
-- accept
SELECT count(ALL) FROM users
-- accept
SELECT 'a'.'b' FROM 'a'
-- accept
SELECT 'a'.* FROM 'a'
-- accept
SELECT main.'a'.'b' FROM main.'a'
-- accept
SELECT CAST(1 AS ) FROM users
-- accept
SELECT CAST(1 AS) FROM users
-- refuse
SELECT CAST(1 AS (1)) FROM users
-- refuse
EXPLAIN EXPLAIN SELECT 1
-- refuse
EXPLAIN QUERY PLAN EXPLAIN SELECT 1
-- refuse
EXPLAIN EXPLAIN QUERY PLAN SELECT 1
-- refuse
SHOW search_path
-- refuse
SHOW ALL
-- refuse
SELECT #1
-- refuse
SELECT * FROM users WHERE id = #12
-- accept
SELECT #a
-- accept
SELECT indexed.a FROM indexed
-- accept
SELECT cross.a FROM cross NATURAL JOIN indexed
-- accept
SELECT * FROM users LEFT NATURAL OUTER JOIN orders
-- refuse
SELECT * FROM users NATURAL JOIN orders ON 1
-- accept
SELECT * FROM users CROSS JOIN orders ON users.id = orders.user_id
-- accept
SELECT * FROM users natural inner join orders
-- accept
WITH cross AS (SELECT 1 AS a) SELECT indexed.a FROM cross AS indexed
-- refuse
SELECT * FROM users LEFT LEFT LEFT LEFT JOIN orders
-- accept
-- since 3.44.0
SELECT group_concat(name ORDER BY name DESC, id) FROM users
-- accept
-- since 3.44.0
SELECT json_group_object(name, id ORDER BY id) FILTER (WHERE id > 0), count(ORDER BY id) FROM users
-- accept
-- since 3.44.0
SELECT left(group_concat(DISTINCT name ORDER BY name), 3) FROM users
-- refuse
SELECT count(* ORDER BY id) FROM users
-- refuse
SELECT group_concat(name, ORDER BY name) FROM users
-- accept
-- since 3.46.0
SELECT 1_000, 1_000.5e1_0, .5_5, 1e+1_0, 0xFF_EF FROM users LIMIT 1_0
-- refuse
SELECT 1_
-- refuse
SELECT 1__0
-- refuse
SELECT 1_.5
-- refuse
SELECT 1._5
-- refuse
SELECT 1e_5
-- refuse
SELECT 0x_1
-- refuse
-- since 3.46.0
SELECT 0x1__2
-- refuse
-- since 3.46.0
SELECT 0xFFg
-- accept
SELECT * FROM users WHERE id BETWEEN 0 = 1 AND 2
-- accept
SELECT * FROM users WHERE id NOT BETWEEN 0 IS NOT 1 AND 2 OR id BETWEEN NOT 1 AND 2
-- accept
SELECT id BETWEEN 1 LIKE 2 AND 3, id BETWEEN name COLLATE nocase AND 'b' FROM users
-- refuse
SELECT * FROM users WHERE id BETWEEN 0 OR 1 AND 2
-- accept
SELECT natural.id, outer.note FROM users AS natural JOIN orders AS outer ON natural.id = outer.user_id
-- refuse
SELECT * FROM users full
