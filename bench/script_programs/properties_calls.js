function inc(a) { return a + 1; }
var o = {a: 1, b: 2, c: 3}; var s = 0, x = 0;
for (var i = 0; i < 1000000; i++) { o.a = o.b + o.c; o.b = i & 7; s += o.a; x = inc(x); } s + x
