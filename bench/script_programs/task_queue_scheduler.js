// Cooperative tasks pass message packets through queues; each kind of task
// handles a packet its own way (a method on its prototype).
function Packet(kind, owner) { this.next = null; this.kind = kind; this.owner = owner;
 this.count = 0; this.data = [0, 0, 0, 0]; }
function Queue() { this.head = null; this.tail = null; this.size = 0; }
Queue.prototype.push = function (p) { p.next = null;
 if (this.tail === null) this.head = p; else this.tail.next = p; this.tail = p; this.size++; };
Queue.prototype.shift = function () { var p = this.head; if (p === null) return null;
 this.head = p.next; if (this.head === null) this.tail = null; p.next = null; this.size--; return p; };
function Task() {}
Task.prototype.init = function (sched, id, priority) { this.sched = sched; this.id = id;
 this.priority = priority; this.inbox = new Queue(); this.held = false; this.waiting = false; this.runs = 0; };
Task.prototype.ready = function () { return !this.held && (!this.waiting || this.inbox.size > 0); };
Task.prototype.send = function (p, to) { p.owner = this.id; this.sched.tasks[to].inbox.push(p);
 this.sched.tasks[to].waiting = false; };
function Idle(sched, id, count) { this.init(sched, id, 0); this.count = count; this.seed = 1; }
Idle.prototype = new Task();
Idle.prototype.step = function () {
 if (--this.count === 0) { this.held = true; return; }
 this.seed = (this.seed * 1103515245 + 12345) & 0x7fffffff;
 var to = (this.seed >> 8) & 1 ? 4 : 5; this.sched.tasks[to].held = false; };
function Worker(sched, id, width) { this.init(sched, id, 1000); this.width = width; this.letter = 0; this.turn = 0; }
Worker.prototype = new Task();
Worker.prototype.step = function () { var p = this.inbox.shift();
 if (p === null) { this.waiting = true; return; }
 this.turn = 1 - this.turn; p.count = 0;
 for (var i = 0; i < this.width; i++) { this.letter = (this.letter + 1) % 26; p.data[i] = 65 + this.letter; }
 this.send(p, 2 + this.turn); };
function Handler(sched, id, device) { this.init(sched, id, 2000 + id); this.device = device;
 this.work = new Queue(); this.carriers = new Queue(); }
Handler.prototype = new Task();
Handler.prototype.step = function () {
 for (var p = this.inbox.shift(); p !== null; p = this.inbox.shift())
  (p.kind === 'work' ? this.work : this.carriers).push(p);
 if (this.work.size === 0 || this.carriers.size === 0) { this.waiting = true; return; }
 var w = this.work.head;
 if (w.count >= w.data.length) { this.send(this.work.shift(), 1); return; }
 var c = this.carriers.shift(); c.count = w.data[w.count++]; this.send(c, this.device); };
function Device(sched, id) { this.init(sched, id, 4000 + id); this.pending = null; this.total = 0; }
Device.prototype = new Task();
Device.prototype.step = function () {
 if (this.pending === null) { this.pending = this.inbox.shift();
  if (this.pending === null) { this.waiting = true; return; }
  this.total = (this.total * 31 + this.pending.count) % 1000003; this.held = true; return; }
 var p = this.pending; this.pending = null; this.send(p, p.owner); };
function Scheduler() { this.tasks = []; this.switches = 0; }
Scheduler.prototype.run = function () { var order = this.tasks.slice(0);
 order.sort(function (a, b) { return b.priority - a.priority; });
 for (;;) { var t = null;
  for (var i = 0; i < order.length; i++) if (order[i].ready()) { t = order[i]; break; }
  if (t === null) return; t.runs++; this.switches++; t.step(); } };
var check = 0;
for (var round = 0; round < 12; round++) {
 var s = new Scheduler();
 s.tasks[0] = new Idle(s, 0, 2500 + round * 10);
 s.tasks[1] = new Worker(s, 1, 4);
 s.tasks[2] = new Handler(s, 2, 4); s.tasks[3] = new Handler(s, 3, 5);
 s.tasks[4] = new Device(s, 4); s.tasks[5] = new Device(s, 5);
 s.tasks[1].inbox.push(new Packet('work', 0)); s.tasks[1].inbox.push(new Packet('work', 0));
 for (var k = 0; k < 3; k++) { s.tasks[2].inbox.push(new Packet('device', 4));
  s.tasks[3].inbox.push(new Packet('device', 5)); }
 s.run();
 check = (check * 7 + s.switches + s.tasks[4].total + s.tasks[5].total) % 1000000007;
}
check
