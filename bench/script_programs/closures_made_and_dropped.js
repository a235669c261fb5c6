function make(n) { var head = null; for (var i = 0; i < n; i++) {
 (function (k) { head = {v: k, f: function () { return k; }, next: head}; })(i); }
 return head; }
var t = 0; for (var r = 0; r < 40; r++) for (var h = make(3000); h; h = h.next) t += h.f(); t
