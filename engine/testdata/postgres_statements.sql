-- Statement corpus; each record is opened by a line that is exactly
-- `-- accept`, `-- accept from <release>`, `-- write`, `-- write from
-- <release>` or `-- refuse`: what the database itself does with it
-- (engine/statement_corpus.h).
-- refuse
SELECT * FROM users AS left
-- refuse
SELECT * FROM users, orders ON users.id = orders.user_id
-- refuse
SELECT * FROM users u, orders o USING (id)
-- accept
SELECT 1
-- accept
SELECT 1;
-- accept
select 1 + 2 * 3 - 4 / 2 % 3
-- accept
SELECT -1, +2, ~3, - - 4
-- accept from 16
SELECT 'text', "name", 1.5, .5, 1e10, 1.5E-3, 0x1F, X'CAFE', NULL FROM users
-- accept
SELECT * FROM users
-- accept
SELECT id, name FROM users WHERE id = 1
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
-- refuse
SELECT * FROM users JOIN orders
-- accept
SELECT * FROM (users JOIN orders ON users.id = orders.user_id)
-- refuse
SELECT * FROM (users u, orders o) WHERE u.id = o.user_id
-- accept
SELECT * FROM (SELECT id, name FROM users) AS s
-- accept
SELECT * FROM (SELECT id, name FROM users) s WHERE s.id > 3
-- refuse
SELECT * FROM users INDEXED BY users_name WHERE name = 'a'
-- refuse
SELECT * FROM users NOT INDEXED WHERE name = 'a'
-- refuse
SELECT * FROM pragma_index_list('users') AS list JOIN pragma_index_info(list.name) AS info
-- accept
SELECT * FROM json_each('[1,2,3]')
-- accept
SELECT value FROM json_each('{"a":1}') WHERE key = 'a'
-- accept
SELECT count(*) FROM users
-- accept
SELECT COUNT(*) AS n FROM users WHERE score > 1
-- accept
SELECT count(DISTINCT status) FROM users
-- accept
SELECT count(ALL status) FROM users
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
SELECT * FROM users ORDER BY score DESC NULLS LAST
-- accept
SELECT * FROM users ORDER BY score ASC NULLS FIRST
-- accept
SELECT * FROM users ORDER BY 1 ASC
-- accept
SELECT * FROM users LIMIT 10
-- accept
SELECT * FROM users LIMIT 10 OFFSET 20
-- refuse
SELECT * FROM users LIMIT 20, 10
-- refuse
SELECT * FROM users ORDER BY id LIMIT ?
-- accept
SELECT * FROM users LIMIT -1 OFFSET 5
-- accept
SELECT * FROM users LIMIT (SELECT count(*) FROM orders)
-- refuse
SELECT * FROM users WHERE id = ?
-- refuse
SELECT * FROM users WHERE id = :id
-- accept
SELECT * FROM users WHERE id = @id
-- refuse
SELECT * FROM users WHERE id = $id
-- accept
SELECT * FROM users WHERE name LIKE 'a%'
-- accept
SELECT * FROM users WHERE name NOT LIKE 'a%'
-- accept
SELECT * FROM users WHERE name LIKE 'a\%' ESCAPE '\'
-- refuse
SELECT * FROM users WHERE name GLOB 'a*'
-- refuse
SELECT * FROM users WHERE name NOT GLOB '[a-c]*'
-- refuse
SELECT * FROM docs WHERE docs MATCH 'sqlite'
-- refuse
SELECT * FROM docs WHERE body MATCH 'x' ORDER BY rank
-- accept
SELECT * FROM users WHERE id IN (1, 2, 3)
-- accept
SELECT * FROM users WHERE id NOT IN (1, 2, 3)
-- refuse
SELECT * FROM users WHERE id IN ()
-- accept
SELECT * FROM users WHERE id IN (SELECT user_id FROM orders)
-- refuse
SELECT * FROM users WHERE id IN user_ids
-- refuse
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
-- refuse
SELECT * FROM users WHERE email NOT NULL
-- refuse
SELECT * FROM users WHERE email IS 'a@b'
-- refuse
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
SELECT CAST(id AS VARCHAR(10)) FROM users
-- refuse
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
SELECT id & 1, id | 2, id << 3, id >> 1 FROM users
-- refuse
SELECT name FROM users WHERE name = 'a' COLLATE BINARY
-- accept
SELECT coalesce(email, name, 'none') FROM users
-- accept
SELECT substr(name, 1, 3), upper(name), lower(name), length(name), trim(name) FROM users
-- accept
SELECT replace(name, 'a', 'b') FROM users
-- refuse
SELECT date('now'), time('now'), datetime('now', '-1 day'), julianday('now'), strftime('%Y', created_at) FROM users
-- accept
SELECT CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP
-- refuse
SELECT unicode(name), char(65, 66), glob('a*', name), like('a%', name) FROM users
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
SELECT * FROM (VALUES (1, 'a'), (2, 'b')) AS v
-- accept
SELECT (1, 2) = (1, 2)
-- accept
SELECT * FROM users WHERE (id, name) = (1, 'a')
-- accept
SELECT * FROM users WHERE (id, name) IN (SELECT user_id, status FROM orders)
-- accept
SELECT * FROM users WHERE (id, status) > (3, 'a')
-- refuse
SELECT "key", "select", "group", [order], `from` FROM "odd table"
-- accept
SELECT t."select" + 1 AS "select" FROM "odd table" t
-- refuse
SELECT [order] AS [order] FROM [odd table]
-- refuse
SELECT `from` FROM `odd table` AS `x`
-- accept
SELECT "odd table".key FROM "odd table"
-- refuse
SELECT name AS 'alias with space' FROM users
-- accept
SELECT name 'quoted alias' FROM users
-- refuse
SELECT name AS "Name", email AS [E-mail] FROM users
-- accept
SELECT 1 AS a, 2 b, 3 AS "c"
-- accept
SELECT id AS key, name AS value, type AS replace FROM users
-- accept
SELECT 1 AS first, 2 AS last, 3 AS offset, 4 AS row, 5 AS rows
-- refuse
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
SELECT name FROM users WHERE score > (SELECT avg(score) FROM users)
-- accept
SELECT name FROM users u WHERE score = (SELECT max(score) FROM users WHERE status = u.status)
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
SELECT 'multi
line string'
-- accept
SELECT 'unicode é ü 中文 😀' AS "ünïcödé"
-- accept
SELECT 1 WHERE NULL IS NULL
-- refuse
SELECT 1 = 1 = 1
-- refuse
SELECT 1 < 2 < 3
-- accept
SELECT 2 * (3 + 4), (1)
-- accept
SELECT ((((1))))
-- accept
SELECT - (SELECT 1)
-- accept
SELECT 5 % 3, 5 / 2, 5.0 / 2
-- refuse
SELECT 'a' LIKE 'A', 'a' NOT GLOB 'A'
-- refuse
SELECT 'abc' REGEXP 'b'
-- refuse
SELECT name FROM users WHERE name REGEXP '^a'
-- accept
SELECT true, false
-- accept
SELECT TRUE AND FALSE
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
SELECT avg(total) AS avg_total, min(created_at), max(created_at) FROM orders
-- accept
SELECT user_id, total, sum(total) OVER (PARTITION BY user_id ORDER BY created_at) AS running FROM orders
-- accept
SELECT user_id, total, total - lag(total, 1, 0) OVER (PARTITION BY user_id ORDER BY created_at) AS delta FROM orders
-- accept
SELECT status, total FROM orders ORDER BY CASE status WHEN 'paid' THEN 0 ELSE 1 END, total DESC
-- accept
SELECT DISTINCT u.status FROM users u JOIN orders o ON o.user_id = u.id
-- accept
SELECT count(DISTINCT user_id) FROM orders WHERE status = 'paid'
-- accept
SELECT round(avg(price), 2) AS avg_price, category FROM products GROUP BY category
-- accept
SELECT p.* FROM products p WHERE p.price > 10 AND p.category <> 'misc'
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
SELECT * FROM users WHERE lower(email) LIKE '%@example.com'
-- accept
SELECT * FROM users WHERE id % 2 = 0
-- accept
SELECT id, CASE WHEN email IS NULL THEN 'missing' ELSE 'ok' END AS email_state FROM users
-- accept
SELECT count(*) FROM active_users
-- accept
SELECT * FROM active_users ORDER BY name LIMIT 5
-- accept
SELECT name FROM users ORDER BY length(name) DESC, name
-- accept
SELECT * FROM users ORDER BY random() LIMIT 1
-- accept
SELECT * FROM users WHERE name = "name"
-- accept
SELECT * FROM users WHERE "name" = 'name'
-- accept
SELECT users.* FROM users
-- accept
SELECT u.*, 1 FROM users u
-- accept
SELECT *, 1 AS one FROM users
-- accept
SELECT * FROM users u NATURAL JOIN users v
-- accept
SELECT * FROM users LEFT JOIN (orders JOIN order_items ON orders.id = order_items.order_id) ON users.id = orders.user_id
-- accept
SELECT (SELECT (SELECT 1))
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
SELECT id, first_value(kind) OVER w, last_value(kind) OVER w FROM events WINDOW w AS (ORDER BY id)
-- accept
SELECT id FROM events WINDOW w AS (PARTITION BY kind)
-- accept
SELECT count(*) OVER w AS c FROM events WINDOW w AS (ORDER BY ts ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)
-- refuse
SELECT * FROM docs WHERE docs MATCH 'a OR b'
-- refuse
SELECT highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH 'a'
-- refuse
SELECT snippet(docs, 1, '<b>', '</b>', '...', 10), bm25(docs) FROM docs WHERE docs MATCH 'x' ORDER BY bm25(docs)
-- accept
EXPLAIN SELECT * FROM users
-- refuse
EXPLAIN QUERY PLAN SELECT * FROM users WHERE id = 1
-- refuse
explain query plan select u.name from users u join orders o on o.user_id = u.id
-- refuse
EXPLAIN QUERY PLAN WITH t AS (SELECT 1) SELECT * FROM t
-- accept
EXPLAIN VALUES (1)
-- accept
WITH x AS (SELECT * FROM users) SELECT count(*) FROM x
-- accept
WITH x AS (SELECT * FROM users), y AS (SELECT * FROM x WHERE id > 1) SELECT * FROM y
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
SELECT 'a' || 1 || 2.5 || NULL
-- refuse
SELECT x'', '', ""
-- accept
SELECT min(price), max(price) FROM products GROUP BY category HAVING min(price) < max(price)
-- accept
SELECT category, count(*) FROM products GROUP BY category ORDER BY count(*) DESC, category
-- accept
SELECT p.name FROM products p WHERE NOT EXISTS (SELECT 1 FROM order_items i WHERE i.product_id = p.id)
-- accept
SELECT p.name, sum(i.quantity) FROM products p LEFT JOIN order_items i ON i.product_id = p.id GROUP BY p.name
-- accept
SELECT * FROM users WHERE abs(score - 5) < 1
-- accept
SELECT ltrim(name), rtrim(name, 'x'), trim(name, ' ') FROM users
-- refuse
SELECT ?, ?, ?3
-- refuse
SELECT :a, @b, $c, $d::e
-- accept
SELECT "key" FROM users
-- accept
SELECT users."key", users.replace FROM users
-- refuse
SELECT begin, end FROM (SELECT 1 AS begin, 2 AS end)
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
SELECT json('{"a": [1, 2, {"b": null}]}')
-- refuse
SELECT list.name, list."unique", list.origin, info.name FROM pragma_index_list('users') AS list JOIN pragma_index_info(list.name) AS info ORDER BY list.name, info.seqno
-- refuse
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
SELECT 0 AS n UNION ALL VALUES (1), (2)
-- refuse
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
SELECT CASE (SELECT 1) WHEN 1 THEN 'one' END
-- accept
SELECT CAST(CAST(1 AS TEXT) AS INTEGER)
-- accept
SELECT 1 AS cast, 2 AS raise
-- refuse
SELECT x FROM (SELECT 1 AS x) AS cast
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
SELECT * FROM orders WHERE total >= 100.00 AND total < 1e3
-- accept
SELECT * FROM orders WHERE status NOT IN ('cancelled', 'refunded') AND user_id IS NOT NULL
-- accept
SELECT DISTINCT ON (status) status, name FROM users ORDER BY status, score DESC
-- accept
SELECT id::text, '1'::int, 1::numeric(10,2), now()::date FROM users
-- accept
SELECT CAST(id AS bigint), CAST('1' AS double precision), CAST(NULL AS character varying(10)) FROM users
-- accept
SELECT '2024-01-01'::timestamp with time zone, '12:00'::time without time zone
-- accept
SELECT date '2024-01-01', timestamp '2024-01-01 00:00', time '12:00', interval '1 day'
-- accept
SELECT interval '1' day, interval '1-2' year to month, interval '1 2:03' day to minute, interval '10.5' second(2)
-- accept
SELECT timestamptz '2024-01-01', jsonb '{}', text 'x', int4 '1', pg_catalog.int8 '5'
-- accept
SELECT int '1', integer '2', smallint '3', bigint '4', real '1.5', float '2', double precision '3', boolean 'true', numeric '1.5', decimal '2.5', char 'x', varchar 'y', character varying(3) 'abc', bit '1', varchar(5) 'hello'
-- accept
SELECT now() AT TIME ZONE 'UTC', created_at AT TIME ZONE 'Europe/Berlin' FROM users
-- accept
SELECT current_date, current_time, current_timestamp, localtime, localtimestamp, current_time(2), localtimestamp(3)
-- accept
SELECT current_user, session_user, user, current_role, current_catalog, current_schema, current_schema()
-- accept
SELECT extract(epoch FROM now()), extract(year FROM created_at), extract('month' FROM created_at) FROM users
-- accept
SELECT date_part('day', created_at), date_trunc('month', created_at) FROM users
-- accept
SELECT substring(name FROM 1 FOR 3), substring(name FOR 2), substring(name FROM 2), substring(name, 1, 2) FROM users
-- accept
SELECT substring('abc' SIMILAR 'a%' ESCAPE '#')
-- accept
SELECT position('a' IN name), overlay(name PLACING 'x' FROM 1 FOR 1), overlay(name PLACING 'yy' FROM 2) FROM users
-- accept
SELECT trim(name), trim(BOTH 'x' FROM name), trim(LEADING FROM name), trim(TRAILING 'y' FROM name), trim('x' FROM name), btrim(name) FROM users
-- accept
SELECT coalesce(email, name), nullif(score, 0), greatest(1, 2, 3), least(score, 1) FROM users
-- accept
SELECT normalize(name), normalize(name, NFKC), name IS NORMALIZED, name IS NOT NFD NORMALIZED FROM users
-- accept
SELECT collation for (name) FROM users
-- accept
SELECT name ILIKE 'A%', name NOT ILIKE 'b%', name ~ '^a', name ~* 'A', name !~ 'x', name !~* 'y' FROM users
-- accept
SELECT name SIMILAR TO 'a%', name NOT SIMILAR TO '(b|c)%' ESCAPE '\' FROM users
-- accept
SELECT * FROM users WHERE name LIKE ANY (ARRAY['a%', 'b%'])
-- accept
SELECT * FROM users WHERE name ILIKE ALL (ARRAY['%a%', '%e%'])
-- accept
SELECT * FROM users WHERE id = ANY (ARRAY[1, 2, 3])
-- accept
SELECT * FROM users WHERE id = ANY ('{1,2}'::int[])
-- accept
SELECT * FROM users WHERE id <> ALL (SELECT user_id FROM orders)
-- accept
SELECT * FROM users WHERE id = SOME (SELECT user_id FROM orders)
-- accept
SELECT * FROM users WHERE score > ANY (SELECT total FROM orders)
-- accept
SELECT * FROM users WHERE score IS DISTINCT FROM 1 AND email IS NOT DISTINCT FROM NULL
-- accept
SELECT * FROM users WHERE (email IS NULL) IS TRUE AND (score > 1) IS NOT FALSE AND (score > 2) IS UNKNOWN
-- accept
SELECT * FROM users WHERE score BETWEEN SYMMETRIC 10 AND 1
-- accept
SELECT * FROM users WHERE score NOT BETWEEN ASYMMETRIC 1 AND 10
-- accept
SELECT ARRAY[1, 2, 3], ARRAY[[1, 2], [3, 4]], ARRAY[]::int[], ARRAY(SELECT id FROM users)
-- accept
SELECT tags[1], tags[1:2], tags[:2], tags[2:], (tags)[1] FROM users
-- accept
SELECT (ARRAY[1,2,3])[2], ('{1,2}'::int[])[1]
-- accept
SELECT array_length(tags, 1), cardinality(tags), array_to_string(tags, ','), unnest(tags) FROM users
-- accept
SELECT * FROM users WHERE tags @> ARRAY['a'] AND tags && ARRAY['b'] OR 'c' = ANY (tags)
-- accept
SELECT data -> 'a', data ->> 'b', data #> '{a,b}', data #>> '{a,b}', data -> 0 FROM users
-- accept
SELECT * FROM users WHERE data @> '{"a": 1}' AND data ? 'a' AND data ?| ARRAY['a', 'b'] AND data ?& ARRAY['c']
-- accept
SELECT data -> 'items' -> 0 ->> 'name' FROM users WHERE data ->> 'type' = 'x'
-- accept
SELECT jsonb_build_object('id', id, 'name', name), to_jsonb(u), row_to_json(u) FROM users u
-- accept
SELECT jsonb_agg(name ORDER BY name), json_agg(u.*), jsonb_object_agg(id, name) FROM users u
-- accept
SELECT jsonb_path_query(data, '$.a[*] ? (@ > 1)') FROM users
-- accept
SELECT * FROM jsonb_each(('{"a":1}')::jsonb)
-- accept
SELECT * FROM jsonb_array_elements('[1,2]'::jsonb) AS e(value)
-- accept
SELECT * FROM jsonb_to_record('{"a":1,"b":"x"}') AS x(a int, b text)
-- accept
SELECT * FROM json_to_recordset('[{"a":1}]') AS r(a int)
-- accept
SELECT e.value FROM events, LATERAL jsonb_array_elements(payload -> 'tags') AS e
-- accept
SELECT * FROM generate_series(1, 10) AS g(n)
-- accept
SELECT * FROM generate_series(1, 10) g
-- accept
SELECT n FROM generate_series(1, 10, 2) AS n
-- accept
SELECT * FROM generate_series('2024-01-01'::date, '2024-12-31'::date, interval '1 month') AS d
-- accept
SELECT * FROM unnest(ARRAY[1, 2]) WITH ORDINALITY AS u(x, i)
-- accept
SELECT * FROM unnest(ARRAY[1, 2], ARRAY['a', 'b']) AS u(n, s)
-- accept
SELECT * FROM ROWS FROM (generate_series(1, 3), unnest(ARRAY['a', 'b'])) AS r(n, s)
-- accept
SELECT * FROM ROWS FROM (generate_series(1, 3)) WITH ORDINALITY
-- accept
SELECT * FROM users u, LATERAL (SELECT * FROM orders o WHERE o.user_id = u.id ORDER BY o.created_at DESC LIMIT 1) last_order
-- accept
SELECT * FROM users u LEFT JOIN LATERAL (SELECT count(*) AS n FROM orders o WHERE o.user_id = u.id) c ON true
-- accept
SELECT * FROM users u CROSS JOIN LATERAL generate_series(1, u.position) AS g
-- accept
SELECT * FROM ONLY users
-- accept
SELECT * FROM users * WHERE id = 1
-- accept
SELECT * FROM ONLY (users)
-- accept
SELECT * FROM users TABLESAMPLE SYSTEM (10)
-- accept
SELECT * FROM users AS u TABLESAMPLE BERNOULLI (50) REPEATABLE (42)
-- accept
SELECT users.name FROM users
-- accept
SELECT * FROM users u JOIN orders o USING (id) AS j WHERE j.id > 1
-- accept
SELECT * FROM users a JOIN users b JOIN orders o ON o.user_id = b.id ON a.id = b.manager_id
-- accept
SELECT * FROM (users a JOIN orders o ON o.user_id = a.id) AS x
-- accept
SELECT * FROM ((users a JOIN orders o ON o.user_id = a.id) JOIN order_items i ON i.order_id = o.id)
-- accept
SELECT * FROM ((SELECT 1 AS x) a JOIN (SELECT 1 AS x) b USING (x))
-- accept
SELECT * FROM ((SELECT 1 AS x)) AS s
-- accept
SELECT * FROM ((SELECT 1) UNION (SELECT 2)) AS s(x)
-- accept
SELECT * FROM (VALUES (1, 'a'), (2, 'b')) AS v(n, s)
-- accept
SELECT * FROM (TABLE users) t
-- accept
TABLE users
-- accept
TABLE ONLY users
-- accept
TABLE users ORDER BY id LIMIT 1
-- accept
VALUES (1, 'a'), (2, 'b') ORDER BY 1 DESC LIMIT 1
-- accept
VALUES (1) UNION VALUES (2) ORDER BY 1
-- accept
(SELECT 1)
-- accept
((SELECT 1))
-- accept
(SELECT 1) UNION (SELECT 2) ORDER BY 1
-- accept
(SELECT 1 ORDER BY 1 LIMIT 1) UNION ALL (SELECT 2)
-- accept
SELECT 1 UNION SELECT 2 INTERSECT SELECT 3
-- accept
SELECT 1 EXCEPT ALL SELECT 2
-- accept
SELECT 1 INTERSECT DISTINCT SELECT 1
-- accept
SELECT 1 UNION DISTINCT SELECT 2
-- accept
(WITH t AS (SELECT 1 AS x) SELECT x FROM t) UNION SELECT 2
-- accept
SELECT * FROM users ORDER BY id LIMIT ALL
-- accept
SELECT * FROM users ORDER BY id LIMIT 10 OFFSET 5
-- accept
SELECT * FROM users ORDER BY id OFFSET 5 LIMIT 10
-- accept
SELECT * FROM users ORDER BY id OFFSET 5
-- accept
SELECT * FROM users ORDER BY id OFFSET 5 ROWS
-- accept
SELECT * FROM users ORDER BY id OFFSET 1 ROW FETCH NEXT 2 ROWS ONLY
-- accept
SELECT * FROM users ORDER BY id FETCH FIRST ROW ONLY
-- accept
SELECT * FROM users ORDER BY id FETCH FIRST 5 ROWS WITH TIES
-- accept
SELECT * FROM users ORDER BY id FETCH FIRST (2 + 3) ROWS ONLY
-- accept
SELECT * FROM users ORDER BY id LIMIT $1 OFFSET $2
-- accept
SELECT * FROM users ORDER BY id USING >
-- accept
SELECT * FROM users ORDER BY score DESC NULLS FIRST, name USING ~<~
-- accept
SELECT * FROM users ORDER BY name COLLATE "C"
-- accept
SELECT name COLLATE "C" < 'b', name COLLATE pg_catalog."default" FROM users
-- accept
SELECT status, count(*) FROM users GROUP BY ROLLUP (status)
-- accept
SELECT status, type, count(*) FROM users GROUP BY CUBE (status, type)
-- accept
SELECT status, type, count(*) FROM users GROUP BY GROUPING SETS ((status), (type), ())
-- accept
SELECT status, type, count(*), grouping(status, type) FROM users GROUP BY ROLLUP (status, type) ORDER BY 1, 2
-- accept
SELECT status, count(*) FROM users GROUP BY ALL status
-- accept
SELECT status, type FROM users GROUP BY DISTINCT ROLLUP (status), CUBE (type)
-- accept
SELECT count(*) FILTER (WHERE score > 1), sum(score) FILTER (WHERE status = 'a') FROM users
-- accept
SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY score), mode() WITHIN GROUP (ORDER BY status) FROM users
-- accept
SELECT percentile_disc(ARRAY[0.25, 0.5]) WITHIN GROUP (ORDER BY score) FROM users
-- accept
SELECT string_agg(name, ', ' ORDER BY name DESC), array_agg(DISTINCT status ORDER BY status) FROM users
-- accept
SELECT array_agg(id ORDER BY id) FILTER (WHERE id > 1) FROM users
-- accept
SELECT count(DISTINCT status), count(ALL status), count(users.*) FROM users
-- accept
SELECT name, row_number() OVER (PARTITION BY status ORDER BY score DESC NULLS LAST) FROM users
-- accept
SELECT name, sum(score) OVER w, avg(score) OVER (w ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM users WINDOW w AS (PARTITION BY status ORDER BY id)
-- accept
SELECT sum(score) OVER (ORDER BY created_at RANGE BETWEEN interval '7 days' PRECEDING AND CURRENT ROW) FROM users
-- accept
SELECT sum(score) OVER (ORDER BY id GROUPS BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE CURRENT ROW) FROM users
-- accept
SELECT count(*) OVER () FROM users
-- accept
SELECT lag(name, 1) OVER w FROM users WINDOW w AS (ORDER BY id), w2 AS (w)
-- accept
SELECT make_interval(days => 10), make_interval(hours := 2)
-- accept
SELECT concat_ws(',', VARIADIC ARRAY['a', 'b'])
-- accept
SELECT format('%s %s', name, email), concat(name, email), left(name, 2), right(name, 2), length(name) FROM users
-- accept
SELECT to_char(created_at, 'YYYY-MM-DD'), to_date('2024', 'YYYY'), age(created_at) FROM users
-- accept
SELECT regexp_replace(name, 'a', 'b', 'g'), regexp_matches(name, '(a)'), split_part(email, '@', 2) FROM users
-- accept
SELECT CASE WHEN score > 1 THEN 'a' ELSE 'b' END, CASE status WHEN 'x' THEN 1 END FROM users
-- accept
SELECT ROW(1, 'a'), ROW(), (1, 2) = (1, 2), ROW(id, name) = ROW(1, 'x') FROM users
-- accept
SELECT (u).name, (u).* FROM users u
-- accept
SELECT u.* FROM users u
-- accept
SELECT u FROM users u
-- accept
SELECT * FROM users WHERE (id, status) IN ((1, 'a'), (2, 'b'))
-- accept
SELECT * FROM users WHERE (id, status) = ANY (SELECT user_id, status FROM orders)
-- accept
SELECT EXISTS (SELECT 1 FROM orders), NOT EXISTS (SELECT 1)
-- accept
SELECT $1::int + 1
-- accept
SELECT id FROM users WHERE name = $1 AND score > $2
-- accept
SELECT 1 OPERATOR(pg_catalog.+) 2, 3 OPERATOR(+) 4
-- accept
SELECT @ -5, |/ 16, ||/ 27, ~ 5, - 2 ^ 2, 2 ^ 3 ^ 2
-- accept
SELECT 10 # 3, 1 << 2, 8 >> 1, 5 & 3, 5 | 3
-- accept
SELECT 'a' || 'b' || 1, 'x' ^@ 'x'
-- accept
SELECT B'1010', X'1F', B'1' | B'0'
-- accept
SELECT E'a\nb', U&'\0041', N'national', $$dollar $ quoted$$, $tag$with $$ inside$tag$
-- refuse
SELECT 'con' 'tinued'
-- accept
SELECT 'a'
  'b'
-- accept
SELECT 1 AS name, 2 AS type, 3 AS value, 4 AS position, 5 AS year, 6 AS "order"
-- accept
SELECT 1 name, 2 type, 3 value, 4 position, 5 key, 6 status, 7 all
-- accept
SELECT id AS user, name AS select FROM users
-- accept
SELECT time, int FROM (SELECT 1 AS time, 2 AS int) t
-- accept
SELECT n.nspname, c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm') AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\_%' ORDER BY n.nspname, c.relname
-- accept
SELECT table_schema, table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE'
-- accept
SELECT column_name, data_type, is_nullable FROM information_schema.columns WHERE table_name = 'users' ORDER BY ordinal_position
-- accept
SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a WHERE a.attrelid = 'users'::regclass AND a.attnum > 0 AND NOT a.attisdropped
-- accept
SELECT pg_size_pretty(pg_total_relation_size('users')), pg_relation_size('users'::regclass)
-- accept
SELECT relname, n_live_tup FROM pg_stat_user_tables ORDER BY n_live_tup DESC
-- accept
SELECT datname FROM pg_database WHERE NOT datistemplate
-- accept
SELECT usename, application_name, state FROM pg_stat_activity
-- accept
SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'users'::regclass
-- accept
SELECT indexrelid::regclass, indisunique FROM pg_index WHERE indrelid = 'users'::regclass
-- accept
SELECT version(), current_setting('search_path'), pg_backend_pid()
-- accept
SELECT * FROM pg_settings WHERE name LIKE 'log%'
-- accept
SELECT has_table_privilege('users', 'SELECT'), pg_has_role(current_user, 'pg_monitor', 'USAGE')
-- accept
SELECT oid::regtype, typname FROM pg_type WHERE typtype = 'b' LIMIT 10
-- accept
SELECT * FROM user_totals ORDER BY total DESC NULLS LAST
-- accept
SELECT * FROM active_users
-- accept
WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 10) SELECT * FROM r
-- accept
WITH RECURSIVE tree AS (SELECT id, manager_id FROM users WHERE manager_id IS NULL UNION ALL SELECT u.id, u.manager_id FROM users u JOIN tree t ON u.manager_id = t.id) SEARCH DEPTH FIRST BY id SET ordercol SELECT * FROM tree ORDER BY ordercol
-- accept
WITH RECURSIVE tree AS (SELECT id, manager_id FROM users UNION ALL SELECT u.id, u.manager_id FROM users u JOIN tree t ON u.manager_id = t.id) CYCLE id SET is_cycle USING path SELECT * FROM tree
-- accept
WITH RECURSIVE tree AS (SELECT id FROM users UNION ALL SELECT u.id FROM users u JOIN tree t ON u.manager_id = t.id) CYCLE id SET is_cycle TO 'Y' DEFAULT 'N' USING path SELECT * FROM tree
-- accept
WITH a AS MATERIALIZED (SELECT 1), b AS NOT MATERIALIZED (SELECT 2) SELECT * FROM a, b
-- accept
WITH t AS (VALUES (1)) SELECT * FROM t
-- accept
WITH t AS (TABLE users) SELECT count(*) FROM t
-- accept
WITH t AS ((SELECT 1) UNION (SELECT 2)) SELECT * FROM t
-- accept
SELECT * FROM users WHERE id IN (WITH t AS (SELECT 1) SELECT * FROM t)
-- accept
SELECT ((SELECT 1) UNION (SELECT 2) LIMIT 1)
-- accept
SELECT (SELECT 1) + 1, ((SELECT 2))
-- accept
SELECT (SELECT ARRAY[1,2])[1]
-- accept
SELECT * FROM users WHERE id = (SELECT max(id) FROM users)
-- accept
SELECT xmlconcat('<a/>', '<b/>'), xmlforest(name, email) FROM users
-- accept
SELECT 1 FOR READ ONLY
-- accept
SELECT FROM users
-- refuse
SELECT
SELECT ALL FROM users
-- accept
SELECT count(*) FROM users u WHERE u.created_at > now() - interval '30 days'
-- accept
SELECT date_trunc('week', ts) AS week, kind, count(*) FROM events GROUP BY 1, 2 ORDER BY 1 DESC, 3 DESC
-- accept
SELECT user_id, count(*) FILTER (WHERE kind = 'click')::float / nullif(count(*), 0) AS ctr FROM events GROUP BY user_id HAVING count(*) > 10
-- accept
SELECT u.name, o.total, sum(o.total) OVER (PARTITION BY u.id ORDER BY o.created_at ROWS UNBOUNDED PRECEDING) FROM users u JOIN orders o ON o.user_id = u.id
-- accept
SELECT * FROM (SELECT *, rank() OVER (PARTITION BY category ORDER BY price DESC) AS r FROM products) ranked WHERE r <= 3
-- accept
SELECT p.category, round(avg(i.price)::numeric, 2) FROM products p JOIN order_items i ON i.product_id = p.id GROUP BY p.category
-- accept
SELECT to_char(date_trunc('month', created_at), 'YYYY-MM') AS month, sum(total) FROM orders GROUP BY 1 ORDER BY 1
-- accept
SELECT user_id, created_at, total, created_at - lag(created_at) OVER (PARTITION BY user_id ORDER BY created_at) AS gap FROM orders
-- accept
SELECT width_bucket(score, 0, 100, 10) AS bucket, count(*) FROM users GROUP BY bucket ORDER BY bucket
-- accept
SELECT * FROM users WHERE name ~ '^[A-Z]' AND email ~~ '%@%' AND name !~~ 'x%'
-- accept
SELECT * FROM users WHERE created_at::date = current_date - 1
-- accept
SELECT * FROM users WHERE created_at >= date_trunc('day', now()) AND created_at < date_trunc('day', now()) + interval '1 day'
-- accept
SELECT id, data->>'name' AS name FROM users WHERE (data->>'age')::int > 30 ORDER BY (data->>'age')::int DESC
-- accept
SELECT jsonb_pretty(data) FROM users WHERE data IS NOT NULL LIMIT 1
-- accept
SELECT * FROM events WHERE payload @? '$.tags[*] ? (@ == "a")'
-- accept
SELECT kind, jsonb_agg(payload) FILTER (WHERE payload IS NOT NULL) FROM events GROUP BY kind
-- accept
SELECT * FROM users WHERE id = 1 -- comment
-- accept
/* block */ SELECT /* nested /* comment */ still */ 1
-- accept
SELECT "odd table"."select", "key", "group", "order", "from" FROM "odd table"
-- accept
SELECT t."select" AS "select" FROM "odd table" AS t WHERE t."order" > 1
-- accept
SELECT U&"\0061" FROM (SELECT 1 AS a) x
-- accept
SELECT "Name" FROM (SELECT 1 AS "Name") x
-- accept
SELECT 'a' = 'b' COLLATE "C"
-- accept
SELECT 1 WHERE 'abc' LIKE 'a%' ESCAPE '\'
-- accept
SELECT NULL::text IS NULL, true AND NOT false, 1 IS NOT NULL
-- accept
SELECT 1 = 1 AND 2 = 2 OR NOT 3 = 3
-- accept
SELECT 1 ISNULL, 2 NOTNULL
-- accept
SELECT -1::int, (-1)::int, - -1
-- accept from 16
SELECT 1.5e3, .5, 5., 1_000
-- accept from 16
SELECT 0x1F
-- refuse
SELECT 1 LIMIT 1, 2
-- refuse
SELECT * FROM users WHERE id IN users
-- refuse
SELECT id FROM users u v
-- refuse
SELECT x year FROM (SELECT 1 AS x) t
-- refuse
SELECT 1 AS
-- refuse
SELECT ARRAY[1,2][1]
-- refuse
SELECT f(x)[1] FROM users
-- refuse
SELECT * FROM users LIMIT 1 FETCH FIRST 1 ROW ONLY
-- refuse
SELECT * FROM users FETCH FIRST 1 ROWS
-- refuse
SELECT * FROM users ORDER BY id USING
-- refuse
SELECT * FROM users GROUP BY GROUPING SETS
-- refuse
SELECT count(*) WITHIN GROUP (ORDER BY) FROM users
-- refuse
SELECT * FROM users u JOIN orders o
-- refuse
SELECT * FROM users NATURAL JOIN orders ON true
-- refuse
SELECT * FROM users CROSS JOIN orders ON true
-- refuse
SELECT DISTINCT ON status FROM users
-- refuse
SELECT * FROM users WHERE data ->
-- refuse
SELECT * FROM users TABLESAMPLE
-- refuse
SELECT * FROM ROWS FROM
-- refuse
SELECT * FROM LATERAL users
-- refuse
SELECT 1 UNION SELECT 2 ORDER BY 1 ORDER BY 1
-- refuse
SELECT interval 'x' day to
-- refuse
SELECT extract(FROM now())
-- refuse
SELECT trim(BOTH FROM)
-- refuse
SELECT position('a')
-- refuse
SELECT CAST(1 AS)
-- refuse
SELECT $$unterminated
-- refuse
SELECT ((1)
-- refuse
SELECT 1 OPERATOR(+
-- refuse
SELECT 1 ::
-- refuse
WITH t AS (SELECT 1) SELECT * FROM t WHERE
-- refuse
WITH RECURSIVE t AS (SELECT 1) SEARCH BREADTH FIRST SELECT * FROM t
-- refuse
SELECT * FROM users FOR
-- refuse
TABLE
-- refuse
VALUES (1) (2)
-- refuse
SELECT name FROM users WHERE name LIKE ANY
-- accept
SELECT 1 IS
-- refuse
SELECT 1 BETWEEN 1
-- refuse
SELECT ROW(1,
-- refuse
SELECT a.b.c.d.e FROM users
-- refuse
SELECT * FROM users a(b, c d)
-- refuse
SELECT 1 FROM users WINDOW w AS (PARTITION)
-- refuse
SELECT sum(1) OVER (ORDER BY 1 ROWS BETWEEN) FROM users
-- refuse
SELECT SELECT
-- accept
SELECT xmlelement(NAME e, xmlattributes(1 AS one), 'content')
-- accept
SELECT xmlelement(NAME e)
-- accept
SELECT xmlelement(NAME "Foo", xmlattributes(name, id AS "Id"), email, 'x') FROM users
-- accept
SELECT xmlelement(NAME e, name, xmlelement(NAME f)) FROM users
-- accept
SELECT xmlforest(name, id AS c) FROM users
-- accept
SELECT xmlparse(CONTENT '<a/>')
-- accept
SELECT xmlparse(DOCUMENT '<a/>' PRESERVE WHITESPACE)
-- accept
SELECT xmlpi(NAME foo, 'bar')
-- accept
SELECT xmlpi(NAME php)
-- accept
SELECT xmlroot(xmlparse(DOCUMENT '<a/>'), VERSION '1.0', STANDALONE YES)
-- accept
SELECT xmlroot('<a/>'::xml, VERSION NO VALUE, STANDALONE NO VALUE)
-- accept
SELECT xmlexists('//x' PASSING BY REF xml '<x/>')
-- accept
SELECT xmlexists('//x' PASSING (data::text::xml) BY VALUE) FROM users
-- refuse
SELECT xmlexists('//x' PASSING BY REF '<x/>'::xml)
-- accept
SELECT xmlserialize(CONTENT '<a/>'::xml AS text)
-- accept
SELECT xmlserialize(DOCUMENT '<a/>'::xml AS varchar(10))
-- accept
SELECT * FROM XMLTABLE('/r/x' PASSING xml '<r><x n="1"/></r>' COLUMNS id FOR ORDINALITY, n text PATH '@n')
-- refuse
SELECT * FROM XMLTABLE('/r/x' PASSING '<r/>'::xml COLUMNS n text)
-- accept
SELECT * FROM XMLTABLE(XMLNAMESPACES('http://x' AS x), '/x:r' PASSING xml '<r/>' COLUMNS a int PATH 'a' DEFAULT 0 NOT NULL) AS t
-- accept
SELECT * FROM users, LATERAL XMLTABLE('/r' PASSING xmlelement(NAME r, users.name) COLUMNS v text PATH '.') x
-- refuse
SELECT xmlelement(e)
-- refuse
SELECT xmlelement(NAME e, 'x', xmlattributes(1 AS one))
-- refuse
SELECT xmlparse('<a/>')
-- refuse
SELECT xmlserialize(CONTENT '<a/>'::xml)
-- refuse
SELECT xmltable('/r' PASSING '<r/>'::xml COLUMNS a int)
-- refuse
SELECT * FROM XMLTABLE('/r' COLUMNS a int)
-- accept
SELECT (DATE '2020-01-01', DATE '2020-01-02') OVERLAPS (DATE '2020-01-02', DATE '2020-01-03')
-- accept
SELECT ROW(created_at, created_at) OVERLAPS (created_at, interval '1 day') FROM users
-- refuse
SELECT (1) OVERLAPS (2)
-- accept
SELECT * FROM ROWS FROM (json_to_record('{"a":1}') AS (a int, b text), generate_series(1, 2)) AS r
-- accept
SELECT (((SELECT 2)) UNION SELECT 2)
-- accept
SELECT ((((SELECT 2))) UNION SELECT 3 ORDER BY 1 LIMIT 1)
-- accept
WITH RECURSIVE r(id, p) AS (SELECT 1, ARRAY[1] UNION ALL SELECT id + 1, p || id FROM r WHERE id < 3) CYCLE id SET is_cycle TO date '2020-01-02' DEFAULT date '2020-01-01' USING path SELECT * FROM r
-- refuse
WITH RECURSIVE r(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM r) CYCLE id SET c TO now() DEFAULT now() USING p SELECT 1
-- refuse
EXPLAIN EXPLAIN SELECT 1
-- accept from 16
SELECT 0x1F, 0o17, 0b101, 0X1f, 0O17, 0B101, -0x8000000000000000
-- accept from 16
SELECT 1_000_000, 1_000.5e0_1, 0x_FF, 0b_1010, 1_0.0_1
-- refuse
SELECT 1__000
-- refuse
SELECT 1000_
-- refuse
SELECT 0x
-- refuse
SELECT 0b102
-- refuse
SELECT 123abc
-- accept
SELECT true BETWEEN 0 < 1 AND true
-- accept
SELECT true BETWEEN SYMMETRIC 2 <> 1 AND false, true NOT BETWEEN 1 = 1 AND (2 >= 2)
-- accept
SELECT * FROM users WHERE (score > 1) BETWEEN id >= 1 AND (id IS NULL)
-- accept from 16
SELECT JSON_OBJECT('a': 1, 'b' VALUE 2, 'c' || 'd' : 3)
-- accept from 16
SELECT JSON_OBJECT('a': NULL ABSENT ON NULL WITH UNIQUE KEYS RETURNING jsonb), JSON_OBJECT(RETURNING text), JSON_OBJECT('a': '{}' FORMAT JSON NULL ON NULL WITHOUT UNIQUE)
-- accept from 16
SELECT JSON_ARRAY(1, 'a', NULL NULL ON NULL RETURNING jsonb), JSON_ARRAY(), JSON_ARRAY('[1]' FORMAT JSON ABSENT ON NULL)
-- accept from 16
SELECT JSON_ARRAY(SELECT id FROM users ORDER BY id RETURNING json)
-- accept from 16
SELECT JSON_OBJECTAGG(name: score ABSENT ON NULL WITH UNIQUE KEYS RETURNING jsonb), JSON_ARRAYAGG(id ORDER BY id DESC NULL ON NULL) FROM users
-- accept from 16
SELECT JSON_ARRAYAGG(status RETURNING jsonb) FILTER (WHERE id > 1) OVER (PARTITION BY type) FROM users
-- refuse
SELECT JSON_OBJECTAGG(KEY name VALUE id) FROM users
-- refuse
SELECT JSON_ARRAYAGG(DISTINCT status) FROM users
-- refuse
SELECT JSON_OBJECT('a': 1 ON NULL)
-- accept from 16
SELECT data IS JSON, data::text IS NOT JSON, '1' IS JSON VALUE, '{}' IS JSON OBJECT WITH UNIQUE KEYS FROM users
-- accept from 16
SELECT '[1]' IS JSON ARRAY WITHOUT UNIQUE KEYS, '1' IS NOT JSON SCALAR, '{}' IS JSON WITH UNIQUE, '{}' IS JSON OBJECT WITHOUT UNIQUE
-- accept from 17
SELECT JSON_EXISTS(data, '$.a'), JSON_EXISTS(jsonb '{"a":1}', 'strict $.a ? (@ > $x)' PASSING 0 AS x TRUE ON ERROR) FROM users
-- accept from 17
SELECT JSON_VALUE(jsonb '{"a":"1"}', '$.a' RETURNING int DEFAULT 0 ON EMPTY ERROR ON ERROR), JSON_VALUE(data, '$' NULL ON EMPTY) FROM users
-- accept from 17
SELECT JSON_QUERY(jsonb '[1,2]', '$[*]' WITH CONDITIONAL WRAPPER), JSON_QUERY(jsonb '"a"', '$' RETURNING text OMIT QUOTES ON SCALAR STRING), JSON_QUERY(jsonb '[]', '$' WITHOUT ARRAY WRAPPER KEEP QUOTES EMPTY ARRAY ON EMPTY EMPTY OBJECT ON ERROR)
-- accept from 17
SELECT JSON_QUERY(data, '$.a' RETURNING jsonb FORMAT JSON WITH UNCONDITIONAL ARRAY WRAPPER) FROM users
-- refuse
SELECT JSON_QUERY(jsonb '[1]', '$' OMIT QUOTES WITH WRAPPER)
-- accept from 17
SELECT * FROM JSON_TABLE(jsonb '[{"a":1,"b":[1,2]}]', '$[*]' COLUMNS (n FOR ORDINALITY, a int PATH '$.a', b jsonb FORMAT JSON PATH '$.b' WITH WRAPPER, e bool EXISTS PATH '$.c', NESTED PATH '$.b[*]' COLUMNS (x int PATH '$'))) AS jt
-- accept from 17
SELECT jt.* FROM users u, JSON_TABLE(u.data, '$' AS root PASSING 1 AS one COLUMNS (a text DEFAULT 'x' ON EMPTY, NESTED '$.n' AS nested COLUMNS (b int)) ERROR ON ERROR) jt
-- refuse
SELECT * FROM JSON_TABLE(jsonb '[]', '$')
-- accept from 17
SELECT JSON('{"a":1}'), JSON('{"a":1}' WITH UNIQUE KEYS), JSON_SCALAR(1), JSON_SCALAR(now()), JSON_SERIALIZE(json '[1]' RETURNING bytea)
-- accept from 17
SELECT JSON_SERIALIZE(data), JSON(name::bytea FORMAT JSON ENCODING UTF8 WITHOUT UNIQUE) FROM users
-- accept from 16
SELECT XMLSERIALIZE(DOCUMENT xml '<a><b/></a>' AS text INDENT), XMLSERIALIZE(CONTENT xml '<a/>' AS varchar NO INDENT)
-- accept from 17
SELECT now() AT LOCAL, created_at AT LOCAL AT TIME ZONE 'UTC' FROM users
-- accept from 16
SELECT * FROM (SELECT 1)
-- accept from 16
SELECT column1 FROM (VALUES (1), (2)) WHERE true
-- accept from 16
SELECT * FROM (SELECT 1) JOIN (SELECT 2) ON true
-- accept from 16
SELECT SYSTEM_USER
-- accept from 16
SELECT JSON_ARRAY(VALUES (1))
-- accept
SELECT * FROM CAST(1 AS text)
-- accept
SELECT c.x, c.n FROM CAST(1 AS text) WITH ORDINALITY AS c(x, n)
-- accept
SELECT u.name, c FROM users u, LATERAL CAST(u.id AS text) c
-- accept
SELECT * FROM ROWS FROM (CAST(1 AS text), generate_series(1, 2), current_date, collation for ('a')) WITH ORDINALITY AS r(a, b, c, d, n)
-- accept
SELECT * FROM ROWS FROM (TREAT(1 AS int), extract(year FROM date '2024-01-31'))
-- accept
SELECT * FROM current_schema
-- accept
SELECT * FROM current_schema() WITH ORDINALITY
-- accept
SELECT k FROM collation for ('a') k
-- accept
SELECT * FROM TREAT(1 AS int)
-- accept
SELECT TREAT(id AS text), TREAT(score AS float8) + 1 FROM users WHERE id = TREAT(1 AS int) ORDER BY TREAT(name AS text)
-- accept
SELECT * FROM current_date, current_time(2) t, localtimestamp, current_role, session_user, user, current_catalog
-- accept
SELECT * FROM LATERAL current_date WITH ORDINALITY AS d(day, n)
-- accept
SELECT * FROM users, LATERAL extract(year FROM users.created_at) y
-- accept
SELECT * FROM normalize('a', nfc), overlay('abc' PLACING 'x' FROM 2) o, position('a' IN 'ab') p, substring('abc' SIMILAR 'a' ESCAPE '#') s, trim(LEADING FROM ' a') t, nullif(1, 2) n, coalesce(1) c, greatest(1, 2) g, least(1, 2) l
-- accept
SELECT * FROM xmlelement(NAME a), xmlparse(CONTENT '<a/>') p, xmlserialize(CONTENT '<a/>' AS text) s, xmlconcat('<a/>') c
-- accept
SELECT over.* FROM generate_series(1, 3) over
-- accept from 16
SELECT * FROM system_user
-- accept from 16
SELECT * FROM JSON_OBJECT('a': 1) j, JSON_ARRAY(1) a
-- accept from 16
SELECT JSON_OBJECT(TREAT(1 AS text) VALUE 2)
-- accept from 17
SELECT * FROM JSON_SCALAR(1), JSON('{}') j, JSON_SERIALIZE('{}') s, JSON_VALUE('1', '$') v, JSON_QUERY('{}', '$') q, JSON_EXISTS('{}', '$') e
-- accept from 17
SELECT1+1
-- accept from 17
SELECT 'a'
'b', U&'d!0061t' UESCAPE'!'FROMusers
-- refuse
SELECT * FROM row(1)
-- refuse
SELECT * FROM grouping(1)
-- refuse
SELECT * FROM int '1'
-- refuse
SELECT * FROM interval '1 day'
-- refuse
SELECT * FROM generate_series(1, 3) OVER ()
-- refuse
SELECT * FROM generate_series(1, 3) FILTER (WHERE true)
-- refuse
SELECT * FROM ONLY CAST(1 AS text)
-- refuse
SELECT * FROM CAST(1 AS text) TABLESAMPLE SYSTEM (1)
-- refuse
SELECT * FROM current_user()
-- refuse
SELECT * FROM collation
-- refuse
SELECT TREAT(1)
-- write
MERGE INTO users u USING orders o ON u.id = o.user_id WHEN MATCHED THEN UPDATE SET score = 1
-- write from 17
MERGE INTO users u USING orders o ON u.id = o.user_id WHEN MATCHED THEN DELETE WHEN NOT MATCHED THEN DO NOTHING RETURNING merge_action(), u.*
-- write from 17
WITH m AS (MERGE INTO users u USING orders o ON u.id = o.user_id WHEN MATCHED THEN UPDATE SET score = 2 RETURNING u.id) SELECT * FROM m
-- write from 18
INSERT INTO users (id, name) VALUES (1, 'a') ON CONFLICT (id) DO UPDATE SET name = 'b' RETURNING old.*, new.*
-- write from 18
UPDATE users SET score = 1 RETURNING WITH (OLD AS o, NEW AS n) o.score, n.score
-- write from 18
WITH d AS (DELETE FROM orders RETURNING old.id, new.id) SELECT * FROM d
-- write
WITH d AS (DELETE FROM orders RETURNING id) SELECT * FROM d, CAST(1 AS text) c
-- write
INSERT INTO orders (id) SELECT * FROM TREAT(1 AS int)
-- write
DELETE FROM orders USING collation for ('a') c WHERE orders.note = c
-- write
UPDATE orders SET note = t.x FROM CAST('a' AS text) WITH ORDINALITY t(x, n)
-- write
SELECT * FROM users, LATERAL CAST(users.id AS text) c FOR UPDATE OF users
-- write
SELECT * INTO tarvex_corpus_copy FROM CAST(1 AS text)
-- write
WITH d AS (DELETE FROM orders RETURNING id) SELECT * FROM ROWS FROM (CAST(1 AS text), current_date) WITH ORDINALITY r, current_schema
-- write
MERGE INTO orders o USING TREAT(1 AS int) c(x) ON o.id = c.x WHEN MATCHED THEN DELETE
-- write from 17
DELETEFROMorders
