// Regular-expression work over generated text: exec loops with captures,
// replace with a function, split, test and match, case folding.
var seed = 7;
function rnd(n) { seed = (seed * 69069 + 1) & 0x7fffffff; return (seed >> 4) % n; }
var syl = ['ka', 'lo', 'mi', 'ren', 'tu', 'vos', 'an', 'el', 'ix', 'qua', 'pe', 'dor'];
function word() { var w = '', n = 1 + rnd(3); for (var i = 0; i < n; i++) w += syl[rnd(syl.length)]; return w; }
function line(i) { var parts = [];
 for (var k = 0; k < 6 + rnd(6); k++) { var w = word(), r = rnd(10);
  if (r === 0) w = w + '@' + word() + '.com'; else if (r === 1) w = String(rnd(100000));
  else if (r === 2) w = w.charAt(0).toUpperCase() + w.substring(1); else if (r === 3) w = w + ',';
  else if (r === 4) w = (1900 + rnd(120)) + '-' + (1 + rnd(12)) + '-' + (1 + rnd(28));
  parts.push(w); }
 return parts.join(' ') + '.'; }
var lines = []; for (var i = 0; i < 1500; i++) lines.push(line(i));
var text = lines.join('\n');
var check = 0;
for (var round = 0; round < 4; round++) {
 var mail = /(\w+)@(\w+)\.com/g, m;
 while ((m = mail.exec(text)) !== null) check = (check + m[1].length * 3 + m[2].length + m.index) % 1000003;
 var dates = /\b(\d{4})-(\d{1,2})-(\d{1,2})\b/g;
 while ((m = dates.exec(text)) !== null)
  check = (check + parseInt(m[1], 10) * 372 + parseInt(m[2], 10) * 31 + parseInt(m[3], 10)) % 1000003;
 var swapped = text.replace(/(\d{4})-(\d{1,2})-(\d{1,2})/g, function (all, y, mo, d) {
  return (d.length < 2 ? '0' + d : d) + '/' + (mo.length < 2 ? '0' + mo : mo) + '/' + y; });
 var caps = swapped.replace(/\b([A-Z])([a-z]+)/g, function (all, a, rest) { return rest.toUpperCase() + a.toLowerCase(); });
 check = (check + caps.length + swapped.length) % 1000003;
 for (var i = 0; i < lines.length; i++) {
  var l = lines[i], words = l.split(/[\s,.]+/);
  check = (check + words.length) % 1000003;
  if (/^[a-z]+\s/.test(l)) check++;
  var nums = l.match(/\d+/g); if (nums !== null) check = (check + nums.length * 7) % 1000003;
  if (/(ka|lo)(mi|ren)\1/i.test(l)) check += 5;
  var vow = l.replace(/[aeiou]/g, ''); check = (check + vow.length) % 1000003;
  var t = l.search(/qua[a-z]*dor/); check = (check + t + 1) % 1000003; } }
check
