/*
 * Runs one-line scripts against the installed RegExp and Array objects and compares the text of
 * each result, with a thrown error shown as "throws" and its name. The cases cover construction,
 * flags, exec results, the RegExp.$1 family and lastIndex as a script sees them.
 */
#include "script/regexp_builtins.h"

#include <string>

#include "script/array.h"
#include "script/tests/script_runner.h"
#include "script/tests/script_test.h"

namespace {

// Scripts with RegExp and Array installed.
class RegExpScriptTest : public HeapCheckedTest {
 protected:
  // The order matters: Start supplies the context and the global object that both installers write
  // to.
  void SetUp() override {
    HeapCheckedTest::SetUp();
    ASSERT_TRUE(scripts_.Start());
    ASSERT_EQ(Js_RegExpInstall(scripts_.ctx, scripts_.env->global), 1);
    ASSERT_EQ(Js_ArrayInstall(scripts_.ctx, scripts_.env->global), 1);
  }
  // The engine has to be stopped before the heap check, or its live blocks would count as leaks.
  void TearDown() override {
    scripts_.Stop();
    CheckHeap();
  }

  ScriptRunner scripts_;
};

TEST_F(RegExpScriptTest, ObjectsLiteralsAndMethods) {
  // Indexes seen by scripts count characters, not UTF-8 bytes: in "éaéba" the two matches of /a/g
  // lie at 1-2 and 4-5, though their bytes start at 2 and 6. A failed exec leaves RegExp.$1 as it
  // was, and sets lastIndex to 0 on a global expression. Without the g flag lastIndex is neither
  // used nor changed. The last case would backtrack exponentially and has to end with false.
  const char* cases[][2] = {
      {"new RegExp('a', 'gim').toString()", "/a/gim"},
      {"new RegExp('a', 'x')", "throws SyntaxError"},
      {"new RegExp('a', 'gg')", "throws SyntaxError"},
      {"new RegExp('(')", "throws SyntaxError"},
      {"new RegExp().test('')", "true"},
      {"var re = /a/g; RegExp(re) === re", "true"},
      {"var re = /a+/gi; var c = new RegExp(re); c !== re && c.source + c.global + c.ignoreCase",
       "a+truetrue"},
      {"new RegExp(/a/, 'g')", "throws TypeError"},
      {"/b(c)?/.test('abc')", "true"},
      {"/x/.test('abc')", "false"},
      {"var m = /(a)|(b)/.exec('b'); m.length + ':' + m[0] + ':' + m[1] + ':' + m[2] + ':' + "
       "m.index + ':' + m.input",
       "3:b:undefined:b:0:b"},
      {"/(a)|(b)/.exec('b'); RegExp.$1 + ',' + RegExp.$2 + ',' + RegExp.$3", ",b,"},
      {"/(q)/.exec('q'); /(z)/.exec('a'); RegExp.$1", "q"},
      {"/x/.exec('abc')", "null"},
      {"var re = /a/g; var s = 'aXa'; re.exec(s); var i = re.lastIndex; re.exec(s); "
       "i + ',' + re.lastIndex + ',' + re.exec(s) + ',' + re.lastIndex",
       "1,3,null,0"},
      {"var re = /a/g; re.lastIndex = 1.5; re.exec('ab').index", "0"},
      {"var re = /a/g; re.lastIndex = '3'; re.exec('ab').index", "0"},
      {"var re = /a/; re.lastIndex = 5; re.exec('ba').index + ',' + re.lastIndex", "1,5"},
      {"/\\u4e2d(.)/.exec('x\xE4\xB8\xAD\xE6\x96\x87').index", "1"},
      {"var re = /./g; re.exec('\xE4\xB8\xAD\xE6\x96\x87'); re.lastIndex", "1"},
      {"var s = '\xC3\xA9" "a\xC3\xA9" "ba', re = /a/g, m, r = ''; "
       "while ((m = re.exec(s)) !== null) r += m.index + '-' + re.lastIndex + ';'; r",
       "1-2;4-5;"},
      {"var re = /\xC3\xA9/g; re.lastIndex = 2; re.exec('\xC3\xA9x\xC3\xA9').index", "2"},
      {"var s = 'ab'; var m = /b/.exec(s); s += 'c'; m.input + ',' + s", "ab,abc"},
      {"RegExp.prototype.exec.call({}, 'a')", "throws TypeError"},
      {"/a/.toString.call(1)", "throws TypeError"},
      {"/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-b')", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(scripts_.Run(c[0]), c[1]) << c[0];
}

}  // namespace
