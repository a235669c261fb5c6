 do { x = x ? x - 1 : 5 } while (x)
 a
 ++b
 /re/g; {a: 1, "b": 2, 3: 4}; 