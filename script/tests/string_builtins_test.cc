/*
 * Runs short scripts against the String, RegExp and Array built-ins and compares the text of what
 * they give with an expected string. The tables pair a script with its expected text, and Check
 * takes the table with its row count. An expected "throws TypeError" stands for an error, while a
 * script that throws a plain value is expected to show that value's text. A script usually joins
 * several answers into one string, so one row can pin down several rules at once. The last test
 * needs no script at all: it calls the replacement expander directly, first to measure and then to
 * write.
 */
#include "script/string_builtins.h"

#include <cstring>
#include <iterator>
#include <string>

#include "script/array.h"
#include "script/regexp_builtins.h"
#include "script/tests/script_runner.h"
#include "script/tests/script_test.h"

namespace {

// Scripts with String, RegExp and Array installed.
class StringScriptTest : public ScriptSourceTest {
 protected:
  // The base SetUp comes first because the installs take their context and global object from
  // scripts_. A failed ASSERT here keeps the test body from running, so no script is tried with a
  // built-in absent. Array is needed as well as String, since many rows join their answers through
  // an array literal or split.
  void SetUp() override {
    ScriptSourceTest::SetUp();
    JsObject global = scripts_.env->global;
    ASSERT_EQ(Js_StringInstall(scripts_.ctx, global), 1);
    ASSERT_EQ(Js_RegExpInstall(scripts_.ctx, global), 1);
    ASSERT_EQ(Js_ArrayInstall(scripts_.ctx, global), 1);
  }
};

// Characters are counted, not bytes: the three bytes E4 B8 AD are one character with code 20013
// (0x4e2d), so in the 'a', 20013, 127 row the last code is found at index 2. The index name -1
// reads as the length, which is why new String('abc')[-1] gives 3.
TEST_F(StringScriptTest, ObjectsAndCharacters) {
  // In the row that walks a wrapper with for-in, k stays empty: neither length nor the indexes are
  // listed, so the text is 2, nothing, true, false. Methods borrowed by another object work on
  // that object's text: Number(15) becomes "15", where '5' is at 1. Member access binds before +,
  // so 'b'.length adds 1 to the text before it.
  const char* const cases[][2] = {
      {"new String('abc')[1]", "b"},
      {"var s = new String('abc'); s[1] + s[1] + s[3]", "bbundefined"},
      {"new String('abc')[-1]", "3"},
      {"var s = new String('abc'); s.length = 7; s.length", "3"},
      {"typeof new String('a') + typeof String('a') + String()", "objectstring"},
      {"String(undefined)", "undefined"},
      {"'abc'.charAt(-1) + '|' + 'abc'.charAt(5) + '|' + 'abc'.charAt(1)", "||b"},
      {"'abc'.charCodeAt(5)", "NaN"},
      {"'abc'.charCodeAt(1)", "98"},
      {"'\xE4\xB8\xAD'.charCodeAt(0)", "20013"},
      {"var t = 'a\xE4\xB8\xAD\x7f'; [t.charCodeAt(0), t.charCodeAt(1), t.charCodeAt(2)].join()",
       "97,20013,127"},
      // A wrapper's length stays fixed, hidden and undeletable; index names
      // and method names both still read.
      {"var w = new String('ab'); delete w.length; var k = ''; for (var n in w) k += n;"
       " w.length + k + w.hasOwnProperty('length') + w.propertyIsEnumerable('length')",
       "2truefalse"},
      {"var w = new String('xy'); w[1] + w['-1'] + w.charAt(0) + 'xy'.length", "y2x2"},
      {"'a\xE4\xB8\xAD' + 'b'.length",
       "a\xE4\xB8\xAD"
       "1"},
      {"'a\xE4\xB8\xAD' .length", "2"},
      {"String.fromCharCode(72, 105, 0x4e2d)", "Hi\xE4\xB8\xAD"},
      {"'ab'.concat('c', 1, null)", "abc1null"},
      {"String.prototype.toString.call(1)", "throws TypeError"},
      {"new String.prototype.charAt", "throws TypeError"},
      {"new String.fromCharCode(65)", "throws TypeError"},
      {"var n = new Number(5); n.indexOf = String.prototype.indexOf;"
       "n.indexOf({toString: function() { throw 'x'; }})",
       "x"},
      {"var n = new Number(15); n.indexOf = String.prototype.indexOf;"
       "n.indexOf({toString: function() { return '5'; }})",
       "1"},
      {"String.prototype.charAt.call({toString: function() { return 'xy'; }}, 1)", "y"},
      {"'abC'.toUpperCase() + 'ABc'.toLowerCase()", "ABCabc"},
      {"'a'.localeCompare('b') < 0", "true"},
  };
  Check(cases, std::size(cases));
}

// Letters of every script change case by the Unicode mappings, one letter
// becoming two where the mapping says so; the result's length counts them.
TEST_F(StringScriptTest, CaseOfLettersBeyondAscii) {
  const char* const cases[][2] = {
      {"'\u00e9t\u00e9 \u00c0'.toUpperCase() == '\u00c9T\u00c9 \u00c0'", "true"},
      {"'\u00c9T\u00c9'.toLowerCase() == '\u00e9t\u00e9'", "true"},
      {"'\u0101\u0100'.toUpperCase() == '\u0100\u0100'", "true"},
      {"'\u0416\u0436'.toLowerCase() == '\u0436\u0436'", "true"},
      {"'\uff41\uff3a'.toUpperCase() == '\uff21\uff3a'", "true"},
      {"var s = 'stra\u00dfe'.toUpperCase(); s + s.length", "STRASSE7"},
      {"'\u0130'.toLowerCase().length + ',' + '\u0131'.toUpperCase()", "2,I"},
      {"'\u0391\u03a3 \u03a3'.toLowerCase() == '\u03b1\u03c2 \u03c3'", "true"},
      {"'\u03a3\u0391'.toLocaleLowerCase() == '\u03c3\u03b1'", "true"},
      {"'\u00ff'.toLocaleUpperCase().charCodeAt(0)", "376"},
      {"'\u6f22\u5b57a'.toUpperCase() == '\u6f22\u5b57A'", "true"},
      {"'\u0390'.toUpperCase().length", "3"},
  };
  Check(cases, std::size(cases));
}

// String methods called again and again on primitives in a function's
// loop: a method replaced or deleted meanwhile is the one called (or
// missing); a String.prototype record named as a character never stands
// for the wrapper's character; arguments to convert, indexes out of range
// and characters beyond ASCII get the general answers.
TEST_F(StringScriptTest, MethodsOnPrimitivesInLoops) {
  const char* const cases[][2] = {
      {"var keep = String.prototype.charCodeAt;"
       " function f(s) { var r = ''; for (var i = 0; i < 4; i++) { if (i == 2)"
       " String.prototype.charCodeAt = function (k) { return 'u' + k; };"
       " r += s.charCodeAt(i) + ','; } return r; }"
       " var r = f('abcd'); String.prototype.charCodeAt = keep; r",
       "97,98,u2,u3,"},
      {"var keep = String.prototype.charCodeAt;"
       " function g(s) { var r = ''; for (var i = 0; i < 3; i++) {"
       " if (i == 1) delete String.prototype.charCodeAt;"
       " try { r += s.charCodeAt(i); } catch (e) { r += e.name; } } return r; }"
       " var r = g('abc'); String.prototype.charCodeAt = keep; r",
       "97TypeErrorTypeError"},
      {"String.prototype[0] = String.prototype.charAt; var seen = String.prototype[0];"
       " var r = (function () { var r = 'abc'.charAt(0);"
       " try { r += 'abc'[0](); } catch (e) { r += e.name; } return r; })();"
       " delete String.prototype[0]; r",
       "aTypeError"},
      {"(function (s) { var t = 0; for (var i = 0; i < 3; i++)"
       " t += s.charCodeAt('1') + s.charCodeAt(1.5) + s.charCodeAt();"
       " return [t, s.charCodeAt(9), s.charAt(-1), s.toUpperCase(), s.substring(1),"
       " s.indexOf('c')].join(); })('abc')",
       "879,NaN,,ABC,bc,2"},
      {"(function (s) { var t = ''; for (var i = 0; i < 3; i++) t += s.charAt(i).length + ':' +"
       " s.charCodeAt(i) + ':' + s[i].charCodeAt(0) + ' '; return t; })('\\u00e9\\u6f22z')",
       "1:233:233 1:28450:28450 1:122:122 "},
      // Backwards over characters of one to four bytes, the last one's code
      // its high surrogate; the same codes through characters made anew.
      {"(function (s) { var t = []; for (var i = s.length - 1; i >= 0; i--)"
       " t.push(s.charCodeAt(i) + '/' + s.charAt(i).charCodeAt(0)); return s.length + ':' +"
       " t.join() + ':' + s.charCodeAt(5) + s.charCodeAt(-1); })"
       "('a\\u00e9\\u6f22\\ud83d\\ude00b')",
       "5:98/98,55357/55357,28450/28450,233/233,97/97:NaNNaN"},
  };
  Check(cases, std::size(cases));
}

// A String method called on a string primitive takes the string itself as
// `this`; every other use of the primitive's member gets the wrapper object,
// user functions on String.prototype and Object methods included.
TEST_F(StringScriptTest, MethodsOnPrimitives) {
  // A property set on a primitive lands on a temporary wrapper and is lost, so s.x and s.y both
  // read undefined afterwards. Only exact index names reach characters: '-1' gives the length 3,
  // while 3 is past the end and '01' is no index, so both are undefined. The sort goes by
  // character code, not by alphabet: the empty string, then B (66) before a (97), and a~ before
  // the a followed by a character beyond ASCII.
  const char* const cases[][2] = {
      {"String.prototype.kind = function() { return typeof this; }; 'a'.kind()", "object"},
      {"String.prototype.self = function() { return this; }; var w = 'ab'.self();"
       "typeof w + w.length + (w instanceof String) + w",
       "object2trueab"},
      {"'ab'.hasOwnProperty('length') + ',' + 'ab'.hasOwnProperty('charAt')", "true,false"},
      {"var keep = String.prototype.charAt;"
       "String.prototype.charAt = function(i) { return typeof this + i; };"
       "var r = 'ab'.charAt(1); String.prototype.charAt = keep; r",
       "object1"},
      {"String.prototype.at = String.prototype.charAt; 'xyz'.at(2)", "z"},
      {"'abc'.toString() + typeof 'abc'.valueOf() + 'ab'.concat() + 'ab'.toUpperCase()",
       "abcstringabAB"},
      {"'abc'['char' + 'At'](1) + 'a-b'.split('-').join('+') + 'abc'.concat('d', 'e')",
       "ba+babcde"},
      {"'abc'.indexOf({toString: function() { return 'c'; }})", "2"},
      {"'abc'.replace('b', function() { return 'xyz'.charAt(2); }) + 'x'.length", "azc1"},
      {"var s = 'abc'; s.x = 1; s.y += 1; typeof s.x + typeof s.y", "undefinedundefined"},
      {"delete 'abc'.length", "false"},
      {"delete 'abc'.other", "true"},
      {"typeof 'abc'.charAt", "function"},
      {"'abc'.missing()", "throws TypeError"},
      {"new 'abc'.charAt(0)", "throws TypeError"},
      {"'abc'[1] + 'abc'['-1'] + 'abc'.length + 'abc'[3] + 'abc'['01'] + 'abc'[0]", "b33undefinedundefineda"},
      {"var t = 'a\xE4\xB8\xAD' + 'b'; t[1] + t[2] + t.charAt(1) + t[3]",
       "\xE4\xB8\xAD" "b\xE4\xB8\xAD" "undefined"},
      {"['b', 'a', 'ab', '', 'B', 'a\xE4\xB8\xAD', 'a~'].sort().join() + ('a' < 'ab') +"
       "('ab' < 'a') + ('Z' < 'a') + 'ab'.localeCompare('ab') + ('ab' > 'aa')",
       ",B,a,ab,a~,a\xE4\xB8\xAD" ",btruefalsetrue0true"},
      // Shared one-character strings stay as they are when a holder's text
      // grows.
      {"var a = 'xa'.charAt(1); a += 'b'; var c = 'za'.charAt(1);"
       "c + a + String.fromCharCode(97) + 'qa'.slice(1) + (c === 'a')",
       "aabaatrue"},
      // The answers of typeof are shared the same way.
      {"var t = typeof 1; t += 'x'; var u = typeof 2; u += 'y';"
       "t + u + typeof 3 + (typeof 4 === 'number')",
       "numberxnumberynumbertrue"},
  };
  Check(cases, std::size(cases));
}

// Positions out of range are brought into range rather than refused: indexOf('', 10) on three
// characters answers 3. The range methods differ in how they read their arguments. For slice, -2
// and -1 count from the end, giving 1 to 2 and so "b"; substring(2, 0) swaps its ends to give
// "ab"; the second argument of substr is a length, so substr(1, 2) is "bc". In lastIndexOf('c', 4)
// the match at 5 starts too late, which leaves the one at 2.
TEST_F(StringScriptTest, SearchesAndRanges) {
  const char* const cases[][2] = {
      {"'abcabc'.lastIndexOf('c')", "5"},
      {"'abcabc'.lastIndexOf('c', 4)", "2"},
      {"'abc'.lastIndexOf('', 1)", "1"},
      {"'abc'.indexOf('', 10)", "3"},
      {"'abcabc'.indexOf('c', 3)", "5"},
      {"'\xE4\xB8\xAD\xE6\x96\x87x'.indexOf('x')", "2"},
      {"'abc'.slice(0, Infinity)", "abc"},
      {"'abc'.slice(-2, -1)", "b"},
      {"'abc'.substring(2, 0)", "ab"},
      {"'abc'.substr(-2)", "bc"},
      {"'abcdef'.substr(1, 2)", "bc"},
      {"'\xE4\xB8\xAD\xE6\x96\x87x'.slice(1)", "\xE6\x96\x87x"},
  };
  Check(cases, std::size(cases));
}

// charAt, charCodeAt, indexOf and the three range methods answer a call on
// a string primitive without a call frame where the arguments need no
// conversion: each answer is the one the method gives when called on the
// wrapper, conversions, missing arguments and characters of several bytes
// (one of four bytes, a single character) included.
TEST_F(StringScriptTest, QuickCallsAnswerAsTheMethods) {
  // The script does the comparing itself. same() counts every comparison and adds a label to bad
  // on a difference; its x !== x test lets two NaN answers count as equal, which charCodeAt out of
  // range needs.
  std::string source =
      "var texts = ['', 'abc', 'a\xE4\xB8\xAD" "b\xF0\x9F\x98\x80" "cab'];"
      "var args = [[], [0], [1], [2], [3], [-1], [7], [undefined], [1.5], ['1'], [null], [true],"
      " [1, 2], [2, 0], [-2, -1], [0, 99], [1, undefined], [undefined, 2], [4, 1], ['b'], ['b', 2],"
      " ['ab', -5], ['', 9], ['c', 1.5], [{}], ['\xF0\x9F\x98\x80'"
      "], ['a', 10]];"
      "var bad = '', n = 0;"
      "function same(x, y, what) { n++; if (x !== y && !(x !== x && y !== y)) bad += what + ';'; }";
  // The method name is pasted into the source so that the call on the primitive is written as a
  // plain member call, t.charAt(...), while the other side goes through call() on a wrapper.
  for (const char* method : {"charAt", "charCodeAt", "indexOf", "slice", "substring", "substr"}) {
    const std::string m = method;
    // The number of arguments is kept exact, because a missing argument and an undefined one are
    // separate cases: [1] must not be passed as (1, undefined), which has its own entry. An entry
    // in args with more than two values would lose the rest here.
    source += "for (var i = 0; i < texts.length; i++) for (var j = 0; j < args.length; j++) {"
              " var t = texts[i], a = args[j], w = new String(t), p = String.prototype." + m + ";"
              " if (a.length == 0) same(t." + m + "(), p.call(w), '" + m + "' + i + '/' + j);"
              " else if (a.length == 1) same(t." + m + "(a[0]), p.call(w, a[0]), '" + m +
              "' + i + '/' + j);"
              " else same(t." + m + "(a[0], a[1]), p.call(w, a[0], a[1]), '" + m + "' + i + '/' + j); }";
  }
  // With no differences bad is empty and only the count is left; a difference would put a label
  // such as charAt1/4; before it, naming the method, text and argument list.
  source += "bad + n";
  // 6 methods times 3 texts times 27 argument lists make 486, so a change to any of these lists
  // changes this number. The pointer is taken after the last append, since growing source could
  // move its text.
  const char* const cases[][2] = {{source.c_str(), "486"}};
  Check(cases, std::size(cases));
}

// The separator is converted before the limit, shown by "sl", and a limit that converts to NaN
// counts as 0 and gives an empty array. Captured groups are put between the pieces of a split, an
// unmatched one as undefined: 'ab' split by /(x)?b/ gives 'a', undefined and ''. An empty string
// gives one piece, or none when the separator can match nothing at all.
TEST_F(StringScriptTest, SplitMatchSearchAndReplace) {
  // In the row with '$5|$2$1|$`|$\'|$&' the match is "ab": group 5 does not exist and writes
  // nothing, then come "ba", the empty text before, "c" after and "ab", and the unmatched "c"
  // follows, making "|ba||c|abc". A replacing function gets the match, its groups, the index and
  // the whole text, and during a global replace it sees lastIndex at the end of the current match,
  // 1 and then 3 in 'aXa'.
  const char* const cases[][2] = {
      {"'a,b,,c'.split(',').length", "4"},
      {"'abc'.split('').length", "3"},
      {"'abc'.split().length", "1"},
      {"'abc'.split('', 0).length + ',' + 'abc'.split(undefined, 0).length", "0,0"},
      // Both arguments objects: each converted, the separator first.
      {"'ab'.split(['10', 1], {}).length + ',' + 'ab'.split({}, {}).length", "0,0"},
      {"var order = ''; 'xaxax'.split({toString: function () { order += 's'; return 'a'; }},"
       " {valueOf: function () { order += 'l'; return 2; }}).join() + ',' + order",
       "x,x,sl"},
      {"'a,b'.split(/,/, {valueOf: function () { return 1; }}).join()", "a"},
      {"'a1b22c'.split(/\\d+/).join('|')", "a|b|c"},
      {"'a1b2c'.split(/(\\d)/).join('|')", "a|1|b|2|c"},
      {"''.split(/x/).length + ',' + ''.split(/x*/).length", "1,0"},
      {"'aXbXc'.replace('X', '-')", "a-bXc"},
      {"'abc'.replace('b', '$$')", "a$c"},
      {"'abc'.replace('b', '$0')", "a$0c"},
      {"'abc'.replace(/(a)(b)/, '$5|$2$1|$`|$\\'|$&')", "|ba||c|abc"},
      {"'aaa'.replace(/a/g, 'b')", "bbb"},
      {"'abc'.replace(/x*/g, '-')", "-a-b-c-"},
      {"'aaa'.match(/a/g).length", "3"},
      {"'abc'.match(/x/g)", "null"},
      {"'ab'.match('B', 'i')[0]", "b"},
      {"'abc'.match(/(b)/)[1]", "b"},
      {"'abcb'.search(/b/g) + ',' + 'abc'.search('x')", "1,-1"},
      {"'xyz'.search(/(y)/); RegExp.$1", "y"},
      {"'abc'.replace('b', function(m, i, s) { return '[' + m + i + s + ']'; })", "a[b1abc]c"},
      {"'a1b22'.replace(/\\d+/g, function(m) { return '<' + m.length + '>'; })", "a<1>b<2>"},
      {"'abc'.replace(/(b)(x)?/, function(m, p1, p2, i) { return p1 + p2 + i; })", "abundefined1c"},
      {"'ab'.split(/(x)?b/).length + ',' + typeof 'ab'.split(/(x)?b/)[1]", "3,undefined"},
      {"'aaa'.replace(/x*/g, function() { return '-'; })", "-a-a-a-"},
      {"'a'.replace('a', function() { return typeof this; })", "object"},
      {"'a'.replace('a', function() { return {toString: function() { return 'z'; }}; })", "z"},
      {"'aa'.replace(/a/g, function() { return {toString: function() { return 'z'; }}; })", "zz"},
      {"'abc'.replace('x', function() { return 'y'; })", "abc"},
      {"'a'.replace('a', function() { throw 1; })", "1"},
      {"var re = /a/g; 'aXa'.replace(re, function() { return re.lastIndex; })", "1X3"},
      {"'A'.bold()", "<b>A</b>"},
      {"'A'.link('\"$&')", "<a href=\"\"$&\">A</a>"},
  };
  Check(cases, std::size(cases));
}

TEST(ExpandReplacement, WritesEachDollarForm) {
  const char* text = "xaby";
  // Spans are a start and a length. The first is the whole match, "ab" at 1, which leaves "x"
  // before and "y" after; the second is group 1, "a"; a start of -1 marks a group that took no
  // part. So $2 is empty for being unmatched and $3 for being past the count, while $10 is read as
  // group ten and not as $1 followed by 0.
  const RegexSpan captures[] = {{1, 2}, {1, 1}, {-1, 0}};
  struct Case {
    const char* tmpl;
    const char* expected;
  } cases[] = {
      {"[$&]", "[ab]"}, {"$`|$'", "x|y"}, {"$1$2$3", "a"}, {"$01", "a"}, {"$0", "$0"},
      {"$$", "$"},      {"$", "$"},       {"$x", "$x"},    {"$10", ""},
  };
  for (const Case& c : cases) {
    int32_t n = int32_t(std::strlen(c.tmpl));
    // A null output only measures, so the buffer can be made to the exact size before the same
    // call writes into it.
    int32_t size = Js_ExpandReplacement(c.tmpl, n, text, 4, captures, 3, nullptr);
    std::string out(size_t(size), '\0');
    // Both passes must agree on the size, or the write would not fit the buffer. For "$10" the
    // size is 0, yet data() of an empty string is not null, so this is still a writing call.
    EXPECT_EQ(Js_ExpandReplacement(c.tmpl, n, text, 4, captures, 3, out.data()), size);
    EXPECT_EQ(out, c.expected) << c.tmpl;
  }
}

}  // namespace
