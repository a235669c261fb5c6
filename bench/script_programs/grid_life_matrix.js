// Number arrays: a cellular automaton on a wrapped grid, then Gaussian
// elimination of a dense matrix with partial pivoting.
var N = 96, cells = [], next = [];
for (var i = 0; i < N * N; i++) { cells[i] = ((i * 7919) % 13) < 4 ? 1 : 0; next[i] = 0; }
for (var g = 0; g < 25; g++) {
 for (var y = 0; y < N; y++) { var up = ((y + N - 1) % N) * N, row = y * N, down = ((y + 1) % N) * N;
  for (var x = 0; x < N; x++) { var l = (x + N - 1) % N, r = (x + 1) % N;
   var n = cells[up + l] + cells[up + x] + cells[up + r] + cells[row + l] + cells[row + r] +
    cells[down + l] + cells[down + x] + cells[down + r];
   next[row + x] = n === 3 || (n === 2 && cells[row + x] === 1) ? 1 : 0; } }
 var t = cells; cells = next; next = t; }
var alive = 0; for (var i = 0; i < N * N; i++) alive += cells[i];
function solve(n, salt) { var a = [], b = [];
 for (var i = 0; i < n; i++) { a[i] = []; for (var j = 0; j < n; j++) a[i][j] = ((i * 31 + j * 17 + salt) % 23) / 7 + (i === j ? n : 0);
  b[i] = i + salt; }
 for (var k = 0; k < n; k++) { var p = k;
  for (var i = k + 1; i < n; i++) if (Math.abs(a[i][k]) > Math.abs(a[p][k])) p = i;
  var tr = a[k]; a[k] = a[p]; a[p] = tr; var tb = b[k]; b[k] = b[p]; b[p] = tb;
  for (var i = k + 1; i < n; i++) { var f = a[i][k] / a[k][k], ai = a[i], ak = a[k];
   for (var j = k; j < n; j++) ai[j] -= f * ak[j]; b[i] -= f * b[k]; } }
 var x = []; for (var i = n - 1; i >= 0; i--) { var s = b[i];
  for (var j = i + 1; j < n; j++) s -= a[i][j] * x[j]; x[i] = s / a[i][i]; }
 var sum = 0; for (var i = 0; i < n; i++) sum += x[i]; return sum; }
var total = 0; for (var s = 0; s < 3; s++) total += solve(90, s);
alive * 1000000 + Math.round(total * 1000)
