function insert(t, k) { if (t === null) return {k: k, l: null, r: null};
 if (k < t.k) t.l = insert(t.l, k); else t.r = insert(t.r, k); return t; }
var root = null; for (var i = 0; i < 100000; i++) root = insert(root, (i * 7919) % 100003);
function sum(t) { return t === null ? 0 : t.k + sum(t.l) + sum(t.r); }
var s = 0; for (var n = 0; n < 5; n++) s += sum(root); s
