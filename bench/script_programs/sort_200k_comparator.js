var a = []; for (var i = 0; i < 200000; i++) a.push((i * 7919) % 100003);
a.sort(function (x, y) { return x - y; }); a[1000] + a[199999]
