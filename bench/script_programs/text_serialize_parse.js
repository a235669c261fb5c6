// A serializer and a parser for a JSON-like text, written in script: string
// building with escapes, numbers to text and back (toFixed, parseInt,
// parseFloat), character-by-character scanning.
var seed = 11;
function rnd(n) { seed = (seed * 69069 + 1) & 0x7fffffff; return (seed >> 4) % n; }
function make(depth) { var r = rnd(depth > 3 ? 4 : 7);
 if (r === 0) return rnd(100000) - 50000;
 if (r === 1) return (rnd(2000000) - 1000000) / 1000;
 if (r === 2) { var s = ''; for (var i = rnd(12); i >= 0; i--) s += String.fromCharCode(32 + rnd(95)); return s + (rnd(5) ? '' : '\n\t"\u00e9'); }
 if (r === 3) return rnd(3) === 0 ? null : rnd(2) === 0;
 if (r === 4 || r === 5) { var a = []; for (var i = rnd(6); i >= 0; i--) a.push(make(depth + 1)); return a; }
 var o = {}; for (var i = rnd(6); i >= 0; i--) o['k' + rnd(50)] = make(depth + 1); return o; }
function quote(s) { var out = '"';
 for (var i = 0; i < s.length; i++) { var c = s.charAt(i), k = s.charCodeAt(i);
  if (c === '"' || c === '\\') out += '\\' + c; else if (c === '\n') out += '\\n'; else if (c === '\t') out += '\\t';
  else if (k > 126) { var h = k.toString(16); out += '\\u' + '0000'.substring(h.length) + h; } else out += c; }
 return out + '"'; }
function write(v) {
 if (v === null) return 'null';
 if (typeof v === 'number') return v === Math.floor(v) ? String(v) : v.toFixed(3);
 if (typeof v === 'boolean') return v ? 'true' : 'false';
 if (typeof v === 'string') return quote(v);
 var parts = [];
 if (v instanceof Array) { for (var i = 0; i < v.length; i++) parts.push(write(v[i])); return '[' + parts.join(',') + ']'; }
 for (var k in v) parts.push(quote(k) + ':' + write(v[k]));
 return '{' + parts.join(',') + '}'; }
function Parser(text) { this.t = text; this.i = 0; }
Parser.prototype.ws = function () { while (this.i < this.t.length && ' \n\t\r'.indexOf(this.t.charAt(this.i)) >= 0) this.i++; };
Parser.prototype.value = function () { this.ws(); var c = this.t.charAt(this.i);
 if (c === '{') { this.i++; var o = {}; this.ws();
  if (this.t.charAt(this.i) === '}') { this.i++; return o; }
  for (;;) { this.ws(); var k = this.string(); this.ws(); this.i++; o[k] = this.value(); this.ws();
   if (this.t.charAt(this.i++) === '}') return o; } }
 if (c === '[') { this.i++; var a = []; this.ws();
  if (this.t.charAt(this.i) === ']') { this.i++; return a; }
  for (;;) { a.push(this.value()); this.ws(); if (this.t.charAt(this.i++) === ']') return a; } }
 if (c === '"') return this.string();
 if (this.t.substring(this.i, this.i + 4) === 'null') { this.i += 4; return null; }
 if (this.t.substring(this.i, this.i + 4) === 'true') { this.i += 4; return true; }
 if (this.t.substring(this.i, this.i + 5) === 'false') { this.i += 5; return false; }
 var start = this.i;
 while (this.i < this.t.length && '-+.0123456789eE'.indexOf(this.t.charAt(this.i)) >= 0) this.i++;
 var n = this.t.substring(start, this.i);
 return n.indexOf('.') >= 0 ? parseFloat(n) : parseInt(n, 10); };
Parser.prototype.string = function () { var out = ''; this.i++;
 for (;;) { var c = this.t.charAt(this.i++);
  if (c === '"') return out;
  if (c !== '\\') { out += c; continue; }
  c = this.t.charAt(this.i++);
  if (c === 'n') out += '\n'; else if (c === 't') out += '\t';
  else if (c === 'u') { out += String.fromCharCode(parseInt(this.t.substring(this.i, this.i + 4), 16)); this.i += 4; }
  else out += c; } };
var docs = []; for (var i = 0; i < 60; i++) docs.push(make(0));
var check = 0;
for (var round = 0; round < 30; round++)
 for (var i = 0; i < docs.length; i++) { var text = write(docs[i]), back = new Parser(text).value(), again = write(back);
  check = (check * 31 + text.length + (again === text ? 1 : 1000)) % 1000000007; }
check
