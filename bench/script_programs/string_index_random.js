// charAt, charCodeAt and [i] at pseudo-random indexes over ASCII and CJK
// strings of 100,000 and 1,000,000 characters.
function text(unit, n) {
  var s = unit;
  while (s.length * 2 <= n) s += s;
  return s + s.substring(0, n - s.length);
}
function random(s, reads) {
  var n = s.length, t = 0, seed = 12345;
  for (var k = 0; k < reads; k++) {
    seed = (seed * 1103 + 12345) % 1048576;
    var i = (seed * 7919) % n;
    t += s.charAt(i).length + (s.charCodeAt(i) & 7) + s[n - 1 - i].length;
  }
  return t;
}
var total = 0;
var units = ['abcdefgh', '\u6f22\u5b57\u304b\u306a\u30ab\u30ca\u4e2d\u6587'];
for (var u = 0; u < units.length; u++) {
  total += random(text(units[u], 100000), 4000);
  total += random(text(units[u], 1000000), 4000);
}
total;
