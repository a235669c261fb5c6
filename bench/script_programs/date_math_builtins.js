// Date and Math built-ins in loops: calendar arithmetic in UTC, field
// setters that carry over, trigonometry, powers, rounding.
var check = 0, base = Date.UTC(1995, 0, 1);
for (var i = 0; i < 30000; i++) {
 var d = new Date(base + i * 86400000 * 3 + (i % 24) * 3600000);
 check = (check + d.getUTCFullYear() * 7 + d.getUTCMonth() * 31 + d.getUTCDate() + d.getUTCDay() + d.getUTCHours()) % 1000000007;
 d.setUTCDate(d.getUTCDate() + 40); d.setUTCMonth(d.getUTCMonth() + 5);
 check = (check + d.getUTCMonth() + d.getUTCDate() + Math.floor(d.getTime() / 86400000) % 1000) % 1000000007;
 var e = new Date(Date.UTC(2000 + i % 50, i % 12, 1 + i % 28, i % 24, i % 60, i % 60));
 check = (check + Math.floor((e.valueOf() - base) / 60000) % 9973 + e.getUTCMinutes() + e.getUTCSeconds()) % 1000000007; }
var acc = 0;
for (var i = 1; i < 150000; i++) { var a = i / 1000;
 acc += Math.sin(a) * Math.cos(a / 2) + Math.atan2(a, 3) + Math.sqrt(a) + Math.log(a) + Math.exp(-a) + Math.pow(a, 0.3);
 acc += Math.max(Math.floor(a), Math.round(a * 1.5), Math.ceil(a / 3)) - Math.min(a, Math.abs(a - 100)); }
check + Math.round(acc)
