// A stable-fluids step (sources, diffusion, advection with bilinear reads,
// projection) on a 64 x 64 grid, in functions over flat numeric arrays.
var N = 64, W = N + 2, SIZE = W * W;
function field(v) { var a = []; for (var i = 0; i < SIZE; i++) a[i] = v; return a; }
function bound(b, x) {
  for (var i = 1; i <= N; i++) {
    x[i] = b == 2 ? -x[i + W] : x[i + W];
    x[i + (N + 1) * W] = b == 2 ? -x[i + N * W] : x[i + N * W];
    x[i * W] = b == 1 ? -x[1 + i * W] : x[1 + i * W];
    x[(N + 1) + i * W] = b == 1 ? -x[N + i * W] : x[N + i * W];
  }
  x[0] = 0.5 * (x[1] + x[W]);
  x[(N + 1) * W] = 0.5 * (x[1 + (N + 1) * W] + x[N * W]);
  x[N + 1] = 0.5 * (x[N] + x[(N + 1) + W]);
  x[(N + 1) + (N + 1) * W] = 0.5 * (x[N + (N + 1) * W] + x[(N + 1) + N * W]);
}
function solve(b, x, x0, a, c) {
  var inv = 1 / c;
  for (var k = 0; k < 20; k++) {
    for (var j = 1; j <= N; j++) {
      var row = j * W;
      for (var i = 1; i <= N; i++) {
        var at = row + i;
        x[at] = (x0[at] + a * (x[at - 1] + x[at + 1] + x[at - W] + x[at + W])) * inv;
      }
    }
    bound(b, x);
  }
}
function diffuse(b, x, x0, rate, dt) { var a = dt * rate * N * N; solve(b, x, x0, a, 1 + 4 * a); }
function advect(b, d, d0, u, v, dt) {
  var dt0 = dt * N;
  for (var j = 1; j <= N; j++) {
    for (var i = 1; i <= N; i++) {
      var at = i + j * W;
      var x = i - dt0 * u[at], y = j - dt0 * v[at];
      if (x < 0.5) x = 0.5; if (x > N + 0.5) x = N + 0.5;
      if (y < 0.5) y = 0.5; if (y > N + 0.5) y = N + 0.5;
      var i0 = Math.floor(x), j0 = Math.floor(y), i1 = i0 + 1, j1 = j0 + 1;
      var s1 = x - i0, s0 = 1 - s1, t1 = y - j0, t0 = 1 - t1;
      d[at] = s0 * (t0 * d0[i0 + j0 * W] + t1 * d0[i0 + j1 * W]) +
              s1 * (t0 * d0[i1 + j0 * W] + t1 * d0[i1 + j1 * W]);
    }
  }
  bound(b, d);
}
function project(u, v, p, div) {
  var h = 1 / N;
  for (var j = 1; j <= N; j++) for (var i = 1; i <= N; i++) {
    var at = i + j * W;
    div[at] = -0.5 * h * (u[at + 1] - u[at - 1] + v[at + W] - v[at - W]);
    p[at] = 0;
  }
  bound(0, div); bound(0, p);
  solve(0, p, div, 1, 4);
  for (var j = 1; j <= N; j++) for (var i = 1; i <= N; i++) {
    var at = i + j * W;
    u[at] -= 0.5 * (p[at + 1] - p[at - 1]) / h;
    v[at] -= 0.5 * (p[at + W] - p[at - W]) / h;
  }
  bound(1, u); bound(2, v);
}
var u = field(0), v = field(0), u0 = field(0), v0 = field(0), d = field(0), d0 = field(0);
function step(n) {
  var dt = 0.1;
  for (var i = 1; i <= N; i++) { u0[i + (N >> 1) * W] = 5 * Math.sin(n + i * 0.1); d0[(N >> 1) + i * W] = 10; }
  for (var i = 0; i < SIZE; i++) { u[i] += dt * u0[i]; v[i] += dt * v0[i]; d[i] += dt * d0[i]; }
  var t = u0; u0 = u; u = t; diffuse(1, u, u0, 0.0001, dt);
  t = v0; v0 = v; v = t; diffuse(2, v, v0, 0.0001, dt);
  project(u, v, u0, v0);
  t = u0; u0 = u; u = t; t = v0; v0 = v; v = t;
  advect(1, u, u0, u0, v0, dt); advect(2, v, v0, u0, v0, dt);
  project(u, v, u0, v0);
  t = d0; d0 = d; d = t; diffuse(0, d, d0, 0.0001, dt);
  t = d0; d0 = d; d = t; advect(0, d, d0, u, v, dt);
  for (var i = 0; i < SIZE; i++) { u0[i] = 0; v0[i] = 0; d0[i] = 0; }
}
for (var n = 0; n < 12; n++) step(n);
var s = 0; for (var i = 0; i < SIZE; i++) s += d[i];
Math.round(s * 1000);
