// Dynamic language features in hot loops: arguments, apply and call,
// throwing and catching, for-in over objects, delete, typeof, instanceof, with.
function sum() { var s = 0; for (var i = 0; i < arguments.length; i++) s += arguments[i]; return s; }
function pick(a, b, c) { return arguments.length > 2 ? c : arguments.length > 1 ? b : a; }
function Counter(n) { this.n = n; }
Counter.prototype.bump = function (k) { this.n += k; return this.n; };
function MyError(code) { this.code = code; }
function risky(i) { if (i % 5 === 0) throw new MyError(i); if (i % 7 === 0) null.x; return i; }
var check = 0, c = new Counter(0), args = [1, 2, 3, 4, 5];
for (var i = 0; i < 60000; i++) {
 check += sum(i, 1, 2) + sum.apply(null, args) + pick(i) + pick(1, i) + pick(1, 2, i);
 check += Counter.prototype.bump.call(c, i & 3) + c.bump.apply(c, [1]) & 0xffff;
 try { check += risky(i); } catch (e) { check += e instanceof MyError ? e.code & 15 : e instanceof TypeError ? 3 : 1000; }
 finally { check++; }
 check %= 1000000007; }
var o = {}; for (var i = 0; i < 200; i++) o['p' + i] = i;
for (var r = 0; r < 300; r++) { var n = 0;
 for (var k in o) { n += o[k]; if (typeof o[k] === 'number' && k.length > 3) n++; }
 delete o['p' + r % 200]; o['q' + r] = r; check = (check + n) % 1000000007; }
var env = {a: 1, b: 2};
for (var i = 0; i < 30000; i++) with (env) { a = a + b; b = (a * 3) % 101; }
check + env.a % 1000 + env.b
