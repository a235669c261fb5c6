// Symbolic list processing: cons cells, tagged expression trees built,
// differentiated and simplified by recursion, lists mapped and reversed.
function cons(a, d) { return {car: a, cdr: d}; }
function list() { var r = null; for (var i = arguments.length - 1; i >= 0; i--) r = cons(arguments[i], r); return r; }
function len(l) { return l === null ? 0 : 1 + len(l.cdr); }
function rev(l, acc) { return l === null ? acc : rev(l.cdr, cons(l.car, acc)); }
function map(f, l) { return l === null ? null : cons(f(l.car), map(f, l.cdr)); }
function num(n) { return {tag: 'num', n: n}; }
function sym(s) { return {tag: 'sym', s: s}; }
function op(o, a, b) { return {tag: o, a: a, b: b}; }
function simp(e) {
 if (e.tag === 'num' || e.tag === 'sym') return e;
 var a = simp(e.a), b = simp(e.b);
 if (a.tag === 'num' && b.tag === 'num') return num(e.tag === '+' ? a.n + b.n : e.tag === '*' ? a.n * b.n : a.n - b.n);
 if (e.tag === '+') { if (a.tag === 'num' && a.n === 0) return b; if (b.tag === 'num' && b.n === 0) return a; }
 if (e.tag === '*') { if ((a.tag === 'num' && a.n === 0) || (b.tag === 'num' && b.n === 0)) return num(0);
  if (a.tag === 'num' && a.n === 1) return b; if (b.tag === 'num' && b.n === 1) return a; }
 if (e.tag === '-' && b.tag === 'num' && b.n === 0) return a;
 return op(e.tag, a, b); }
function diff(e, x) {
 switch (e.tag) {
  case 'num': return num(0);
  case 'sym': return num(e.s === x ? 1 : 0);
  case '+': case '-': return op(e.tag, diff(e.a, x), diff(e.b, x));
  case '*': return op('+', op('*', diff(e.a, x), e.b), op('*', e.a, diff(e.b, x))); } }
function show(e) { if (e.tag === 'num') return String(e.n); if (e.tag === 'sym') return e.s;
 return '(' + show(e.a) + e.tag + show(e.b) + ')'; }
function evalx(e, env) { switch (e.tag) { case 'num': return e.n; case 'sym': return env[e.s];
 case '+': return evalx(e.a, env) + evalx(e.b, env); case '-': return evalx(e.a, env) - evalx(e.b, env);
 default: return evalx(e.a, env) * evalx(e.b, env); } }
var seed = 5;
function rnd(n) { seed = (seed * 69069 + 1) & 0x7fffffff; return (seed >> 4) % n; }
function gen(d) { if (d === 0 || rnd(4) === 0) return rnd(2) ? num(rnd(5)) : sym(['x', 'y', 'z'][rnd(3)]);
 return op(['+', '-', '*', '*'][rnd(4)], gen(d - 1), gen(d - 1)); }
var check = 0, env = {x: 3, y: -2, z: 5};
for (var r = 0; r < 250; r++) {
 var e = gen(7), d = simp(diff(e, 'x')), dd = simp(diff(d, 'y'));
 check = (check + show(d).length + show(dd).length + evalx(d, env) % 1000 + evalx(e, env) % 1000) % 1000000007;
 var l = null; for (var i = 0; i < 200; i++) l = cons(i * r, l);
 var m = map(function (v) { return v % 7; }, rev(l, null)), s = 0;
 for (var p = m; p !== null; p = p.cdr) s += p.car;
 check = (check + s + len(m) + len(list(1, 2, 3, r))) % 1000000007; }
check
