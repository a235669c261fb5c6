// charCodeAt from the last character to the first over ASCII and CJK
// strings of 100,000 and 1,000,000 characters (each loop in a function of
// its own: a frame takes at most a million backward jumps).
function text(unit, n) {
  var s = unit;
  while (s.length * 2 <= n) s += s;
  return s + s.substring(0, n - s.length);
}
function reverse(s, from, to) {
  var t = 0;
  for (var i = from - 1; i >= to; i--) t += s.charCodeAt(i);
  return t;
}
var total = 0;
var units = ['abcdefgh', '\u6f22\u5b57\u304b\u306a\u30ab\u30ca\u4e2d\u6587'];
for (var u = 0; u < units.length; u++) {
  for (var n = 100000; n <= 1000000; n *= 10) {
    var s = text(units[u], n);
    for (var at = n; at > 0; at -= 100000) total += reverse(s, at, at - 100000);
  }
}
total;
