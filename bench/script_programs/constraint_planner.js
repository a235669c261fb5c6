// One-way constraints over variables: each constraint has a strength and can
// write one of its variables from the others. A plan takes the constraints
// strongest first, gives each a variable not yet written, and orders the
// chosen ones so that every input is written before it is read.
var REQUIRED = 0, STRONG = 1, NORMAL = 2, WEAK = 3;
var serial = 0, epoch = 0;
function Variable(name, value) { this.name = name; this.value = value; this.by = null;
 this.epoch = 0; this.uses = []; }
function Constraint() {}
Constraint.prototype.setup = function (strength, vars) { this.strength = strength;
 this.serial = serial++; this.vars = vars; this.out = null; this.seen = 0;
 for (var i = 0; i < vars.length; i++) vars[i].uses.push(this); };
Constraint.prototype.outputs = function () { return this.vars; };
Constraint.prototype.inputs = function () { var r = [];
 for (var i = 0; i < this.vars.length; i++) if (this.vars[i] !== this.out) r.push(this.vars[i]);
 return r; };
function Stay(v, strength) { this.setup(strength, [v]); }
Stay.prototype = new Constraint();
Stay.prototype.execute = function () {};
function Edit(v, strength) { this.setup(strength, [v]); this.value = 0; }
Edit.prototype = new Constraint();
Edit.prototype.execute = function () { this.out.value = this.value; };
function Equal(a, b, strength) { this.setup(strength, [a, b]); }
Equal.prototype = new Constraint();
Equal.prototype.outputs = function () { return [this.vars[1], this.vars[0]]; };
Equal.prototype.execute = function () {
 if (this.out === this.vars[1]) this.vars[1].value = this.vars[0].value;
 else this.vars[0].value = this.vars[1].value; };
function Scale(src, dst, scale, offset, strength) { this.setup(strength, [src, dst, scale, offset]); }
Scale.prototype = new Constraint();
Scale.prototype.outputs = function () { return [this.vars[1], this.vars[0]]; };
Scale.prototype.execute = function () { var v = this.vars;
 if (this.out === v[1]) v[1].value = v[0].value * v[2].value + v[3].value;
 else v[0].value = (v[1].value - v[3].value) / v[2].value; };
function Plan(constraints) { epoch++; this.steps = []; this.unsatisfied = 0;
 var cs = constraints.slice(0);
 cs.sort(function (a, b) { return a.strength - b.strength || a.serial - b.serial; });
 var chosen = [];
 for (var i = 0; i < cs.length; i++) { var c = cs[i], outs = c.outputs(); c.out = null;
  for (var j = 0; j < outs.length; j++) if (outs[j].epoch !== epoch) {
   outs[j].epoch = epoch; outs[j].by = c; c.out = outs[j]; chosen.push(c); break; }
  if (c.out === null) this.unsatisfied++; }
 for (var i = 0; i < chosen.length; i++) this.visit(chosen[i]); }
Plan.prototype.visit = function (c) { if (c.seen === epoch) return; c.seen = epoch;
 var ins = c.inputs();
 for (var i = 0; i < ins.length; i++) if (ins[i].epoch === epoch && ins[i].by !== c) this.visit(ins[i].by);
 this.steps.push(c); };
Plan.prototype.run = function () { for (var i = 0; i < this.steps.length; i++) this.steps[i].execute(); };
function chain(n) { var vars = [], cs = [], check = 0;
 for (var i = 0; i < n; i++) vars.push(new Variable('v' + i, 0));
 for (var i = 0; i + 1 < n; i++) cs.push(new Equal(vars[i], vars[i + 1], REQUIRED));
 cs.push(new Stay(vars[n - 1], WEAK));
 var edit = new Edit(vars[0], STRONG); cs.push(edit);
 var plan = new Plan(cs);
 for (var k = 0; k < 60; k++) { edit.value = k * 3; plan.run(); check += vars[n - 1].value; }
 return check + plan.unsatisfied; }
function projection(n) { var scale = new Variable('scale', 10), offset = new Variable('offset', 1000);
 var cs = [new Stay(offset, NORMAL)], src = [], dst = [], check = 0;
 for (var i = 0; i < n; i++) { src.push(new Variable('s' + i, i)); dst.push(new Variable('d' + i, 0));
  cs.push(new Stay(src[i], NORMAL)); cs.push(new Stay(dst[i], WEAK));
  cs.push(new Scale(src[i], dst[i], scale, offset, REQUIRED)); }
 var edit = new Edit(scale, STRONG); cs.push(edit); cs.push(new Stay(scale, NORMAL));
 var plan = new Plan(cs);
 for (var k = 1; k < 30; k++) { edit.value = k; plan.run(); check += dst[k % n].value; }
 cs.pop(); cs.pop(); var e2 = new Edit(dst[0], STRONG); cs.push(e2);
 var p2 = new Plan(cs); e2.value = 17; p2.run();
 return check + dst[n - 1].value + p2.steps.length + p2.unsatisfied; }
var total = 0;
for (var r = 0; r < 16; r++) total = (total + chain(200 + r) + projection(150 + r)) % 1000000007;
total
