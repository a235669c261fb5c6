// A million one-character CJK strings kept in an array, then read back.
function fill(a, from, to) {
  for (var i = from; i < to; i++) a[i] = String.fromCharCode(0x4e00 + i % 20000);
}
function sum(a) {
  var t = 0;
  for (var i = 0; i < a.length; i += 7) t += a[i].charCodeAt(0);
  return t;
}
var a = [];
for (var at = 0; at < 1000000; at += 250000) fill(a, at, at + 250000);
sum(a) + a.length;
