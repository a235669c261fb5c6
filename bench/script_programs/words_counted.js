// An object used as a map from words to counts: words cut out of generated
// text with indexOf and substring, counted, keys listed, sorted and joined.
var seed = 3;
function rnd(n) { seed = (seed * 69069 + 1) & 0x7fffffff; return (seed >> 4) % n; }
var letters = 'etaoinshrdlucmfwyp';
var parts = [];
for (var i = 0; i < 20000; i++) { var w = '', n = 2 + rnd(5);
 for (var k = 0; k < n; k++) w += letters.charAt(rnd(k === 0 ? 8 : letters.length)); parts.push(w); }
var text = parts.join(' ');
var check = 0;
for (var round = 0; round < 3; round++) {
 var counts = {}, start = 0, words = 0;
 for (;;) { var end = text.indexOf(' ', start), w = end < 0 ? text.substring(start) : text.substring(start, end);
  if (counts.hasOwnProperty(w)) counts[w]++; else counts[w] = 1; words++;
  if (end < 0) break; start = end + 1; }
 var keys = []; for (var k in counts) keys.push(k);
 keys.sort(function (a, b) { return counts[b] - counts[a] || (a < b ? -1 : a > b ? 1 : 0); });
 var top = keys.slice(0, 50).join(',').toUpperCase();
 check = (check * 13 + words + keys.length + top.length + top.lastIndexOf('E') + counts[keys[0]]) % 1000000007;
 text = text.split(' ').reverse().join(' '); }
check
