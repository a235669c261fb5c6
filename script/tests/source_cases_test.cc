// Whole programs from source through the runner with every built-in class:
// sorting, growth under many live objects and properties, and the results
// that depend on the order of evaluation, number texts and string contents.
#include <iterator>
#include <string>

#include "script/tests/script_test.h"

namespace {

class SourceCaseTest : public ScriptSourceTest {
 protected:
  void SetUp() override {
    scripts_.slice = 1000;  // long programs in few slices
    scripts_.max_slices = 100000;
    ScriptSourceTest::SetUp();
  }
};

TEST_F(SourceCaseTest, SortIsStableAndPutsUndefinedThenHolesLast) {
  const char* const cases[][2] = {
      {"[10, 9, 1, 100].sort().join()", "1,10,100,9"},
      {"[3, 1, 2].sort(function (a, b) { return b - a; }).join()", "3,2,1"},
      {"var a = [3, 1, undefined, 2, , 5]; a.length = 8; a.sort();"
       "a.join() + '|' + a.length + '|' + (4 in a) + (5 in a) + (7 in a)",
       "1,2,3,5,,,,|8|truefalsefalse"},
      // Equal keys keep their order, with and without a comparator.
      {"var b = [{k: 1, v: 'a'}, {k: 0, v: 'b'}, {k: 1, v: 'c'}, {k: 0, v: 'd'}];"
       "b.sort(function (x, y) { return x.k - y.k; });"
       "b[0].v + b[1].v + b[2].v + b[3].v",
       "bdac"},
      {"var c = [{toString: function () { return 'b'; }, n: 1}, 'a',"
       "{toString: function () { return 'b'; }, n: 2}]; c.sort();"
       "c[0] + c[1].n + c[2].n",
       "a12"},
      // Elements written in any order sort by their values, not their ages.
      {"var d = []; d[5] = 'f'; d[0] = 'z'; d[2] = 'a'; d.sort(); d.join('.')", "a.f.z..."},
      {"var o = {0: 'b', 1: 'a', length: 2}; Array.prototype.sort.call(o); o[0] + o[1]", "ab"},
      // The comparator may throw half-way: nothing is written back.
      {"var e = [3, 2, 1]; try { e.sort(function () { throw 'x'; }); } catch (x) {} e.join()",
       "3,2,1"},
      {"var h = []; for (var i = 0; i < 100; i++) h.push(100 - i); var calls = 0;"
       "try { h.sort(function (x, y) { if (++calls == 150) throw 'x'; return x - y; }); }"
       "catch (x) {} h.length + ',' + h[0] + ',' + h[99] + ',' + calls",
       "100,100,1,150"},
      // Every count, so that pairs of runs of unequal length merge from
      // either end, keeps equal keys in their order.
      {"var bad = 0; for (var n = 0; n < 40; n++) { var a = [];"
       "for (var i = 0; i < n; i++) a.push({k: (i * 7) % 3, i: i});"
       "a.sort(function (x, y) { return x.k - y.k; }); if (a.length != n) bad++;"
       "for (var i = 1; i < n; i++) if (a[i - 1].k > a[i].k ||"
       "(a[i - 1].k == a[i].k && a[i - 1].i > a[i].i)) bad++; } bad",
       "0"},
      // Long sorts with and without a comparator, across many slices.
      {"var f = []; for (var i = 0; i < 700; i++) f.push((i * 7919) % 10007);"
       "f.sort(function (x, y) { return x - y; }); var ok = true;"
       "for (var i = 1; i < f.length; i++) if (f[i - 1] > f[i]) ok = false; ok + ' ' + f.length",
       "true 700"},
      {"var g = []; for (var i = 0; i < 700; i++) g.push('k' + (i * 7919) % 10007); g.sort();"
       "var ok = true; for (var i = 1; i < g.length; i++) if (g[i - 1] > g[i]) ok = false; ok",
       "true"},
  };
  Check(cases, std::size(cases));
}

// Index names are kept once made below a bound and made each time above
// it; both must name the same properties as their decimal texts.
TEST_F(SourceCaseTest, IndexNamesMatchTheirTexts) {
  const char* const cases[][2] = {
      {"var a = []; a[5] = 'x'; a['5'] + a[5] + ('5' in a)", "xxtrue"},
      {"var a = []; a[65535] = 1; a[65536] = 2; a[4294967294] = 3;"
       "a['65535'] + a['65536'] + a['4294967294'] + '|' + a.length",
       "6|4294967295"},
      {"var o = {}; o[-1] = 'n'; o[1.5] = 'f'; o['-1'] + o['1.5']", "nf"},
      {"var o = {7: 'seven'}; o[7] + o['7']", "sevenseven"},
      {"var a = [1, 2, 3]; delete a[1]; (1 in a) + ' ' + a.length", "false 3"},
  };
  Check(cases, std::size(cases));
}

// An array element's reference past the kept index names holds no name
// until a use other than a plain store into the dense elements needs one:
// every such use names the same property as the index's text.
TEST_F(SourceCaseTest, ElementReferencesPastTheKeptNames) {
  const char* const cases[][2] = {
      // Appends and stores into the dense elements, the length following.
      {"var a = []; for (var i = 0; i < 70005; i++) a[i] = 'c' + i % 3;"
       "a[70004] + a['70003'] + a.length + (70004 in a) + (70005 in a)",
       "c2c170005truefalse"},
      {"var a = []; for (var i = 0; i < 70000; i++) a[i] = i; a[69999] = 'x'; a[69999] + a.length",
       "x70000"},
      // A store past the end leaves holes and raises the length.
      {"var a = []; a[70000] = 1; a[70002] = {v: 2};"
       "a[70002].v + ' ' + a.length + ' ' + (70001 in a)",
       "2 70003 false"},
      // The other uses of such a reference: compound stores, steps, calls,
      // delete, for-in, a chain of stores, and a right side that throws.
      {"var a = []; a[70000] = 5; a[70000] += 2; a[70000] *= 3; a[70000]++; ++a[70000]; a[70000]",
       "23"},
      {"var a = []; for (var i = 0; i <= 70000; i++) a[i] = i; a[70000] = function (x) {"
       " return this.length + x; }; a[70000](1)",
       "70002"},
      {"var a = []; a[70000] = 1; delete a[70000]; (70000 in a) + ' ' + a.length", "false 70001"},
      {"var a = [], o = {p: 1}; for (a[70000] in o); a[70000]", "p"},
      {"var a = [], b = []; a[70000] = b[70001] = 'v'; a[70000] + b[70001] + a.length + b.length",
       "vv7000170002"},
      {"var a = []; try { a[70000] = (function () { throw 'e'; })(); } catch (x) { x }"
       " (70000 in a) + ' ' + a.length",
       "false 0"},
      // Not an array: an object's element takes its name at once.
      {"var o = {}; o[70000] = 3; o['70000'] + o[70000]", "6"},
  };
  Check(cases, std::size(cases));
}

// Stores by integer keys raise the length only past its end, and compound
// stores through such keys read and write the same element.
TEST_F(SourceCaseTest, StoresByIntegerKeysKeepTheLength) {
  const char* const cases[][2] = {
      {"var a = []; for (var i = 0; i < 5; i++) a[i] = i; a[2] = 9; a.length + ' ' + a",
       "5 0,1,9,3,4"},
      {"var a = [1, 2, 3]; a[1] += 5; a[7] -= 1; a.length + ' ' + a[1] + ' ' + a[7]", "8 7 NaN"},
      {"var a = [1, 2, 3]; var k = 0; a[k++] = a[k]; a.join()", "2,2,3"},
      {"var a = [1]; a.length = 0; a[0] = 'x'; a.length + a[0]", "1x"},
      {"var a = []; a['01'] = 1; a['2'] = 2; a.length", "3"},
      {"var a = [0]; a[4294967295] = 1; a[4294967294] = 2; a.length", "4294967295"},
      {"var a = [0, 1]; a.length = 1; a[1] = 5; a.length + ' ' + a", "2 0,5"},
  };
  Check(cases, std::size(cases));
}

// Element reads and stores by number keys answer as the named properties
// would, whether the array keeps the element in its dense block or not:
// the assignment's value, holes, length writes, keys that are no index,
// values that hold references, and objects stored into an older array.
TEST_F(SourceCaseTest, ElementsByNumberKeysActAsTheirNames) {
  const std::string keys =
      "function keys(o) { var s = []; for (var k in o) s.push(k); return s.join(); }";
  const std::string cases[][2] = {
      {"var a = [1, 2, 3]; var r = (a[1] = 'x'); r + '|' + a + '|' + a.length", "x|1,x,3|3"},
      {"var a = [0, 0]; var b = [0]; b[0] = a[1] = a[0] = 7; a.join() + '|' + b[0]", "7,7|7"},
      {"var a = [1, 2, 3]; delete a[1]; var r = a[1]; a[1] = 'h';"
       "r + '|' + a.hasOwnProperty(1) + '|' + a",
       "undefined|true|1,h,3"},
      {"Array.prototype[1] = 'p'; var a = [0, 1, 2]; delete a[1]; var r = a[1]; a[1] = 'q';"
       "r += a[1] + Array.prototype[1]; delete Array.prototype[1]; r",
       "pqp"},
      {"var a = [0, 1, 2, 3]; a.length = 2; a[1] = 'y'; var r = a[2]; a[3] = 'x';"
       "r + '|' + a.length + '|' + a",
       "undefined|4|0,y,,x"},
      {"var a = [0, 1]; a.length = 5; a[1] = 'z'; a[4] = 'e'; a.length + '|' + a", "5|0,z,,,e"},
      {keys + "var a = [0, 1, 2]; a[1.5] = 'f'; a[-0] = 'n'; a['01'] = 'o'; a[-1] = 'm';"
              "a[4294967295] = 'u'; a[1] = 'i';"
              "a.length + '|' + a + '|' + keys(a) + '|' + a[1.5] + a[0] + a['01'] + a[-1]"
              "+ a[4294967295]",
       "3|n,i,2|0,1,2,1.5,01,-1,4294967295|fnomu"},
      {"var a = [0, 1]; a[4294967294] = 't'; a[1] = 's'; a.length + a[1] + a[4294967294]",
       "4294967295st"},
      {keys + "var a = [1, 2]; a.x = 'x'; a[0] = 9; a[1] = undefined;"
              "keys(a) + '|' + a[0] + '|' + (1 in a) + '|' + a[1]",
       "0,1,x|9|true|undefined"},
      {"var a = ['a', 'b']; for (var i = 0; i < 100; i++) a[i % 2] = 's' + i; a.join()", "s98,s99"},
      {"function g() { var a = [1, 2, 3]; for (var i = 0; i < 3; i++) a[i] = a[i] * 2;"
       "return a.join(); } g()",
       "2,4,6"},
      {"var o = {}; o[0] = 1; o[0] = 2; function f(x) { arguments[0] = 5; return x; }"
       "o[0] + '|' + f(1)",
       "2|5"},
      {"var s = 'abc'; s[0] = 'x'; s + s[0] + s[5]", "abcaundefined"},
      // Objects stored into an array stay alive through the collections
      // after, the built-in Array.prototype (of the older generation) too.
      {"var P = Array.prototype; P[0] = 1; P[1] = 2;"
       "for (var j = 0; j < 5000; j++) { var t = {x: j}; }"
       "P[0] = {v: 'kept'}; P[1] = {v: 'too'}; for (j = 0; j < 5000; j++) { t = {x: j}; }"
       "var r = [][0].v + P[1].v; delete P[0]; delete P[1]; r",
       "kepttoo"},
      {"var a = []; for (var i = 0; i < 500; i++) a[i] = 0;"
       "for (var j = 0; j < 5000; j++) { var t = {x: j}; }"
       "for (i = 0; i < 500; i++) a[i] = {v: i, s: 'n' + i};"
       "for (j = 0; j < 5000; j++) { t = {x: j}; } var s = 0;"
       "for (i = 0; i < 500; i++) s += a[i].v + a[i].s.length; s",
       "126640"},
  };
  const char* table[std::size(cases)][2];
  for (size_t i = 0; i < std::size(cases); ++i) {
    table[i][0] = cases[i][0].c_str();
    table[i][1] = cases[i][1].c_str();
  }
  Check(table, std::size(table));
}

// Operators on numbers held in variables, doubles among them, keep the
// number forms of the general operators (the infinities, NaN, -0, integers
// past 32 bits), and conditions on comparisons and other values branch as
// their truth says. Locals take strings and numbers in turn.
TEST_F(SourceCaseTest, OperatorsOnNumbersKeepTheirForms) {
  const char* const cases[][2] = {
      // Strict equality of objects, null and undefined in locals and members.
      {"var o = {}, p = {}, q = o, u; [o === q, o === p, o !== p, null === u, o === null,"
       "u === undefined, null !== null, o.x === u, (function () { return this === o; }).call(o),"
       "o === 1, null === 0, u !== ''].join()",
       "true,false,true,false,false,true,false,true,true,false,false,true"},
      {"var a = 0.5, b = -0.5; (1 / (a + b)) + ' ' + (1 / (b - b)) + ' ' + (a - 0.25) + ' '"
       "+ (a * 3)",
       "Infinity Infinity 0.25 1.5"},
      {"var z = -0; (1 / (z * 1.5)) + ' ' + (1 / (z / 4)) + ' ' + (1 / (z - 0)) + ' '"
       "+ (1 / (z + z))",
       "-Infinity -Infinity -Infinity -Infinity"},
      {"var x = 0.1, y = 0.2; (x + y) + ' ' + (x * y) + ' ' + (x / y) + ' ' + (y - x) + ' '"
       "+ (x < y) + (x > y) + (x <= x) + (y >= x) + (x == 0.1) + (x != y)",
       "0.30000000000000004 0.020000000000000004 0.5 0.1 truefalsetruetruetruetrue"},
      {"var n = NaN; (n < 1) + ' ' + (n >= 1) + ' ' + (n == n) + ' ' + (n != n) + ' '"
       "+ (n + 1) + ' ' + (n * 0)",
       "false false false true NaN NaN"},
      {"var i = Infinity; (i - i) + ' ' + (i * 0) + ' ' + (-i / 2) + ' ' + (i + 1) + ' '"
       "+ (1 / i) + ' ' + (i > 1e308)",
       "NaN NaN -Infinity Infinity 0 true"},
      {"var m = 2147483647; (m + 1) + ' ' + (m * 2) + ' ' + (-m - 2) + ' ' + (m * m) + ' '"
       "+ (-2147483648 / -1) + ' ' + (7 / 2)",
       "2147483648 4294967294 -2147483649 4611686014132420600 2147483648 3.5"},
      {"var d = 7.5, e = 2; (d % e) + ' ' + (-d % e) + ' ' + (d / 0) + ' ' + (d << 1) + ' '"
       "+ (d >>> 0) + ' ' + (-d | 0) + ' ' + (d ^ 1) + ' ' + (d & 3) + ' ' + (-d >> 1)",
       "1.5 -1.5 Infinity 14 7 -7 6 3 -4"},
      {"var f = 1e308; (f * 10) + ' ' + (-f * 10) + ' ' + (f + f) + ' ' + (5e-324 / 2)",
       "Infinity -Infinity Infinity 0"},
      {"var g = 4294967296.5; (g >> 1) + ' ' + (g >>> 1) + ' ' + (g | 0) + ' ' + (-g >>> 0)",
       "0 0 0 0"},
      {"var s = 0; for (var k = 0; k < 10; k++) s = s + k * 0.5; var p = 1;"
       "for (k = 0; k < 40; k++) p = p * 2.5; s + ' ' + p",
       "22.5 8271806125530275"},
      {"var r = ''; if (0.5 < 1) r += 'a'; if ('') r += 'b'; if (NaN) r += 'c'; if ({}) r += 'd';"
       "if (-0) r += 'e'; var k = 3; while (k) k = k - 1; var t = 2; while (t > 0.5) t = t / 2;"
       "r + k + t",
       "ad00.5"},
      {"var t = 0.5 < 1 ? 'y' : 'n'; var u = NaN ? 'y' : 'n'; var w = 1 > 2 ? 'y' : '' ? 'a' : 'b';"
       "var o = {} ? 'o' : 'x'; t + u + w + o + (3 > 1 && 'and') + (1 > 3 || 'or')",
       "ynboandor"},
      {"function h(a) { var x = 'p' + a; var w = x; x = x + 'q'; x = 5; var y = x;"
       "return w + y + x; } h(1) + h('s')",
       "p155ps55"},
      // Every operator on pairs of number forms answers as it does on objects
      // whose valueOf gives the same numbers (the general path).
      {"var v = [1.5, -2.5, 0.5, -0.5, 1e308, -1e308, 5e-324, -5e-324, 3, -7, 0, -0,"
       "2147483647, -2147483648, NaN, Infinity, 0.1, 4294967296.5];"
       "function box(x) { return {valueOf: function () { return x; }}; }"
       "function form(r) { return r === 0 ? (1 / r > 0 ? '+0' : '-0') : String(r); }"
       "var bad = '', n = 0;"
       "for (var i = 0; i < v.length; i++) for (var j = 0; j < v.length; j++) {"
       "  var a = v[i], b = v[j], oa = box(a), ob = box(b);"
       "  var got = [a + b, a - b, a * b, a / b, a % b, a < b, a > b, a <= b, a >= b, a == b,"
       "             a != b, a & b, a | b, a ^ b, a << b, a >> b, a >>> b];"
       "  var want = [oa + ob, oa - ob, oa * ob, oa / ob, oa % ob, oa < ob, oa > ob, oa <= ob,"
       "              oa >= ob, oa == b, oa != b, oa & ob, oa | ob, oa ^ ob, oa << ob, oa >> ob,"
       "              oa >>> ob];"
       "  for (var k = 0; k < got.length; k++) {"
       "    n++; if (form(got[k]) != form(want[k])) bad += i + ',' + j + ',' + k + ' ';"
       "  }"
       "}"
       "(bad || 'same') + ' ' + n",
       "same 5508"},
  };
  Check(cases, std::size(cases));
}

// However an array keeps its elements, its properties keep the order they
// were made in (a revived element where it stood), holes let the
// prototype's elements through, and a block of elements given back to
// records part-way through a for-in goes on where it was.
TEST_F(SourceCaseTest, ArraysKeepOrderHolesAndLengthWhereverTheElementsLive) {
  const std::string keys =
      "function keys(o) { var s = []; for (var k in o) s.push(k); return s.join(); }";
  const std::string cases[][2] = {
      {keys + "var a = [1, 2, 3]; a.x = 4; a[3] = 5; keys(a)", "0,1,2,x,3"},
      {keys + "var a = []; a[1] = 1; a[0] = 0; keys(a) + '|' + a.length", "1,0|2"},
      {keys + "var a = []; a[0] = 0; a[2] = 2; a[1] = 1; keys(a) + '|' + a", "0,2,1|0,1,2"},
      {keys + "var a = [1, 2, 3]; delete a[1]; var r = keys(a) + '|' + (1 in a);"
              "a[1] = 9; r + '|' + keys(a) + '|' + a",
       "0,2|false|0,1,2|1,9,3"},
      {keys + "var a = [1, 2, 3]; a.length = 0; a.x = 1; a[0] = 5; keys(a) + '|' + a.length",
       "0,x|1"},
      {keys + "var a = [0, 1, 2]; a.length = 1; a[2] = 'b'; a[1] = 'a'; keys(a) + '|' + a",
       "0,1,2|0,a,b"},
      {keys + "var a = [1, 2]; a.pop(); a.pop(); a.x = 1; a.push(3); keys(a) + '|' + a.length",
       "0,x|1"},
      {keys + "var a = [1, , 3]; keys(a) + '|' + a.length + '|' + (1 in a)", "0,2|3|false"},
      {keys + "var a = new Array(3); a[2] = 1; a[1] = 2; a[0] = 3; keys(a)", "2,1,0"},
      {keys + "var a = [0, 1, 2, 3]; var s = []; for (var k in a) { s.push(k);"
              "if (k == '1') { a.length = 6; a.reverse(); } } s.join() + '|' + keys(a) + '|' + a",
       "0,1,2,3,5,4|2,3,5,4|,,3,2,1,0"},
      {keys + "var a = [0, 1, 2, 3]; var s = []; for (var k in a) { s.push(k);"
              "if (k == '1') delete a[2]; } s.join()",
       "0,1,3"},
      {keys + "var a = [1, 2, 3, 4]; a.unshift(0); keys(a) + '|' + a", "0,1,2,3,4|0,1,2,3,4"},
      {keys + "var b = [1, 2, 3].slice(1); b.q = 1; keys(b) + '|' + keys([0].concat(b))",
       "0,1,q|0,1,2"},
      {"Array.prototype[1] = 'p'; var a = [0, 1, 2]; delete a[1];"
       "var r = a[1] + a.join() + a.hasOwnProperty(1) + (1 in a); delete Array.prototype[1]; r",
       "p0,p,2falsetrue"},
      {"Array.prototype[3] = 'p'; var a = [0, 1, 2]; a.length = 5;"
       "var r = a.slice(0).join() + '|' + a.reverse().join(); delete Array.prototype[3]; r",
       "0,1,2,p,|,p,2,1,0"},
      {"var a = [1, 2, 3]; a.propertyIsEnumerable(1) + ' ' + a.propertyIsEnumerable('length')"
       "+ ' ' + a.hasOwnProperty('2') + ' ' + a.hasOwnProperty('3')",
       "true false true false"},
      {"var a = [1, 2, 3]; a['01'] = 'y'; try { a.length = -1; } catch (e) { e.name + a.length + a }",
       "RangeError31,2,3"},
      {"var a = []; for (var i = 0; i < 100; i++) a.push(i); a.length = 50;"
       "for (i = 0; i < 100; i++) a.push(i); a.length + ' ' + a[49] + ' ' + a[50] + ' ' + a[149]",
       "150 49 0 99"},
      {"var a = []; for (var i = 0; i < 70000; i++) a[i] = i; var t = 0;"
       "for (i = 0; i < 70000; i++) t += a[i]; t + ' ' + a.length",
       "2449965000 70000"},
      // Objects and strings held only by an array's elements outlive collections.
      {"var a = []; for (var i = 0; i < 2000; i++) a.push({v: i, s: 'n' + i});"
       "for (var j = 0; j < 20000; j++) { var t = {x: j}; } var s = 0;"
       "for (i = 0; i < 2000; i++) s += a[i].v + a[i].s.length; s",
       "2007890"},
      {"var m = /(a)(b)?/.exec('xab'); var r = []; for (var k in m) r.push(k); r.join()",
       "0,1,2,index,input"},
      // The built-ins that fill arrays store elements by index, beside holes,
      // records and elements of the prototype.
      {"var a = [1, 2]; a.length = 4; a.push(9); a.length + '|' + a + '|' + (2 in a)",
       "5|1,2,,,9|false"},
      {"var o = {length: 1, 0: 'a'}; Array.prototype.push.call(o, 'b', 'c'); o.length + o[1] + o[2]",
       "3bc"},
      {"Array.prototype[2] = 'p'; var a = [3, 1]; a.push(0); a.sort();"
       "var r = a + '|' + a.hasOwnProperty(2); delete Array.prototype[2]; r",
       "0,1,3|true"},
      {"var a = [1, 2, 3]; a.x = 1; a.push(4); a.splice(1, 1, 'y', 'z'); a + '|' + a.length + a.x",
       "1,y,z,3,4|51"},
      {"var a = [5, , 1, undefined, 3]; a.sort(); a.push(7);"
       "a.length + '|' + a + '|' + (4 in a) + (5 in a)",
       "6|1,3,5,,,7|falsetrue"},
  };
  const char* table[std::size(cases)][2];
  for (size_t i = 0; i < std::size(cases); ++i) {
    table[i][0] = cases[i][0].c_str();
    table[i][1] = cases[i][1].c_str();
  }
  Check(table, std::size(table));
}

// Member reads and stores answer from an object's own records, then from its
// prototypes, whatever the object holds: tombstones, many records, dense
// elements, delayed built-ins, records added or deleted between reads.
TEST_F(SourceCaseTest, MembersAnswerFromOwnRecordsThenPrototypes) {
  const char* cases[][2] = {
      {"function P() {} P.prototype.x = 'p'; var o = new P(); o.x = 'o'; var r = o.x;"
       "delete o.x; r + o.x",
       "op"},
      {"var o = {a: 1, b: 2}; var r = o.a; delete o.a; r += String(o.a); o.a = 3; r + o.a + o.b",
       "1undefined32"},
      {"function P() {} P.prototype.v = 1; var o = new P(); var s = o.v; o.v = 2;"
       "'' + s + o.v + P.prototype.v",
       "121"},
      {"var o = {}; for (var i = 0; i < 12; i++) o['p' + i] = i; var r = o.p11 + o.p0 + o.p8;"
       "delete o.p11; o.p11 = 1; r + ' ' + o.p11",
       "19 1"},
      {"var o = {a: 1}; for (var i = 0; i < 10; i++) o['k' + i] = i; delete o.a;"
       "String(o.a) + o.k9",
       "undefined9"},
      {"var o = {a: 1}; Object.prototype.zz = 5; var r = o.zz; delete Object.prototype.zz;"
       "r + String(o.zz) + o.a",
       "5undefined1"},
      {"function A() {} A.prototype = {m: 1}; function B() {} B.prototype = new A();"
       "var b = new B(); var r = '' + b.m; A.prototype.m = 2; r += b.m; B.prototype.m = 3;"
       "r + b.m",
       "123"},
      {"var a = [1, 2, 3]; a.x = 1; '' + a[1] + a.length + a.x + (a.join === Array.prototype.join)",
       "231true"},
      {"Math.floor(2.5) + 'abc'.charAt(1) + Math.PI.toFixed(2) + Math.floor.length", "2b3.141"},
      {"function f() {} (f.prototype.constructor === f) + ' ' + f.length + ' ' + typeof f.call",
       "true 0 function"},
      {"function g(a) { return arguments.length + arguments[0]; } g(5)", "6"},
      {"var gv = 7; x = 1; delete x; this.gv + typeof this.x", "7undefined"},
      {"var o = {a: 1, b: 2, c: 3}; var s = []; for (var k in o) { s.push(k + o[k]);"
       "if (k == 'a') { delete o.b; o.c = 'x'; } } s.join()",
       "a1,cx"},
      {"function F() {} F.prototype = Math; var o = new F(); o.PI = 1; o.q = 2;"
       "(o.PI === Math.PI) + ' ' + o.q + ' ' + o.hasOwnProperty('PI')",
       "true 2 false"},
      {"function f(a, b) {} f.length = 5; f.x = 1; f.length + f.x", "3"},
      {"var o = {a: 1, b: 2}; delete o.a; o.a = 3; var s = []; for (var k in o) s.push(k + o[k]);"
       "s.join()",
       "a3,b2"},
      {"var o = {a: 1}; var r = (o.a = 'x') + (o.b = 'y'); r + o.a + o.b", "xyxy"},
      {"var o = {s: 'a'}; for (var i = 0; i < 100; i++) o.s = o.s + i; o.s.length", "191"},
      {"x = 1; var r = x; delete x; try { x; } catch (e) { r + e.name }", "1ReferenceError"},
      {"function P() {} P.prototype.m = function () { return 'p'; }; var o = new P();"
       "o.m = function () { return 'o'; }; var r = o.m(); delete o.m; r + o.m()",
       "op"},
      {"var o = {v: 1}; var v = 2; var r; with (o) { r = '' + v; delete o.v; r += v; } r", "12"},
      {"var t = null; for (var i = 0; i < 3000; i++) t = {k: i, n: t}; var s = 0;"
       "for (var u = t; u !== null; u = u.n) s += u.k; s",
       "4498500"},
  };
  Check(cases, std::size(cases));
}

// An object's first records sit in its own slot and are read and stored
// there by name; what they answer stays what its chain answers: a
// tombstone among them, a revived one, records after them, values and
// tombstones swapped in place, arrays, classes of their own.
TEST_F(SourceCaseTest, RecordsInAnObjectsSlotAnswerAsItsChain) {
  const char* cases[][2] = {
      {"function P() {} P.prototype.b = 'p'; var o = new P(); o.a = 1; o.b = 2; o.c = 3;"
       "o.d = 4; var r = '' + o.a + o.b + o.c + o.d; delete o.b; r += o.b; o.b = 5;"
       "r + o.b + o.c",
       "1234p53"},
      {"var o = {a: 1, b: 2, c: 3}; delete o.c; var r = String(o.c); o.c = 'x'; o.a = 'y';"
       "r + o.a + o.b + o.c",
       "undefinedy2x"},
      {"var o = {0: 'a', 1: 'b', length: 3}; Array.prototype.reverse.call(o);"
       "String(o[0]) + o[1] + o[2] + (0 in o)",
       "undefinedbafalse"},
      {"var o = {0: 'a', 2: 'c', length: 3}; Array.prototype.reverse.call(o); o[0] = o[0] + '!';"
       "o[0] + String(o[1]) + o[2] + (1 in o)",
       "c!undefinedafalse"},
      {"var a = [1]; a.x = 'x'; a.y = 'y'; a.push(2); a[5] = 6; a.x + a.y + a.length + a[1] + a[5]",
       "xy626"},
      {"var o = {a: 1, b: 2, c: 3}; for (var i = 0; i < 10; i++) o['k' + i] = i; o.b = 7;"
       "o.a + o.b + o.c + o.k9",
       "20"},
      {"function V(n) { this.n = n; this.v = 0; this.by = null; this.e = 0; this.u = []; }"
       "V.prototype.m = function () { return this.n + this.e; }; var a = new V('a'); a.e = 3;"
       "a.u.push(a.e); a.by = a; a.by.n + a.u[0] + a.e + a.m()",
       "a33a3"},
      {"var s = new String('ab'); s.length = 5; s.x = 1; s.length + s.x + s[1]", "3b"},
      {"function f(a, b) { arguments[0] = 'z'; arguments.length = 9; return a + arguments.length; }"
       "f(1, 2)",
       "z9"},
  };
  Check(cases, std::size(cases));
}

// A call site that found its method on a prototype calls it again and
// again; every change along the way decides the next call: a name added to
// the receiver or to a prototype between, one deleted or brought back, a
// new value, receivers of another chain at the same site, chains longer
// than a lookup remembers.
TEST_F(SourceCaseTest, MethodsFoundUpTheChainFollowItsChanges) {
  const std::string setup =
      "function A() {} A.prototype.m = function () { return 'a'; };"
      "function B() {} B.prototype = new A(); var b = new B(); var r = '';"
      "for (var k = 0; k < 12; k++) b['p' + k] = k;";
  const std::string cases[][2] = {
      {setup + "for (var i = 0; i < 4; i++) { r += b.m();"
               "if (i == 1) b.m = function () { return 'b'; }; } r",
       "aabb"},
      {setup + "for (var i = 0; i < 4; i++) { r += b.m();"
               "if (i == 1) B.prototype.m = function () { return 'p'; }; } r",
       "aapp"},
      {setup + "Object.prototype.m = function () { return 'o'; };"
               "for (var i = 0; i < 4; i++) { r += b.m(); if (i == 1) delete A.prototype.m; }"
               "delete Object.prototype.m; r",
       "aaoo"},
      {setup + "b.m = function () { return 'b'; };"
               "for (var i = 0; i < 4; i++) { r += b.m(); if (i == 1) delete b.m; } r",
       "bbaa"},
      {setup + "B.prototype.m = 1; delete B.prototype.m;"
               "for (var i = 0; i < 4; i++) { r += b.m();"
               "if (i == 1) B.prototype.m = function () { return 'q'; }; } r",
       "aaqq"},
      {setup + "for (var i = 0; i < 4; i++) { r += b.m();"
               "if (i == 1) A.prototype.m = function () { return 'z'; }; } r",
       "aazz"},
      {setup + "for (var i = 0; i < 4; i++) { r += b.m() + b.p11;"
               "if (i == 1) b.m = function () { return 'b'; }; } r",
       "a11a11b11b11"},
      {setup + "var all = [b, new A(), {m: function () { return 'x'; }}, b];"
               "for (var i = 0; i < 8; i++) r += all[i % 4].m(); r",
       "aaxaaaxa"},
      {setup + "function C() {} C.prototype = new B(); function D() {} D.prototype = new C();"
               "var d = new D();"
               "for (var i = 0; i < 4; i++) { r += d.m();"
               "if (i == 1) C.prototype.m = function () { return 'c'; }; } r",
       "aacc"},
      {setup + "function E() {} E.prototype = new B(); var e = new E(); var f = new E();"
               "for (var i = 0; i < 4; i++) { r += e.m() + f.m();"
               "if (i == 1) E.prototype.m = function () { return 'e'; }; } r",
       "aaaaeeee"},
      {setup + "try { for (var i = 0; i < 4; i++) { r += b.m();"
               "if (i == 1) delete A.prototype.m; } } catch (x) { r += x.name; } r",
       "aaTypeError"},
  };
  for (const auto& c : cases) EXPECT_EQ(scripts_.Run(c[0].c_str()), c[1]) << c[0];
  // The count of stamps wraps around between one call and the next: every
  // object the cache passed takes a new stamp, and the site still sees the
  // change.
  scripts_.rt.properties.stamps = 0xFFFFFFF0u;
  EXPECT_EQ(scripts_.Run(setup + "for (var i = 0; i < 4; i++) { r += b.m();"
                                 "if (i == 1) { for (var k = 0; k < 40; k++) B.prototype['k' + k] = k;"
                                 "b.m = function () { return 'b'; }; } } r"),
            "aabb");
  EXPECT_LT(scripts_.rt.properties.stamps, 0xFFFFFFF0u);
  // Receivers of few records: the cache keys the chain from the prototype,
  // and the receiver's own records are read first every time.
  const std::string few =
      "function A() {} A.prototype.m = function () { return 'a'; };"
      "function B() { this.x = 1; } B.prototype = new A(); var b = new B(); var r = '';";
  const std::string few_cases[][2] = {
      {few + "for (var i = 0; i < 4; i++) { r += b.m();"
             "if (i == 1) b.m = function () { return 'b'; }; } r",
       "aabb"},
      {few + "for (var i = 0; i < 4; i++) { r += b.m();"
             "if (i == 1) B.prototype.m = function () { return 'p'; }; } r",
       "aapp"},
      {few + "Object.prototype.m = function () { return 'o'; };"
             "for (var i = 0; i < 4; i++) { r += b.m(); if (i == 1) delete A.prototype.m; }"
             "delete Object.prototype.m; r",
       "aaoo"},
      {few + "b.m = function () { return 'b'; };"
             "for (var i = 0; i < 4; i++) { r += b.m(); if (i == 1) delete b.m; } r",
       "bbaa"},
      {few + "B.prototype.m = 1; delete B.prototype.m;"
             "for (var i = 0; i < 4; i++) { r += b.m();"
             "if (i == 1) B.prototype.m = function () { return 'q'; }; } r",
       "aaqq"},
      {few + "function C() {} C.prototype = new B(); function D() { this.y = 2; }"
             "D.prototype = new C(); var d = new D();"
             "for (var i = 0; i < 4; i++) { r += d.m();"
             "if (i == 1) C.prototype.m = function () { return 'c'; }; } r",
       "aacc"},
      // Receivers made by one constructor share the entry; one that gains
      // its own method (before or after the other's calls) reads its own.
      {few + "var c = new B(), e = new B();"
             "for (var i = 0; i < 4; i++) { r += b.m() + c.m() + e.m();"
             "if (i == 1) c.m = function () { return 'c'; }; } r",
       "aaaaaaacaaca"},
      {few + "var all = [b, new A(), {m: function () { return 'x'; }}, new B()];"
             "for (var i = 0; i < 8; i++) r += all[i % 4].m(); r",
       "aaxaaaxa"},
      {few + "b.m = 2; delete b.m; for (var i = 0; i < 4; i++) { r += b.m();"
             "if (i == 1) b.m = function () { return 'v'; }; } r",
       "aavv"},
      {few + "try { for (var i = 0; i < 4; i++) { r += b.m();"
             "if (i == 1) delete A.prototype.m; } } catch (x) { r += x.name; } r",
       "aaTypeError"},
  };
  for (const auto& c : few_cases) EXPECT_EQ(scripts_.Run(c[0].c_str()), c[1]) << c[0];
}

// A call reads its callee once the arguments have run: an argument that
// replaces, deletes or shadows the callee decides what is called.
TEST_F(SourceCaseTest, CallsReadTheCalleeAfterTheArguments) {
  const char* const cases[][2] = {
      {"function f() { return 'f'; } function g() { return 'g'; } f(f = g) + f()", "gg"},
      {"h = function () { return 1; }; try { h(delete h); 'called' } catch (e) { e.name }",
       "TypeError"},
      {"function k() { return 'k'; } k(delete k)", "k"},
      {"var p = function () { return 1; }; try { p(p = 5); } catch (e) { e.name }", "TypeError"},
      {"var o = {m: function () { return this === o; }}; with (o) m()", "true"},
      {"q = function () { return 'a'; }; var r = q(q = function () { return 'b'; }); r + q()",
       "bb"},
      {"function outer() { var i = function (x) { return x; }; return i(i = 3); }"
       "try { outer(); } catch (e) { e.name }",
       "TypeError"},
      {"function n(d) { return d ? n(d - 1) + 1 : 0; } n(300)", "300"},
  };
  Check(cases, std::size(cases));
}

// An object on the left and a small integer on the right are an element
// read only for "[]": ",", "in" and "instanceof" keep their own meaning,
// whatever index names the run has made already.
TEST_F(SourceCaseTest, OperatorsOnAnObjectAndAnIntegerAreNoElementReads) {
  const char* const cases[][2] = {
      {"[0, 1, 2, 3]; function p(d, n) { var k; return (d > 0 ? ((k = function (m) {"
       " return p(d - 1, m + 1); }), k(n)) : n); }"
       "p(0, 0) + ',' + p(1, 0) + ',' + p(2, 0) + ',' + p(3, 0) + ',' + p(4, 0)",
       "0,1,2,3,4"},
      {"var a = [5, 6]; (a, 0) + ',' + (a, 1)", "0,1"},
      {"var o = {}; o[2] = 'x'; var f = function () {}; f[2] = 'y'; (o, 2) + ',' + (f, 2)", "2,2"},
      {"var a = [5, 6]; try { a in 1; } catch (e) { e.name }", "TypeError"},
      {"var a = [5, 6]; try { a instanceof 0; } catch (e) { e.name }", "TypeError"},
      {"var a = [5, 6]; a[1] + ',' + a[2] + ',' + (1 in a)", "6,undefined,true"},
  };
  Check(cases, std::size(cases));
}

// A slash after a closing brace divides where the brace closed an object
// literal or a function expression, and starts a regular expression after a
// block or a function declaration.
TEST_F(SourceCaseTest, SlashAfterABraceDividesOnlyAfterAnExpression) {
  const char* const cases[][2] = {
      {"({p: 1} / 2)", "NaN"},
      {"({} / 2) + ',' + ({valueOf: function () { return 8; }} / 2)", "NaN,4"},
      {"(function () {} / 2)", "NaN"},
      {"var f = function () { return 4; } / 2; f", "NaN"},
      {"var x = {a: {b: 1} / 2, c: 3}; x.a + ',' + x.c", "NaN,3"},
      {"var y = 6; y = y ? {valueOf: function () { return 9; }} /3/ 1 : 0; y", "3"},
      {"function g() {} /a/.test('a')", "true"},
      {"if (1) {} /b/.test('b')", "true"},
      {"var z = 1; { z } /c/.source", "c"},
      {"try {} finally {} /e/.source", "e"},
  };
  Check(cases, std::size(cases));
}

// What a call hands back to its caller: a return value, undefined at the
// end of the code, the new object of a construct unless it returns an object,
// and values that leave through try, for-in, natives and conversions.
TEST_F(SourceCaseTest, CallsHandTheirValueBack) {
  const char* const cases[][2] = {
      {"function s(x) { return 'v' + x; } s(1) + s(2) + s('')", "v1v2v"},
      {"function e() {} function e2() { return; } typeof e() + typeof e2()",
       "undefinedundefined"},
      {"function P() { this.a = 1; return 5; } new P().a", "1"},
      {"function Q() { this.a = 1; return {b: 2}; } var q = new Q(); q.a + ',' + q.b",
       "undefined,2"},
      {"function N(v) { this.v = v; } var a = []; for (var i = 0; i < 3; i++) a.push(new N(i).v);"
       " a.join()",
       "0,1,2"},
      {"var o = {valueOf: function () { return 7; }}; o + 1", "8"},
      {"var p = {toString: function () { return {}; }, valueOf: function () { return 'w'; }};"
       " String(p)",
       "w"},
      {"var r = ''; function t() { try { return 'in'; } finally { r = 'fin'; } } t() + r",
       "infin"},
      {"function u(o) { for (var k in o) return k; } u({z: 1})", "z"},
      {"[3, 1, 2].sort(function (a, b) { return a - b; }).join()", "1,2,3"},
      {"function w() { return arguments.length; } w(1, 2, 3)", "3"},
      {"function h(x) { return x; } h(h(h('deep')))", "deep"},
      {"function m(a, b) { return a + b; } m(m(1, 2), m(3, 4)) + m('x', m('y', 'z'))", "10xyz"},
      {"function z() { throw 'thrown'; } function y() { return z(); }"
       " try { y(); } catch (e) { e }",
       "thrown"},
      // More codes called in one run than a run keeps entered at once, each
      // dropped while the run goes on.
      {"var s = 0; for (var i = 0; i < 40; i++) {"
       " var f = eval('(function (k) { return k * ' + i + '; })'); s += f(2) + f(i % 3); } s",
       "2327"},
  };
  Check(cases, std::size(cases));
}

// A returning call that kept its locals in slots drops its caller's slots
// of the call (the callee or reference, the arguments) with its own: the
// values below them stay as they were, strings and names among them.
TEST_F(SourceCaseTest, ReturnsDropTheCallsSlotsWithTheLocals) {
  const char* const cases[][2] = {
      {"var o = {m: function (a, b) { var t = a + b; return t + '!'; }};"
       " 'x' + o.m('a', 'b') + 'y' + o.m('c', 'd', 'extra', 'more') + o.m('e')",
       "xab!ycd!eundefined!"},
      {"function f(s) { var u = s + s; return u; } var a = ['p', 'q'];"
       " a[0] + f(a[1] + 'r') + a[1] + f(f('z'))",
       "pqrqrqzzzz"},
      {"var o = {n: 'k', m: function (x) { return this.n + x; }};"
       " var r = ''; for (var i = 0; i < 5; i++) r += o.m(i) + o['m']('-'); r",
       "k0k-k1k-k2k-k3k-k4k-"},
      {"function g(d, s) { return d ? g(d - 1, s + d) + d : s; } g(4, 's')", "s43211234"},
      {"function v() { var a = 'one', b = 'two'; } var w = 'w'; v(w, w + w); v(); w + typeof v('q')",
       "wundefined"},
      {"var o = {m: function (a) { return a.length; }}; var s = 'abc';"
       " [o.m(s), o.m(s + s), s.length, o.m([1, 2])].join()",
       "3,6,3,2"},
  };
  Check(cases, std::size(cases));
}

// A call instruction's call of a function that keeps its locals in slots
// returns without the general unwinding: callers of every kind (a method on
// a receiver, a function value in a local, a call inside a with block or a
// comparator that a native called) get the value in their callee slot,
// missing arguments read undefined and extra ones go, strings passed along
// keep their texts, and what the quick return must leave to the general one
// (a try in the callee, an activation made meanwhile, an exception, the
// frame and step limits) ends as before.
TEST_F(SourceCaseTest, QuickReturnsLeaveEveryCallerAsTheGeneralOne) {
  const char* const cases[][2] = {
      {"function f() { var g = function (x, y) { var t = x + '-' + y; return t; };"
       " return g('a') + g('b', 'c', 'd') + (function () { return 'e'; })(); } f()",
       "a-undefinedb-ce"},
      {"var o = {k: 'w', m: function (s) { return this.k + s; }};"
       " with (o) { var r = m('1') + o.m('2'); } r",
       "w1w2"},
      {"function cmp(a, b) { return a.n - b.n; }"
       " var a = [{n: 3}, {n: 1}, {n: 2}].sort(function (p, q) { return cmp(p, q); });"
       " a[0].n + '' + a[1].n + a[2].n",
       "123"},
      {"function e(s) { var u = s + s; } function f(s) { return typeof e(s) + e(s + 'x'); } f('y')",
       "undefinedundefined"},
      {"function t(n) { try { return n + 1; } finally { n = 0; } } function u(n) { return t(n) * 2; }"
       " u(4)",
       "10"},
      {"function v(a, b) { var r = v.arguments.length + ':' + b; return r; }"
       " function w() { return v(1, 'q', 3) + v(2); } w()",
       "3:q1:undefined"},
      {"function th(s) { var x = s + '!'; throw x; } function c() { try { return th('z'); }"
       " catch (e) { return e + e; } } c() + c()",
       "z!z!z!z!"},
      {"function o() { return {p: 'obj'}; } function h() { var x = o(); return x.p + o().p; } h()",
       "objobj"},
      {"function d(n) { return d(n + 1); } d(0)", "aborted"},
      {"function s(n) { for (;;) n++; } function z() { return s(0); } z()", "aborted"},
  };
  Check(cases, std::size(cases));
}

// References to members, on objects and on values that are wrapped for the
// store or have no properties at all.
TEST_F(SourceCaseTest, MemberReferencesStoreOnTheirHolder) {
  const char* const cases[][2] = {
      {"var o = {p: 1, q: 2, r: 3}; o.p += 10; o.q++; ++o.q; delete o.r; o.s = o.p + o.q;"
       " [o.p, o.q, 'r' in o, o.s].join()",
       "11,4,false,15"},
      {"var t = 'str'; t.foo = 5; typeof t.foo", "undefined"},
      {"try { var n = null; n.x = 1; } catch (e) { e.name }", "TypeError"},
      {"try { var v; v.y++; } catch (e) { e.name }", "TypeError"},
      {"var a = [1, 2]; a.length = 1; a.length + ',' + a", "1,1"},
      {"var f = {g: function () { return this === f; }}; f.g()", "true"},
      {"function K() { this.x = 1; this.y = this.x + 1; } var k = new K(); k.x + k.y", "3"},
  };
  Check(cases, std::size(cases));
}

// A call that keeps its locals in stack slots runs on its function's own
// scope chain: the chain stays while the call runs though nothing else
// names the function and collections run meanwhile, and reading the running
// function's arguments gives the call an activation of its own.
TEST_F(SourceCaseTest, CallsKeepTheirFunctionsChain) {
  const char* const cases[][2] = {
      {"var f = function (n) { f = null; var s = 0;"
       " for (var i = 0; i < 3000; i++) s += {v: 1}.v; return n + s; }; f(1)",
       "3001"},
      {"function mk() { var k = 5; return function (x) { g = null; var t = 0;"
       " for (var i = 0; i < 3000; i++) t += [i].length; return x + k + t; }; }"
       " var g = mk(); g(1)",
       "3006"},
      {"function f(a, b) { var c = a; var n = f.arguments.length + ':' + f.arguments[1];"
       " c = c + 1; return n + ':' + c + ':' + a; } f(1, 2) + ',' + f(3, 4)",
       "2:2:2:1,2:4:4:3"},
      {"function r(d) { var x = d; if (d > 0) return r(d - 1) + x;"
       " return r.arguments.length + x; } r(3) + r(2)",
       "11"},
      // A global name a function's chain finds again after it was deleted,
      // made again or changed.
      {"function fq() { return gq(); } var rq = []; gq = function () { return 1; };"
       " rq.push(fq()); delete gq; try { fq(); } catch (e) { rq.push(e.name); }"
       " gq = function () { return 2; }; rq.push(fq()); var hq = 3;"
       " function kq() { return hq; } rq.push(kq()); hq = 4; rq.push(kq()); rq.join()",
       "1,ReferenceError,2,3,4"},
  };
  Check(cases, std::size(cases));
}

// A recursive call returns to a caller running the same code from a try
// block, a for-in loop, a native (call) or a construct, or after the last
// name of its function is gone and collections ran: each caller goes on
// with its own code and values.
TEST_F(SourceCaseTest, RecursiveReturnsLeaveTheirCallersRunning) {
  const char* const cases[][2] = {
      {"function d(n) { try { return n > 0 ? d(n - 1) + 1 : 0; } finally { } } d(50)", "50"},
      {"function e(n) { for (var k in {a: 1}) { if (n > 0) return e(n - 1) + k; } return '.'; }"
       " e(3)",
       ".aaa"},
      {"function c(n) { return n > 0 ? c.call(null, n - 1) + 1 : 0; } c(20) + c(3)", "23"},
      {"function T(n) { this.c = n > 0 ? new T(n - 1).c + 1 : 0; } new T(10).c", "10"},
      {"function k(n) { if (n == 0) { k = null; var s = 0;"
       " for (var i = 0; i < 3000; i++) s += {v: 1}.v; return s; } return k(n - 1) + 1; } k(5)",
       "3005"},
      {"function m(n) { return n > 0 ? m(n - 1) + n : 0; } function o(n) { return m(n) + m(n); }"
       " o(4) + ',' + m(3)",
       "20,6"},
  };
  Check(cases, std::size(cases));
}

// Two escapes of a surrogate pair write one character, the same one
// String.fromCharCode makes of the pair.
TEST_F(SourceCaseTest, SurrogatePairEscapesMakeOneCharacter) {
  const char* const cases[][2] = {
      {"encodeURI('\\uD83D\\uDE00')", "%F0%9F%98%80"},
      {"'\\uD83D\\uDE00' == String.fromCharCode(0xD83D, 0xDE00)", "true"},
      {"'a\\uD83D\\uDE00b'.length == ('a' + String.fromCharCode(0xD83D, 0xDE00) + 'b').length",
       "true"},
      {"encodeURI('\\u00e9\\u20ac')", "%C3%A9%E2%82%AC"},
  };
  Check(cases, std::size(cases));
}

// A character beyond the basic plane stays one character, but never reads
// as NaN or vanishes: its code is its high surrogate, escape gives both its
// code units and unescape and fromCharCode make it again from them. A lone
// surrogate has no form in the string's charset and reads as '?' wherever
// it is made, never as nothing.
TEST_F(SourceCaseTest, CharactersBeyondTheBasicPlaneKeepTheirCodeUnits) {
  const char* const cases[][2] = {
      {"var s = '\\uD83D\\uDE00'; s.length + ',' + s.charCodeAt(0) + ',' + s.charCodeAt(1)",
       "1,55357,NaN"},
      {"'a\\uD83D\\uDE00b'.charCodeAt(1) + ',' + 'a\\uD83D\\uDE00b'.charCodeAt(2)", "55357,98"},
      {"escape('\\uD83D\\uDE00')", "%uD83D%uDE00"},
      {"escape('x\\uD83D\\uDE00\\u00e9\\u6f22')", "x%uD83D%uDE00%E9%u6F22"},
      {"unescape('%uD83D%uDE00') == '\\uD83D\\uDE00'", "true"},
      {"unescape(escape('a\\uD83D\\uDE00\\u6f22')) == 'a\\uD83D\\uDE00\\u6f22'", "true"},
      {"unescape('%uD83D%u0041') + unescape('%uDE00') + unescape('%uD83D')", "?A??"},
      {"String.fromCharCode(0xD800).charCodeAt(0) + ',' + String.fromCharCode(0xD800).length",
       "63,1"},
      {"String.fromCharCode(0x41, 0xDC00, 0xD83D, 0xDE00, 0xD83D)", "A?\xF0\x9F\x98\x80?"},
      {"'\\uD83D'.charCodeAt(0) + ',' + '\\uDC00'.length", "63,1"},
  };
  Check(cases, std::size(cases));
}

// A put asks the prototype chain for a read-only name, whatever holds it.
TEST_F(SourceCaseTest, ReadOnlyNamesInTheChainRefusePuts) {
  const char* const cases[][2] = {
      {"function F() {} F.prototype = Math; var o = new F(); o.PI = 3; o.PI == Math.PI", "true"},
      {"function G() {} G.prototype = Math; var p = new G(); p.E = 1; p.x = 2; p.x + ' ' + (p.E > 2)",
       "2 true"},
      {"function H() {} H.prototype = function (a, b) {}; var q = new H(); q.length = 9; q.length",
       "2"},
      {"var s = new String('abc'); s.length = 9; s.length", "3"},
  };
  Check(cases, std::size(cases));
}

TEST_F(SourceCaseTest, ManyLiveObjectsAndProperties) {
  const char* const cases[][2] = {
      {"var l = []; for (var i = 0; i < 3000; i++) l.push({v: i, next: null});"
       "var t = 0; for (var j = 0; j < l.length; j++) t += l[j].v; t",
       "4498500"},
      {"var head = null; for (var i = 0; i < 3000; i++) head = {v: i, next: head};"
       "var n = 0; for (var p = head; p; p = p.next) n++; n",
       "3000"},
      {"var o = {}; for (var i = 0; i < 2000; i++) o['k' + i] = i;"
       "var s = 0; for (var k in o) s += o[k]; s",
       "1999000"},
  };
  Check(cases, std::size(cases));
}

// A function with many locals finds each by name, whatever the order of
// the names' atoms.
TEST_F(SourceCaseTest, ManyLocalsKeepTheirOwnValues) {
  std::string body = "(function (";
  for (int i = 0; i < 20; ++i) body += (i ? ",p" : "p") + std::to_string(i);
  body += ") { var ";
  for (int i = 0; i < 40; ++i) body += (i ? ",v" : "v") + std::to_string(i) + "=" + std::to_string(i);
  body += "; var s = '';";
  for (int i = 39; i >= 0; i -= 3) body += "s += v" + std::to_string(i) + " + ',';";
  body += "return s + p0 + p19 + (typeof p7); })(1, 2)";
  const char* const cases[][2] = {{body.c_str(), "39,36,33,30,27,24,21,18,15,12,9,6,3,0,1undefinedundefined"}};
  Check(cases, std::size(cases));
}

// Appends to a string held only by its variable grow it in place; every
// other holder keeps the text it saw.
TEST_F(SourceCaseTest, RepeatedAppendsKeepEveryOtherHolder) {
  const char* const cases[][2] = {
      {"(function () { var s = ''; for (var i = 0; i < 3000; i++) s += 'x' + i;"
       " return s.length + s.substring(0, 8) + s.substring(s.length - 5); })()",
       "13890x0x1x2x3x2999"},
      {"(function () { var s = 'ab'; s += 'c'; var t = s; s += 'd'; s += 1.5; return t + '|' + s; "
       "})()",
       "abc|abcd1.5"},
      {"(function () { var s = 'ab'; s += 'c'; var a = [s]; s += 'd'; return a[0] + s; })()",
       "abcabcd"},
      {"(function () { var s = 'ab'; s += s; s += s; return s; })()", "abababab"},
      {"(function () { var o = {p: 'x'}; o.p += 'y'; var q = o.p; o.p += 'z'; return q + o.p; })()",
       "xyxyz"},
      {"(function () { var s = 'a'; for (var i = 0; i < 10; i++) { s += i; var k = s; } return k + "
       "s; })()",
       "a0123456789a0123456789"},
      {"var g = 'a'; for (var i = 0; i < 5; i++) g += i; g", "a01234"},
      // Parts of long texts held only by the call's own arguments.
      {"var h = ''; for (var i = 0; i < 400; i++) h += 'abcdefgh';"
       "(h + 'x').charAt(h.length) + (h + 'yz').substring(h.length) + (h + 'w').slice(-1)",
       "xyzw"},
  };
  Check(cases, std::size(cases));
}

// A string's length is its own word: NUL characters are characters like any
// other, in literals, built-in results, keys, comparisons and conversions.
TEST_F(SourceCaseTest, StringsHoldNul) {
  const char* const cases[][2] = {
      {"'a\\0b'.length + ' ' + 'a\\x00b'.length + ' ' + 'a\\u0000b'.length", "3 3 3"},
      {"var s = String.fromCharCode(65, 0, 66); s.length + escape(s)", "3A%00B"},
      {"unescape('%00').length + ' ' + unescape('a%00b').length", "1 3"},
      {"decodeURIComponent('%00').length + encodeURIComponent('a\\0b')", "1a%00b"},
      {"var s = 'a\\0b'; s.charCodeAt(1) + ' ' + s.indexOf('b') + ' ' + s.lastIndexOf('\\0') +"
       "' ' + s.charAt(1).length + s.substring(1).length + s.slice(1, 2).length + s.substr(2)",
       "0 2 1 121b"},
      {"var s = 'x\\0y\\0z'; s.split('\\0').join('-') + s.split('').length + s.replace(/\\0/g, "
       "'.')",
       "x-y-z5x.y.z"},
      {"('a\\0b' + 'c').length + ' ' + 'a\\0'.concat('\\0').length + ' ' + ['a', "
       "'b'].join('\\0').length",
       "4 3 3"},
      {"('a\\0b' == 'a\\0c') + ' ' + ('a\\0' < 'a\\0b') + ' ' + ('\\0' == '') + ' ' + ('a\\0b' == "
       "'a')",
       "false true false false"},
      {"'a\\0b'.toUpperCase().length + escape('a\\0b'.toUpperCase()) + /\\0/.test('a\\0b')",
       "3A%00Btrue"},
      // Keys that differ after a NUL are different properties.
      {"var o = {}; o['a\\0b'] = 1; o['a'] = 2; var n = 0; for (var k in o) n += k.length;"
       "o['a\\0b'] + ' ' + o['a'] + ' ' + n + ' ' + ('a\\0c' in o)",
       "1 2 4 false"},
      {"var s = 'x'; for (var i = 0; i < 3; i++) s += '\\0'; s.length + escape(s)", "4x%00%00%00"},
      {"eval(\"'p\\\\0q'\").length + ' ' + new String('a\\0b').length", "3 3"},
      // A NUL is no blank: a text holding one is no number.
      {"Number('1\\0') + ' ' + Number('\\0') + ' ' + parseInt('\\0 1') + ' ' + parseFloat('2\\0')",
       "NaN NaN NaN 2"},
  };
  Check(cases, std::size(cases));
}

// An append that ends a statement grows the text in place once earlier
// statements' values no longer count as holders; every other holder keeps
// the text it had, and character counts follow the text.
TEST_F(SourceCaseTest, AppendsLeaveOtherHoldersAlone) {
  const char* const cases[][2] = {
      {"var s = 'a'; s; s += 'b'; s += 'c'", "abc"},
      {"var s = 'a'; var t = s; t += 'b'; s + '|' + t", "a|ab"},
      {"var s = 'ab'; var r = 'q'; s; r; s += 'c'; s += 'd'", "abcd"},
      {"var s = 'x'; var t; for (var i = 0; i < 3; i++) { t = s; s += i; } t + '|' + s",
       "x01|x012"},
      {"var s = 'x'; var a = []; for (var i = 0; i < 3; i++) { a[i] = s; s += i; } a.join()",
       "x,x0,x01"},
      {"var s = 'x'; s; switch (1) { case 1: s += 'y'; }", "xy"},
      {"var o = {p: 'a'}; o.p; o.p += 'b'; var q = o.p; o.p += 'c'; q + o.p", "ababc"},
      {"(function () { var s = 'a'; s; s += 'b'; var t = s; s += 'c'; return t + s; })()",
       "ababc"},
      {"var s = 'p'; s + (s += 'q')", "ppq"},
      {"var s = 'p'; var n = 0; for (var i = 0; i < 300; i++) { s += 'ab'; n += s.length; }"
       "n + ' ' + s.length",
       "90600 601"},
      // Counts and offsets of texts with and without characters past ASCII.
      {"var s = 'a\u00e9'; s += 'b'; s.length + s.charAt(2) + s.substring(1) + s.indexOf('b')",
       "3b\u00e9b2"},
      {"var s = 'abc'; s += '\u00e9'; s += 'd'; s.length + ' ' + s.charAt(4) + s.lastIndexOf('d')",
       "5 d4"},
      {"var s = '\u00e9x'.substring(1); s += 'y'; s.length + s", "2xy"},
      {"var s = new String('\u00e9\u00e9a'); s.length + s.charAt(2) + s[1].length", "3a1"},
  };
  Check(cases, std::size(cases));
}

TEST_F(SourceCaseTest, CompoundAssignmentReadsTheLeftSideFirst) {
  const char* const cases[][2] = {
      {"var x = 1; function f() { x = 660; return 6; } x += f(); x", "7"},
      {"var o = {p: 1}; o.p += (o.p = 100, 1); o.p", "2"},
      {"var a = [5]; a[0] *= (a[0] = 3, 2); a[0]", "10"},
      {"var s = 'a'; s += (s = 'zz', 'b'); s", "ab"},
      {"(function () { var s = 'a'; s += 'x'; s += (s = 'zz', 'b'); return s; })()", "axb"},
      {"var n = 10; n -= n++; n", "0"},
      {"try { undefinedName += (1, 2); 'no' } catch (e) { e.name }", "ReferenceError"},
      {"var k = 0; function g() { return k++; } var b = [1, 2]; b[g()] += 10; b + '|' + k",
       "11,2|1"},
  };
  Check(cases, std::size(cases));
}

// Results that used to come out wrong.
TEST_F(SourceCaseTest, SmallerMends) {
  const char* const cases[][2] = {
      // A length past 2^32 - 1 is a RangeError and nothing is lost.
      {"var a = [1, 2]; a.length = 4294967295; try { a.push(1); } catch (e) { e.name + a.length + "
       "a[0] }",
       "RangeError42949672951"},
      {"var a = [1]; a.length = 4294967295; try { a.unshift(0); } catch (e) { e.name + a.length + "
       "a[0] }",
       "RangeError42949672951"},
      {"var a = [1]; a.length = 4294967294; try { a.splice(0, 0, 7, 8); } catch (e) { e.name + "
       "a[0] }",
       "RangeError1"},
      {"var a = [1]; a.length = 4294967294; a.push(2) + ',' + a[4294967294]", "4294967295,2"},
      // call with no arguments after thisArg passes none.
      {"Array.prototype.push.call({length: 1, 0: 10})", "1"},
      {"(function () { return arguments.length; }).call({})", "0"},
      // toExponential: NaN before the range check, ties away from zero.
      {"NaN.toExponential(Infinity)", "NaN"},
      {"(25).toExponential(0) + ' ' + (1.25).toExponential(1) + ' ' + (-35).toExponential(0)",
       "3e+1 1.3e+0 -4e+1"},
      {"(0.1 + 0.2).toExponential() + ' ' + (0).toExponential(2)", "3.0000000000000004e-1 0.00e+0"},
      {"try { (5).toExponential(21); } catch (e) { e.name }", "RangeError"},
      // toFixed gives the exact digits of the double, ties up.
      {"(123456789012345680000).toFixed(2)", "123456789012345683968.00"},
      {"Math.pow(2, 60).toFixed(1)", "1152921504606846976.0"},
      {"(2.5).toFixed(0) + ' ' + (1.005).toFixed(2) + ' ' + (999.995).toFixed(2)",
       "3 1.00 1000.00"},
      {"var o = {toString: function () { return 'T'; }}; Object.prototype.toLocaleString.call(o)",
       "T"},
      {"'0'.split(undefined, 0).length + ',' + 'ab'.split(undefined).length", "0,1"},
      // Number texts read back as the same number.
      {"0.1 + 0.2", "0.30000000000000004"},
      {"Number.MAX_VALUE + ' ' + Number.MIN_VALUE", "1.7976931348623157e+308 5e-324"},
      {"2.2250738585072014e-308 > 0", "true"},
      {"1.7976931348623157e308 == Number.MAX_VALUE", "true"},
      {"Number('1.7976931348623159e308')", "Infinity"},
  };
  Check(cases, std::size(cases));
}

// Integer operands take a short path; its results match the general one at
// the edges: overflow past 32 bits, negative zero, remainders of negatives.
TEST_F(SourceCaseTest, IntegerOperatorsAtTheEdges) {
  // The operands are variables: literal operands are folded when the code
  // is compiled and never reach the interpreter's short path.
  const char* const cases[][2] = {
      {"var a = 2147483647, b = 1; a + b", "2147483648"},
      {"var a = -2147483648, b = 1; a - b", "-2147483649"},
      {"var a = 65536; a * a", "4294967296"},
      {"var a = 0, b = -1; 1 / (a * b)", "-Infinity"},
      {"var a = -5, b = 5; 1 / (a % b)", "-Infinity"},
      {"var a = -7, b = 3; a % b", "-1"},
      {"var a = 7, b = -3; a % b", "1"},
      {"var a = 7, b = 0; a % b", "NaN"},
      {"var a = 5, b = 3; (a & b) + ',' + (a | b) + ',' + (a ^ b)", "1,7,6"},
      {"var a = 3, b = 4, c = 5;"
       "[a < b, b <= b, a > b, b >= c, a == a, a != a, a === a, a !== b].join()",
       "true,true,false,false,true,false,true,true"},
      // Quotients (-0, not whole, out of range) and shifts (counts modulo 32,
      // unsigned results above the signed range).
      {"var a = 0, b = -5; 1 / (a / b)", "-Infinity"},
      {"var a = 0, b = 5; 1 / (a / b)", "Infinity"},
      {"var a = 7, b = 2; a / b", "3.5"},
      {"var a = 6, b = -3; a / b", "-2"},
      {"var a = -2147483647 - 1, b = -1; a / b", "2147483648"},
      {"var a = 5, b = 0; a / b", "Infinity"},
      {"var a = 1, b = 33; a << b", "2"},
      {"var a = 1, b = 31; a << b", "-2147483648"},
      {"var a = -8, b = 1; a >> b", "-4"},
      {"var a = -8, b = -31; a >> b", "-4"},
      {"var a = -1, b = 0; a >>> b", "4294967295"},
      {"var a = -16, b = 2; a >>> b", "1073741820"},
      {"var a = 16, b = 36; a >>> b", "1"},
      {"var r = 0; for (var i = 1; i < 200; i++) r = (r + (i << 7) / i + (i * 1000 >> 3)) % 99991; r",
       "13197"},
      // The same edges through compound assignments, on a global and on a
      // local the call keeps in a slot.
      {"var a = 2147483647; a += 1; a", "2147483648"},
      {"var a = -2147483648; a -= 1; a", "-2147483649"},
      {"var a = 0; a *= -1; 1 / a", "-Infinity"},
      {"var a = 7; a /= 2; a", "3.5"},
      {"var a = -5; a %= 5; 1 / a", "-Infinity"},
      {"var a = 7; a %= 0; a", "NaN"},
      {"var a = 1; a <<= 31; a", "-2147483648"},
      {"var a = -1; a >>>= 0; a", "4294967295"},
      {"var a = -8; a >>= 1; a", "-4"},
      {"var a = 5; a &= 3; a |= 8; a ^= 1; a", "8"},
      {"function f() { var a = 2147483647, b = 0, c = -1, d = 9; a += 1; b *= -1; c >>>= 0;"
       " d %= 4; return [a, 1 / b, c, d].join(); } f()",
       "2147483648,-Infinity,4294967295,1"},
  };
  Check(cases, std::size(cases));
}

// Strict equality of two strings by their texts, whichever holders they
// come from (the same literal, a property, a built string, a character).
TEST_F(SourceCaseTest, StrictEqualityOfStringsComparesTheirTexts) {
  const char* const cases[][2] = {
      {"var o = {t: 'num'}, s = 'nu' + 'm', u = 'sym';"
       "[o.t === 'num', 'num' === s, s !== o.t, u === o.t, u !== 'sy', '' === '', 'a\\0' === 'a',"
       " 'a\\0b' === 'a\\0b', 'x'.charAt(0) === 'x', o.t === o.t].join()",
       "true,true,false,false,true,true,false,true,true,true"},
      {"var n = 0, t = ['+', '-', '*', 'num']; for (var i = 0; i < 400; i++)"
       " if (t[i % 4] === '*' || t[i & 3] !== 'num') n++; n",
       "300"},
  };
  Check(cases, std::size(cases));
}

// Math functions and Date field methods called with numbers are answered
// without a frame of their own: the same values as the full call, which
// still converts other arguments, throws on a wrong this and takes calls
// through references, locals and other holders.
TEST_F(SourceCaseTest, NumberNativesAnswerAsTheirCalls) {
  const char* const cases[][2] = {
      {"[Math.max(), Math.min(), Math.max(1, NaN, 3), Math.min(0, -0) === 0 && 1 / Math.min(0, -0),"
       " 1 / Math.max(-0, 0), Math.max(-1, 2.5, 2)].join()",
       "-Infinity,Infinity,NaN,-Infinity,Infinity,2.5"},
      {"[Math.sqrt(), Math.abs(-2147483648), 1 / Math.round(-0.2), 1 / Math.ceil(-0.5),"
       " Math.floor(-1.5), Math.pow(2, 31), Math.pow(NaN, 0), Math.atan2(1)].join()",
       "NaN,2147483648,-Infinity,-Infinity,-2,2147483648,1,NaN"},
      {"var o = {valueOf: function () { return 9; }}; Math.sqrt(o) + Math.max(1, o, '12') +"
       " Math.pow('2', 3)",
       "23"},
      {"var s = Math.sqrt, m = {f: Math.abs}; s(16) + m.f(-3) + Math.floor.call(null, 2.5)", "9"},
      {"var d = new Date(Date.UTC(2000, 1, 29, 23, 59, 58, 7)); [d.getUTCFullYear(),"
       " d.getUTCMonth(), d.getUTCDate(), d.getUTCDay(), d.getUTCHours(), d.getUTCMinutes(),"
       " d.getUTCSeconds(), d.getUTCMilliseconds(), d.getTime() === d.valueOf()].join()",
       "2000,1,29,2,23,59,58,7,true"},
      {"var d = new Date(Date.UTC(1999, 0, 31)); d.setUTCMonth(1); var a = d.getUTCMonth() + '/' +"
       " d.getUTCDate(); var r = d.setUTCDate(); a + ' ' + r + ' ' + d.getUTCDate() + ' ' +"
       " d.setUTCFullYear(2001, '5', 2) + ' ' + d.getTime()",
       "2/3 NaN NaN 991440000000 991440000000"},
      {"var e; try { Date.prototype.getUTCDate.call({}); } catch (x) { e = x.name; } e + ' ' +"
       " Date.UTC(2000) + ' ' + Date.UTC(1970, 0, 1, 0, 0, 1)",
       "TypeError 946684800000 1000"},
  };
  Check(cases, std::size(cases));
}

// Calls between units of the same code (recursion, closures of one maker)
// and calls whose scope nodes are reused: each call still sees its own
// function, variables and scope, through returns, throws and escapes.
TEST_F(SourceCaseTest, CallsOfTheSameCodeKeepTheirOwnScopes) {
  const char* const cases[][2] = {
      // Two closures of one maker call each other: same code, other scopes.
      {"function mk(t) { return function (f, n) { return n ? f(this.g, n - 1) + t : t; }; }"
       "var a = mk('a'), b = mk('b'); this.g = a; a(b, 3)",
       "aaba"},
      {"function mk(t) { var o = {}; o.g = function (n) { return n ? o.h(n - 1) + t : t; };"
       " return o; } var p = mk('p'), q = mk('q'); p.h = q.g; q.h = p.g; p.g(4)",
       "pqpqp"},
      // A throw through recursion leaves the caller's code running right after.
      {"function d(n) { if (!n) throw 'bottom'; return d(n - 1); }"
       "var r; try { d(50); } catch (e) { r = e; } r + d.length",
       "bottom1"},
      {"function c(n) { try { return n ? c(n - 1) : undefined.x; } catch (e) { return n; } } c(5)",
       "0"},
      // Scopes escape from some calls of a recursion and not from others.
      {"var kept = []; function k(n) { if (n % 3 == 0) kept.push(function () { return n; });"
       " return n ? k(n - 1) : 0; } k(9); var s = ''; for (var i = 0; i < kept.length; i++)"
       " s += kept[i](); s",
       "9630"},
      {"function cnt() { var i = 0; return function () { return ++i; }; }"
       "var f = cnt(); for (var j = 0; j < 40; j++) cnt()(); f(); f(); f()",
       "3"},
      // Native callers in between: a comparator recursing into itself.
      {"function fact(n) { return n < 2 ? 1 : n * fact(n - 1); }"
       "[4, 1, 3].sort(function (x, y) { return fact(x) - fact(y); }).join()",
       "1,3,4"},
  };
  Check(cases, std::size(cases));
}

// A call's activation goes when the call ends unless something still
// reaches it: a closure, a nested scope, eval'd code or its arguments object,
// which keep it (and what it holds) through later calls and collections.
TEST_F(SourceCaseTest, ActivationsLiveWhileSomethingReachesThem) {
  const char* const cases[][2] = {
      {"function mk(v) { return function () { return v; }; }"
       "var fs = []; for (var i = 0; i < 300; i++) fs.push(mk(i));"
       "var s = 0; for (var j = 0; j < fs.length; j++) s += fs[j](); s",
       "44850"},
      {"function keep(a, b) { return arguments; }"
       "var as = []; for (var i = 0; i < 300; i++) as.push(keep(i, 'x' + i));"
       "for (var j = 0; j < 300; j++) keep(j); as[7][0] + as[7][1] + as[299].length",
       "7x72"},
      // The arguments object still aliases the parameters after the call.
      {"function al(a) { var g = arguments; g[0] = 5; return [g, a]; }"
       "var r = al(1); for (var j = 0; j < 300; j++) al(j); r[0][0] + r[1]",
       "10"},
      {"function ev(n) { return eval('(function () { return n * 2; })'); }"
       "var e = ev(21); for (var j = 0; j < 300; j++) ev(j); e()",
       "42"},
      {"function wi(o) { var x = 'act'; with (o) { return function () { return x + y; }; } }"
       "var w = wi({y: 1}); for (var j = 0; j < 300; j++) wi({y: j}); w()",
       "act1"},
      {"function tc() { var x = 3; try { throw 4; } catch (e) { return function () { return x + e; }; } }"
       "var t = tc(); for (var j = 0; j < 300; j++) tc(); t()",
       "7"},
      // Repeated parameters: the last one of a name takes its argument.
      {"function dup(a, a) { return a; } dup(1, 2) + '|' + dup(1)", "2|undefined"},
      {"function sh(arguments) { return arguments; } sh(9)", "9"},
      // A unit that never names "arguments" still has it for eval and for
      // its function's "arguments" property; nested units have their own.
      {"function ea(a) { return eval('arguments[1]'); } ea(1, 'two')", "two"},
      {"function fa(a) { return fa.arguments.length + fa.arguments[0]; } fa(4, 5, 6)", "7"},
      {"function out(a) { return (function () { return arguments[0]; })(a + 1); } out(1)", "2"},
      {"function na(a) { return na.arguments; } na(1) === null", "false"},
      {"function ta(a) { return typeof arguments; } ta()", "object"},
      {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(18)", "2584"},
  };
  Check(cases, std::size(cases));
}

// Functions whose activation only their own instructions can see keep
// their parameters and variables in stack slots; every way of reading,
// writing, deleting, enumerating into and calling them must behave as on an
// activation, and whatever still asks for the activation gets one holding
// the current values.
TEST_F(SourceCaseTest, LocalsInSlotsBehaveAsVariables) {
  const char* const cases[][2] = {
      {"function dup(a, a) { return a; } dup(1) + '|' + dup(1, 2) + '|' + dup()",
       "undefined|2|undefined"},
      {"function d(x) { var y = 3; return [delete x, delete y, x, y, typeof x, typeof zz].join(); }"
       "d(5)",
       "false,false,5,3,number,undefined"},
      {"function fi(o) { var k, s = ''; for (k in o) s += k; return s + k; } fi({a: 1, b: 2})",
       "abb"},
      {"function b(n) { var s = ''; for (var i = 0; i < n; i++) s += 'x' + i; return s; } b(4)",
       "x0x1x2x3"},
      {"function inc() { var i = 0; i++; ++i; i += 2; i -= 1; i *= 3; return i + '' + i--; } inc()",
       "99"},
      {"function sh(Math) { return Math; } sh(3)", "3"},
      {"function hoist() { var t = typeof later; var later = 1; return t + later; } hoist()",
       "undefined1"},
      {"function gl() { undeclared = 5; return undeclared; } gl() + typeof undeclared", "5number"},
      {"function un() { return typeof nowhere + (function () { try { return nowhere; }"
       " catch (e) { return e.name; } })(); } un()",
       "undefinedReferenceError"},
      // A function held in a local is called on the global object.
      {"var g = this; function lc(f) { return f(); } lc(function () { return this === g; })",
       "true"},
      {"function tf(x) { try { x = x + 1; } finally { x = x * 2; } return x; } tf(1)", "4"},
      {"function th(n) { if (n == 0) throw 'at' + n; return th(n - 1); }"
       "var r; try { th(40); } catch (e) { r = e; } r",
       "at0"},
      {"function cnt(n) { return n == 0 ? 0 : 1 + cnt(n - 1); } cnt(600)", "600"},
      // Objects held only in slots live through collections.
      {"function keep(n) { var o = {v: n}, p = [o, {w: n}]; for (var i = 0; i < 50; i++) {}"
       " new Object(); return o.v + p[1].w; } var s = 0;"
       "for (var j = 0; j < 30; j++) s += keep(j); s",
       "870"},
      // Eval reached under another name sees and changes the variables.
      {"var G = this; function ie(n) { var e = G['ev' + 'al']; var v = 10;"
       " e('v = v + n; var w = 7'); return v + w; } ie(5)",
       "22"},
      {"var G = this; function ib(n) { var e = G['ev' + 'al']; try { for (var k in {p: 1}) {"
       " e('n = n + k'); } } finally { n = n + '!'; } return n; } ib('a')",
       "ap!"},
      {"var G = this; function ic(n) { var e = G['ev' + 'al'];"
       " var f = e('(function () { return n; })'); n = 8; return f(); } ic(1)",
       "8"},
      // A function's "arguments" read by a computed name aliases the
      // parameters as they are now.
      {"function ca(n) { var a = ca['argu' + 'ments']; a[0] = 42; return n + ':' + a.length; }"
       "ca(1, 2)",
       "42:2"},
      {"function cb(n) { n = 9; var a = cb['argu' + 'ments']; return a[0] + a[1]; } cb(1, 2)",
       "11"},
  };
  Check(cases, std::size(cases));
}

// An assignment's value is its right side, whatever it stores into: a
// local, an element that is there already, a read-only or typed name, an
// array whose stored length is behind the element.
TEST_F(SourceCaseTest, AssignmentsAnswerTheirRightSide) {
  const char* const cases[][2] = {
      {"function f() { var s = 'a', t; t = (s = s + 'b'); s += 'c'; return s + t; } f()", "abcab"},
      {"function g() { var a, b; a = b = 'x' + 1; return a + b; } g()", "x1x1"},
      {"var a = [1, 2, 3]; var r = (a[1] = 'two'); a.join() + '|' + r + '|' + a.length",
       "1,two,3|two|3"},
      {"var a = [1, 2]; a[1] = a; a[1] = 5; a[2] = 6; a.join() + '|' + a.length", "1,5,6|3"},
      {"var a = [1, 2, 3]; a.length = 1; a[2] = 9; a.length + '|' + a.join()", "3|1,,9"},
      {"var o = {p: 1}; var r = (o.p = 'q'); o.p + r", "qq"},
      {"var r = (Math.PI = 3); r + '|' + (Math.PI > 3)", "3|true"},
      {"var s = new String('abc'); var r = (s.length = 9); r + '|' + s.length", "9|3"},
      {"function h(n) { var o = {v: 0}; for (var i = 0; i < n; i++) o.v = o.v + i; return o.v; }"
       " h(10)",
       "45"},
      {"var o = {k: 'x'}; delete o.k; o.k = 'y'; o.k + (o.propertyIsEnumerable('k'))", "ytrue"},
  };
  Check(cases, std::size(cases));
}

// A plain assignment to a local whose right side runs straight through
// stores by slot; everything else around it keeps the general path.
TEST_F(SourceCaseTest, StraightAssignmentsToLocals) {
  const char* const cases[][2] = {
      // Member names that are also local names stay member names.
      {"function pn(o) { var c = 1, len = 2; c = o.c + o.len * c; return c + ':' + len; }"
       "pn({c: 5, len: 6})",
       "11:2"},
      {"function ch(a) { var x, y, z; x = y = a; z = -x + ~y; x = (y = 3) * 2; return [x, y, z]; }"
       "ch(4).join()",
       "6,3,-9"},
      {"function el(a, i) { var v = a[i] & 0xff, w = a[i + 1] >> 2; return v + w; } el([257, 9], 0)",
       "3"},
      {"function st(s) { var t = s + 'b'; t = t + t; return t; } st('a')", "abab"},
      // Right sides that jump or take a reference of their own.
      {"function sq(n) { return n * n; } function cl(n) { var r = sq(n) + 1; r = n > 2 ? r : 0;"
       " r = r || 7; return r; } cl(1) + ',' + cl(3)",
       "7,10"},
      {"function rf(o) { var k = 0; k = (o.p = 4) + 1; return k + o.p; } rf({})", "9"},
      // After an eval reached under another name made the call's
      // activation, the same assignments store into that.
      {"var G = this; function fa(n) { var e = G['ev' + 'al']; var x = 1; e('x = x + 1');"
       " x = x * 10 + n; return x + e('x'); } fa(5)",
       "50"},
      {"var G = this; function fb(n) { var e = G['ev' + 'al'], s = 0;"
       " for (var i = 0; i < 3; i++) { if (i == 1) e('n = n + 100'); s = s + n; } return s; } fb(1)",
       "203"},
      // Right sides that end in a call: of a name, a method, an element, a
      // constructor; the call may throw before the store, or make the
      // activation the store then goes to.
      {"function sq(n) { return n * n; } function P(v) { this.v = v; }"
       " P.prototype.m = function (a) { return this.v + a; };"
       " function ca(o, k) { var a, b, c, d, e; a = sq(3); b = o.m(1); c = o[k](2); d = new P(4);"
       " e = this.sq(2) + sq(a); return [a, b, c, d.v, e].join(); } ca(new P(10), 'm')",
       "9,11,12,4,85"},
      {"function sq(n) { return n * n; } function ne(o) { var x, y, z; x = o.p = sq(2);"
       " y = sq(z = 3); x = gl = sq(x); return [x, y, z, o.p, gl].join(); } ne({})",
       "16,9,3,4,16"},
      {"function thr(n) { if (n) throw 'no'; return 2; } function tc() { var x = 1, y = 1;"
       " try { x = thr(1); } catch (e) { y = e; } return x + ':' + y + ':' + (x = thr(0)); } tc()",
       "1:no:2"},
      {"var G = this; function fe(n) { var e = G['ev' + 'al']; var x = 1; x = e('x + n');"
       " var y = e('n = 10; x * 2'); return [x, y, n, e('x + y')].join(); } fe(5)",
       "6,12,10,18"},
  };
  Check(cases, std::size(cases));
}

// An increment or decrement of a local steps an integer slot in place;
// edges and other values take the general path.
TEST_F(SourceCaseTest, StepsOfLocals) {
  const char* const cases[][2] = {
      {"function p(n) { var a = n++, b = ++n, c = n--, d = --n; return [a, b, c, d, n]; } p(1)"
       ".join()",
       "1,3,3,1,1"},
      {"function e(n) { var m = n; m++; n--; return m + ',' + n; } e(2147483647) + ';' +"
       " e(-2147483648)",
       "2147483648,2147483646;-2147483647,-2147483649"},
      {"function s(v) { var t = v; t++; return typeof t + t; } s('41') + s(1.5) + s(null) + s('x')",
       "number42number2.5number1numberNaN"},
      {"var o = {valueOf: function () { return 7; }};"
       " function w(v) { var t = v, u = t++; return u + ':' + t; } w(o)",
       "7:8"},
      {"var G = this; function fe(n) { var e = G['ev' + 'al'], i = 0; e('i = 10');"
       " i++; ++i; return i + e('i'); } fe(0)",
       "24"},
  };
  Check(cases, std::size(cases));
}

// Steps and compound assignments of members: an own integer steps in place,
// everything else (inherited, read-only, other values, overflow, objects of
// other classes, many records) as the read, conversion and store make it.
TEST_F(SourceCaseTest, StepsAndCompoundAssignmentsOfMembers) {
  const char* const cases[][2] = {
      {"var o = {n: 1}; var a = o.n++, b = ++o.n, c = o.n--, d = --o.n; [a, b, c, d, o.n].join()",
       "1,3,3,1,1"},
      {"var o = {a: 2147483647, b: -2147483648}; o.a++; o.b--; o.a + ',' + o.b",
       "2147483648,-2147483649"},
      {"var o = {s: '41', d: 1.5, z: null, u: undefined}; o.s++; o.d++; o.z++; o.u--;"
       " [typeof o.s, o.s, o.d, o.z, o.u].join()",
       "number,42,2.5,1,NaN"},
      // An inherited count: the step adds an own one, the prototype keeps its own.
      {"function P() {} P.prototype.k = 5; var p = new P(); p.k++; p.k + ',' + P.prototype.k +"
       " ',' + p.hasOwnProperty('k')",
       "6,5,true"},
      {"Math.PI++; ++Math.E; var m = Math.LN2; Math.LN2 += 1; (Math.PI > 3.14 && Math.PI < 3.15) +"
       " ',' + (Math.E < 3) + ',' + (Math.LN2 == m)",
       "true,true,true"},
      {"var a = [1, 2]; a.length++; a[0]++; a[1] += 5; a.length + ',' + a.join()", "3,2,7,"},
      {"var s = new String('ab'); s.length++; s.length", "2"},
      {"var f = function (x, y) {}; f.length++; f.length", "2"},
      {"var o = {v: {valueOf: function () { return 4; }}}; var r = o.v++; r + ',' + o.v", "4,5"},
      {"var o = {}; o.x++; o.y += 1; o.z += 's'; [o.x, o.y, o.z].join()", "NaN,NaN,undefineds"},
      {"var o = {t: 'ab'}; o.t += 'cd'; o.t += 1; o.t", "abcd1"},
      {"var o = {i: 7}; o.i += 3; o.i -= 20; o.i *= 3; o.i %= 7; o.i <<= 2; o.i |= 1; o.i",
       "-7"},
      {"var o = {i: 2147483647}; o.i += 1; o.i", "2147483648"},
      // Past the records walked in line the lookup goes through the hash.
      {"var o = {}; for (var k = 0; k < 40; k++) o['p' + k] = k; for (k = 0; k < 40; k++)"
       " { o['p' + k]++; o['p' + k] += 10; } o.p0 + o.p39 + o.p20",
       "92"},
      {"var o = {n: 1}; delete o.n; o.n++; o.n", "NaN"},
      {"var o = {n: 0}; for (var i = 0; i < 1000; i++) { o.n++; o.n += 2; } o.n", "3000"},
      {"var g = 5; g += 2; g -= 1; g *= 3; g", "18"},
      {"function Q() {} Q.prototype.v = 1; var q = new Q(); q.v += 5;"
       " q.v + ',' + Q.prototype.v + ',' + q.hasOwnProperty('v')",
       "6,1,true"},
      {"var o = {a: 1}; o.a += {valueOf: function () { return 2; }};"
       " o.a += {toString: function () { return 'x'; }}; o.a",
       "3x"},
  };
  Check(cases, std::size(cases));
}

// A function made inside a call sees the call's variables wherever it may
// name them: directly, through an alias of eval, or through a variable an
// eval of the call declared; one that names only its own keeps to them.
TEST_F(SourceCaseTest, FunctionsMadeInACallSeeItsVariables) {
  const char* const cases[][2] = {
      {"function f() { var a = [3, 1, 2], n = 0; a.sort(function (x, y) { return x - y; });"
       " for (var i = 0; i < 3; i++) n = n * 10 + a[i]; return n; } f()",
       "123"},
      {"function g() { var k = 5; var h = function (x) { return x + k; }; k = 6; return h(1); } g()",
       "7"},
      {"var E = eval; function q() { var z = 4; var r = function () { return E('z'); };"
       " return r(); } q()",
       "4"},
      {"var E = eval; function q() { var z = 4; E('var w = 9'); var r = function () { return w; };"
       " return r() + z; } q()",
       "13"},
      {"function m() { var t = 2; var u = function (t) { t = t * 3; return t; }; return u(5) + t; }"
       " m()",
       "17"},
      {"function n() { var c = 0; var inc = function (v) { var c = v + 1; return c; };"
       " c = inc(c); c = inc(c); return c; } n()",
       "2"},
      {"function p() { var s = 1; var k = function named(x) { return x > 0 ? x : 0; };"
       " return k(s) + typeof named; } p()",
       "1undefined"},
      {"function d() { var o = 7; var f = function (a) { var b = a; b++; return b; };"
       " var r = f(o); o++; return r * 100 + o; } d()",
       "808"},
  };
  Check(cases, std::size(cases));
}

// Object literals and `new Object` make their object without a native
// frame; whatever "Object" names at the time still decides.
TEST_F(SourceCaseTest, ObjectLiteralsAndNewObject) {
  const char* const cases[][2] = {
      {"var o = {a: 1, b: {c: 'x'}}; o.a + o.b.c + (o.constructor === Object)", "1xtrue"},
      {"var p = new Object; var q = new Object(); typeof p + typeof q + (p !== q)",
       "objectobjecttrue"},
      {"var w = new Object('s'); typeof w + w.length + new Object(w === w).valueOf()",
       "object1true"},
      {"var l = []; for (var i = 0; i < 200; i++) l.push({v: i}); new Object(); l[199].v", "199"},
      {"Object.prototype.inherited = 7; var r = {}.inherited; delete Object.prototype.inherited; r",
       "7"},
      {"function f() { var Object = function () { this.k = 'mine'; }; return {}.k + new Object().k; }"
       "f()",
       "minemine"},
      {"var saved = Object; Object = function () { this.k = 2; }; var k = {}.k;"
       "Object = saved; k",
       "2"},
      {"var saved = Object; Object = 5; var e; try { var x = {}; } catch (err) { e = err.name; }"
       "Object = saved; e",
       "TypeError"},
  };
  Check(cases, std::size(cases));
}

// Calls whose activations nothing keeps leave no garbage behind them: the
// automatic collection never comes due.
TEST_F(SourceCaseTest, PlainCallsNeedNoCollection) {
  scripts_.rt.heap.stress = 0;
  ASSERT_EQ(scripts_.Run("function f(a, b) { var c = a + b; return c; } 0"), "0");
  const int32_t collections = scripts_.rt.heap.collections;
  const int32_t live = scripts_.rt.heap.live;
  EXPECT_EQ(scripts_.Run("var s = 0; for (var i = 0; i < 5000; i++) s = f(s, 1); s"), "5000");
  EXPECT_EQ(scripts_.rt.heap.collections, collections);
  EXPECT_LE(scripts_.rt.heap.live, live + 16);
}

// Every built-in function has the "length" its definition entry gives:
// the prototype methods, the constructors and their own functions, the
// global functions and Math.
TEST_F(SourceCaseTest, EveryBuiltinFunctionHasItsLength) {
  const struct {
    const char* function;
    int length;
  } cases[] = {
      {"Array.prototype.toString", 0},
      {"Array.prototype.toLocaleString", 0},
      {"Array.prototype.concat", 1},
      {"Array.prototype.join", 1},
      {"Array.prototype.pop", 0},
      {"Array.prototype.push", 1},
      {"Array.prototype.reverse", 0},
      {"Array.prototype.shift", 0},
      {"Array.prototype.slice", 2},
      {"Array.prototype.sort", 1},
      {"Array.prototype.splice", 2},
      {"Array.prototype.unshift", 1},
      {"Array", 1},
      {"Boolean.prototype.toString", 0},
      {"Boolean.prototype.valueOf", 0},
      {"Boolean", 1},
      {"Date.parse", 1},
      {"Date.UTC", 7},
      {"Date.prototype.toString", 0},
      {"Date.prototype.toDateString", 0},
      {"Date.prototype.toTimeString", 0},
      {"Date.prototype.toLocaleString", 0},
      {"Date.prototype.toLocaleDateString", 0},
      {"Date.prototype.toLocaleTimeString", 0},
      {"Date.prototype.toUTCString", 0},
      {"Date.prototype.toGMTString", 0},
      {"Date.prototype.valueOf", 0},
      {"Date.prototype.getTime", 0},
      {"Date.prototype.getYear", 0},
      {"Date.prototype.getFullYear", 0},
      {"Date.prototype.getUTCFullYear", 0},
      {"Date.prototype.getMonth", 0},
      {"Date.prototype.getUTCMonth", 0},
      {"Date.prototype.getDate", 0},
      {"Date.prototype.getUTCDate", 0},
      {"Date.prototype.getDay", 0},
      {"Date.prototype.getUTCDay", 0},
      {"Date.prototype.getHours", 0},
      {"Date.prototype.getUTCHours", 0},
      {"Date.prototype.getMinutes", 0},
      {"Date.prototype.getUTCMinutes", 0},
      {"Date.prototype.getSeconds", 0},
      {"Date.prototype.getUTCSeconds", 0},
      {"Date.prototype.getMilliseconds", 0},
      {"Date.prototype.getUTCMilliseconds", 0},
      {"Date.prototype.getTimezoneOffset", 0},
      {"Date.prototype.setTime", 1},
      {"Date.prototype.setYear", 1},
      {"Date.prototype.setFullYear", 3},
      {"Date.prototype.setUTCFullYear", 3},
      {"Date.prototype.setMonth", 2},
      {"Date.prototype.setUTCMonth", 2},
      {"Date.prototype.setDate", 1},
      {"Date.prototype.setUTCDate", 1},
      {"Date.prototype.setHours", 4},
      {"Date.prototype.setUTCHours", 4},
      {"Date.prototype.setMinutes", 3},
      {"Date.prototype.setUTCMinutes", 3},
      {"Date.prototype.setSeconds", 2},
      {"Date.prototype.setUTCSeconds", 2},
      {"Date.prototype.setMilliseconds", 1},
      {"Date.prototype.setUTCMilliseconds", 1},
      {"Date", 7},
      {"Error.prototype.toString", 1},
      {"Error", 1},
      {"EvalError", 1},
      {"RangeError", 1},
      {"ReferenceError", 1},
      {"SyntaxError", 1},
      {"TypeError", 1},
      {"URIError", 1},
      {"Function.prototype.toString", 0},
      {"Function.prototype.apply", 2},
      {"Function.prototype.call", 1},
      {"eval", 1},
      {"parseInt", 2},
      {"parseFloat", 1},
      {"isNaN", 1},
      {"isFinite", 1},
      {"escape", 1},
      {"unescape", 1},
      {"encodeURI", 1},
      {"encodeURIComponent", 1},
      {"decodeURI", 1},
      {"decodeURIComponent", 1},
      {"Math.abs", 1},
      {"Math.ceil", 1},
      {"Math.floor", 1},
      {"Math.max", 2},
      {"Math.min", 2},
      {"Math.random", 0},
      {"Math.round", 1},
      {"Math.acos", 1},
      {"Math.asin", 1},
      {"Math.atan", 1},
      {"Math.atan2", 2},
      {"Math.cos", 1},
      {"Math.exp", 1},
      {"Math.log", 1},
      {"Math.pow", 2},
      {"Math.sin", 1},
      {"Math.sqrt", 1},
      {"Math.tan", 1},
      {"Number.prototype.toString", 1},
      {"Number.prototype.toLocaleString", 0},
      {"Number.prototype.valueOf", 0},
      {"Number.prototype.toFixed", 1},
      {"Number.prototype.toExponential", 1},
      {"Number.prototype.toPrecision", 1},
      {"Number", 1},
      {"Object.prototype.toString", 0},
      {"Object.prototype.toLocaleString", 0},
      {"Object.prototype.valueOf", 0},
      {"Object.prototype.hasOwnProperty", 1},
      {"Object.prototype.isPrototypeOf", 1},
      {"Object.prototype.propertyIsEnumerable", 1},
      {"RegExp.prototype.toString", 0},
      {"RegExp.prototype.exec", 1},
      {"RegExp.prototype.test", 1},
      {"RegExp", 2},
      {"String.fromCharCode", 1},
      {"String.prototype.toString", 0},
      {"String.prototype.valueOf", 0},
      {"String.prototype.charAt", 1},
      {"String.prototype.charCodeAt", 1},
      {"String.prototype.concat", 1},
      {"String.prototype.indexOf", 1},
      {"String.prototype.lastIndexOf", 1},
      {"String.prototype.localeCompare", 1},
      {"String.prototype.slice", 2},
      {"String.prototype.substring", 2},
      {"String.prototype.substr", 2},
      {"String.prototype.split", 2},
      {"String.prototype.match", 1},
      {"String.prototype.replace", 2},
      {"String.prototype.search", 1},
      {"String.prototype.toLowerCase", 0},
      {"String.prototype.toLocaleLowerCase", 0},
      {"String.prototype.toUpperCase", 0},
      {"String.prototype.toLocaleUpperCase", 0},
      {"String.prototype.anchor", 1},
      {"String.prototype.link", 1},
      {"String.prototype.fontcolor", 1},
      {"String.prototype.fontsize", 1},
      {"String.prototype.big", 0},
      {"String.prototype.blink", 0},
      {"String.prototype.bold", 0},
      {"String.prototype.fixed", 0},
      {"String.prototype.italics", 0},
      {"String.prototype.small", 0},
      {"String.prototype.strike", 0},
      {"String.prototype.sub", 0},
      {"String.prototype.sup", 0},
      {"String", 1},
      {"Object", 1},
      {"Function", 1},
  };
  for (const auto& c : cases) {
    const std::string source =
        std::string("typeof ") + c.function + " == 'function' ? " + c.function + ".length : 'none'";
    EXPECT_EQ(scripts_.Run(source), std::to_string(c.length)) << c.function;
  }
}

// A function made by the Function constructor counts its parameters in its
// length, as a declared one does.
TEST_F(SourceCaseTest, TheFunctionConstructorsFunctionsHaveTheirLength) {
  const char* const cases[][2] = {
      {"var f = Function('a', 'b', 'return a + b'); f.length + ',' + f(1, 2)", "2,3"},
      {"new Function('a, b, c', '').length", "3"},
      {"Function('return 1').length", "0"},
      {"Function().length", "0"},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

// Statement targets are kept on a record stack that grows a page at a time:
// more labels than one page holds still find their statements.
TEST_F(SourceCaseTest, ManyNestedLabelsFindTheirStatements) {
  for (int n : {1, 127, 128, 129, 300}) {
    std::string source = "var s = 'in';";
    for (int i = 0; i < n; ++i) source += "l" + std::to_string(i) + ": ";
    source += "{ s += '!'; break l0; s += 'never'; } s + '" + std::to_string(n) + "'";
    EXPECT_EQ(scripts_.Run(source), "in!" + std::to_string(n)) << n;
  }
}

}  // namespace
