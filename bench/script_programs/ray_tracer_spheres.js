// A small ray tracer: vector objects, spheres and a plane behind one
// intersect method each, two lights, shadows and one level of reflection.
function V(x, y, z) { this.x = x; this.y = y; this.z = z; }
V.prototype.add = function (o) { return new V(this.x + o.x, this.y + o.y, this.z + o.z); };
V.prototype.sub = function (o) { return new V(this.x - o.x, this.y - o.y, this.z - o.z); };
V.prototype.mul = function (k) { return new V(this.x * k, this.y * k, this.z * k); };
V.prototype.dot = function (o) { return this.x * o.x + this.y * o.y + this.z * o.z; };
V.prototype.unit = function () { var l = Math.sqrt(this.dot(this)); return this.mul(1 / l); };
function Sphere(c, r, color, shine) { this.c = c; this.r2 = r * r; this.color = color; this.shine = shine; }
Sphere.prototype.hit = function (o, d) { var oc = o.sub(this.c), b = oc.dot(d), q = b * b - oc.dot(oc) + this.r2;
 if (q < 0) return -1; q = Math.sqrt(q); var t = -b - q; if (t > 1e-6) return t; t = -b + q; return t > 1e-6 ? t : -1; };
Sphere.prototype.normal = function (p) { return p.sub(this.c).unit(); };
function Plane(n, d, color, shine) { this.n = n; this.d = d; this.color = color; this.shine = shine; }
Plane.prototype.hit = function (o, d) { var den = this.n.dot(d); if (Math.abs(den) < 1e-9) return -1;
 var t = -(this.n.dot(o) + this.d) / den; return t > 1e-6 ? t : -1; };
Plane.prototype.normal = function (p) {
 return (Math.floor(p.x) + Math.floor(p.z)) & 1 ? this.n : this.n.mul(0.999); };
var scene = [new Plane(new V(0, 1, 0), 1, new V(0.8, 0.8, 0.7), 0.2),
 new Sphere(new V(0, 0, 5), 1, new V(0.9, 0.2, 0.2), 0.4),
 new Sphere(new V(-1.8, -0.3, 6), 0.7, new V(0.2, 0.9, 0.3), 0.3),
 new Sphere(new V(1.7, 0.2, 4.5), 0.6, new V(0.3, 0.3, 0.9), 0.6)];
var lights = [{p: new V(-4, 5, 0), i: 0.8}, {p: new V(3, 4, 2), i: 0.5}];
function nearest(o, d) { var best = null, bt = 1e30;
 for (var i = 0; i < scene.length; i++) { var t = scene[i].hit(o, d); if (t > 0 && t < bt) { bt = t; best = scene[i]; } }
 return best === null ? null : {t: bt, obj: best}; }
function trace(o, d, depth) { var h = nearest(o, d); if (h === null) return new V(0.1, 0.1, 0.2);
 var p = o.add(d.mul(h.t)), n = h.obj.normal(p), c = h.obj.color.mul(0.1);
 for (var i = 0; i < lights.length; i++) { var l = lights[i].p.sub(p), dist = Math.sqrt(l.dot(l)); l = l.mul(1 / dist);
  var s = nearest(p, l); if (s !== null && s.t < dist) continue;
  var k = n.dot(l); if (k > 0) c = c.add(h.obj.color.mul(k * lights[i].i));
  var r = l.sub(n.mul(2 * k)), sp = r.dot(d); if (sp > 0) c = c.add(new V(1, 1, 1).mul(Math.pow(sp, 20) * lights[i].i)); }
 if (depth > 0 && h.obj.shine > 0) { var rd = d.sub(n.mul(2 * n.dot(d)));
  c = c.mul(1 - h.obj.shine).add(trace(p, rd, depth - 1).mul(h.obj.shine)); }
 return c; }
function clamp(v) { return v < 0 ? 0 : v > 1 ? 255 : Math.floor(v * 255); }
var W = 128, H = 96, eye = new V(0, 0.5, 0), sum = 0;
for (var y = 0; y < H; y++) for (var x = 0; x < W; x++) {
 var d = new V((x - W / 2) / H, (H / 2 - y) / H - 0.1, 1).unit(), c = trace(eye, d, 2);
 sum = (sum * 3 + clamp(c.x) * 65536 + clamp(c.y) * 256 + clamp(c.z)) % 1000000007; }
sum
