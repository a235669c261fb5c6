var N = 126, W = N + 2, x = [], x0 = [];
for (var i = 0; i < W * W; i++) { x[i] = 0; x0[i] = (i % 7) * 0.5; }
for (var k = 0; k < 10; k++) for (var j = 1; j <= N; j++) { var r = j * W;
 for (var i = 1; i <= N; i++) x[r + i] = (x0[r + i] + 0.1 * (x[r + i - 1] + x[r + i + 1] + x[r + i - W] + x[r + i + W])) / 1.4; }
var s = 0; for (var i = 0; i < W * W; i++) s += x[i]; Math.round(s * 1000)
