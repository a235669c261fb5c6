function P(x, y) { this.x = x; this.y = y; }
P.prototype.add = function (o) { return new P(this.x + o.x, this.y + o.y); };
P.prototype.len = function () { return this.x * this.x + this.y * this.y; };
var p = new P(0, 0); var s = 0;
for (var i = 0; i < 300000; i++) { p = p.add(new P(1, 2)); s += p.len() % 7; } s
