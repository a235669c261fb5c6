/*
 * Compiles small scripts, turns each compiled unit into a byte image, loads it back and checks
 * that it runs to the same text as the source. Other tests feed in bad input: cut images,
 * hand-built images with wrong indexes or counts, and a unit holding a constant that an image
 * cannot carry. Units are reference counted, so whoever receives one has to hand it on or drop its
 * reference. The context is prepared before a compile or a load. The last tests create running
 * contexts and functions directly from text.
 */
#include "script/precompiled.h"

#include <cstring>
#include <string>
#include <vector>

#include "script/codegen.h"
#include "script/interp.h"
#include "script/object.h"
#include "script/tests/script_runner.h"
#include "script/tests/script_test.h"

namespace {

class ImageTest : public ScriptSourceTest {
 protected:
  // The caller owes the returned unit one reference. Passing the unit straight to Write settles
  // that, as Write drops it.
  MemHandle Compile(const std::string& source) {
    ScriptContext* ctx = scripts_.ctx;
    EXPECT_EQ(Js_PrepareContext(ctx), 1);
    return Js_CompileSource(ctx, source.data(), int32_t(source.size()), 1, JS_CODE_EVAL);
  }
  // The image of a unit (taking its reference); empty when refused.
  std::vector<uint8_t> Write(MemHandle code, int32_t* result = nullptr) {
    int32_t size = 0;
    // Measuring pass: with no output pointer the call just reports the size. A unit that cannot be
    // written is refused here, before a buffer exists, and the result stays empty.
    int32_t r = Js_WriteImage(code, nullptr, &size);
    std::vector<uint8_t> image;
    if (r == JS_IMAGE_OK) {
      image.resize(size_t(size));
      uint8_t* at = image.data();
      int32_t room = size;
      r = Js_WriteImage(code, &at, &room);
      // The writer advances the pointer and lowers the room as it goes. Ending exactly at the end
      // with no room left proves that the measuring pass and the writing pass agree on the size.
      EXPECT_EQ(at, image.data() + size);
      EXPECT_EQ(room, 0);
    }
    if (result) *result = r;
    // Dropped on refusal too, so Write(Compile(...)) leaks nothing. The handle must not be used
    // after this.
    Js_AdjustCodeRef(code, -1);
    return image;
  }
  // Loads an image: the unit, or null with the thrown error's line in *line.
  MemHandle Load(const std::vector<uint8_t>& image, int32_t* result, int32_t* line = nullptr) {
    ScriptContext* ctx = scripts_.ctx;
    EXPECT_EQ(Js_PrepareContext(ctx), 1);
    // A state left behind by an earlier run must not bear on this load.
    ctx->state = JS_STATE_NORMAL;
    MemHandle code = nullptr;
    *result = Js_LoadImage(ctx, image.data(), int32_t(image.size()), &code);
    if (*result != JS_IMAGE_OK) {
      EXPECT_EQ(code, nullptr);
      JsValue v;
      Js_GetCompletionValue(ctx, &v);
      // The error is examined just for callers that ask for its line. If no error object was
      // thrown, *line keeps the caller's value, and a lineNumber that is not an integer becomes
      // -1, so a caller can tell both from a real position.
      if (line && v.tag == JS_TAG_OBJECT) {
        JsValue message, number;
        Js_GetPropertyByName(ctx, v.word, "message", 7, &message);
        Js_GetPropertyByName(ctx, v.word, "lineNumber", 10, &number);
        EXPECT_EQ(scripts_.TextOf(message), "bad binary");
        *line = number.tag == JS_TAG_INT ? number.word : -1;
      }
      // The thrown error is let go and the context reset, so that the next load in the same test
      // starts afresh.
      Js_ClearCompletionValue(ctx);
      Js_ResetContext(ctx);
    }
    return code;
  }
};

// Pairs of source and expected text. In the first, the loop makes x012, the caught error adds !
// and the finally block adds a dot, and the switch adds one. Then follow fib(10) = 55, f(1) = 2,
// two, true (i is 3, so the && yields !0), object and true. In the second, x += g() is 1 + 6 = 7
// although g sets x to 660 meanwhile.
const char* const kPrograms[][2] = {
    {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
     "var s = 'x'; var o = {a: 1, b: 'two'};\n"
     "var f = function (k) { return k + 1; };\n"
     "for (var i = 0; i < 3; i++) { s += i; }\n"
     "try { null.x; } catch (e) { s += '!'; } finally { s += '.'; }\n"
     "switch (o.a) { case 1: s += 'one'; break; default: s += 'other'; }\n"
     "s + fib(10) + f(1) + o.b + (i && !0) + typeof o + (delete o.a)",
     "x012!.one552twotrueobjecttrue"},
    // Compound assignments read their left side before the right side runs,
    // loaded as compiled.
    {"var x = 1; function g() { x = 660; return 6; } x += g();"
     "var o = {p: 1}; o.p += (o.p = 100, 1); var s = 'a'; s; s += (s = 'z', 'b');"
     "x + ' ' + o.p + ' ' + s",
     "7 2 ab"},
};

TEST_F(ImageTest, RoundTripRunsLikeTheSource) {
  for (const auto& [program, expected] : kPrograms) {
    // Running the source first pins the expected text, so a later mismatch points at the image and
    // not at the program.
    EXPECT_EQ(scripts_.Run(program), expected);
    std::vector<uint8_t> image = Write(Compile(program));
    ASSERT_FALSE(image.empty()) << program;
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "0000");
    int32_t result;
    MemHandle code = Load(image, &result);
    ASSERT_EQ(result, JS_IMAGE_OK) << program;
    EXPECT_EQ(scripts_.RunCode(code), expected) << program;
  }
}

TEST_F(ImageTest, EmptyUnitAndRefusedForms) {
  // Forty bytes in the layout that the image lambda in BadIndexesAndTargetsAreMalformed uses, with
  // an empty name table and an instruction count of zero. A unit without instructions is valid.
  const std::vector<uint8_t> empty = {
      '0',  '0',  '0',  '0',  0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, '0', '0', 0, 1,
      0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0,   0,   0, 0};
  int32_t result;
  MemHandle code = Load(empty, &result);
  ASSERT_EQ(result, JS_IMAGE_OK);
  EXPECT_EQ(Js_CodeInstructionCount(code), 0);
  EXPECT_EQ(Js_CodeKind(code), JS_CODE_EVAL);
  Js_AdjustCodeRef(code, -1);

  int32_t written;
  // The refusal comes back through the result code as well as the empty vector.
  EXPECT_TRUE(Write(Compile("var x = 1.5; x"), &written).empty());  // a double constant
  EXPECT_EQ(written, JS_IMAGE_MALFORMED);

  std::vector<uint8_t> image = Write(Compile("var a = 1; a"));
  ASSERT_FALSE(image.empty());
  int32_t room = int32_t(image.size()) - 1;  // one byte short
  // The buffer is really one byte shorter, so a writer that ignored the room would run past the
  // allocation.
  std::vector<uint8_t> small(image.size() - 1);
  uint8_t* at = small.data();
  // Write has already dropped the first unit, so the same source is compiled again to get one of
  // the same size.
  code = Compile("var a = 1; a");
  EXPECT_EQ(Js_WriteImage(code, &at, &room), JS_IMAGE_MALFORMED);
  Js_AdjustCodeRef(code, -1);
}

TEST_F(ImageTest, EveryCutIsMalformedAtItsEnd) {
  std::vector<uint8_t> image = Write(Compile(kPrograms[0][0]));
  // Tries each proper prefix, from no bytes up to all but the last one.
  for (size_t cut = 0; cut < image.size(); cut++) {
    std::vector<uint8_t> part(image.begin(), image.begin() + long(cut));
    // Starting at -2 makes a missing error object fail the lower bound below. For an image, the
    // error's lineNumber is a position in the bytes, so it must lie between 0 and the cut.
    int32_t result, line = -2;
    EXPECT_EQ(Load(part, &result, &line), nullptr);
    EXPECT_EQ(result, JS_IMAGE_MALFORMED) << cut;
    EXPECT_LE(line, int32_t(cut)) << cut;
    EXPECT_GE(line, 0) << cut;
  }
}

TEST_F(ImageTest, BadIndexesAndTargetsAreMalformed) {
  // Names "a"; record: kind 1, no name, no lists, instructions as given.
  auto image = [](std::vector<uint8_t> instructions, uint32_t count) {
    std::vector<uint8_t> b = {'0',  '0',  '0',  '0', 0,    0,    0,    0,    1,   0,   0, 0, 1,
                              0,    0,    0,    'a', 0xFF, 0xFF, 0xFF, 0xFF, '0', '0', 0, 1, 0xFF,
                              0xFF, 0xFF, 0xFF, 0,   0,    0,    0,    0,    0,   0,   0};
    // The count is stored low byte first and apart from the instructions, so a case can claim more
    // than it supplies: 0x7FFFFFFF becomes FF FF FF 7F.
    for (int k = 0; k < 4; k++) b.push_back(uint8_t(count >> (8 * k)));
    b.insert(b.end(), instructions.begin(), instructions.end());
    for (int k = 0; k < 4; k++) b.push_back(0);
    return b;
  };
  // Operands are four bytes, low byte first. With one instruction, jump target 1 is just past the
  // end and allowed, while 2 is not. JSOP_TRY accepts -1 as its first target, but JSOP_JT does
  // not. The string case claims 9 bytes where 'x' and the four closing zeros leave 5.
  struct Case {
    std::vector<uint8_t> instructions;
    uint32_t count;
    int32_t expected;
  } cases[] = {
      {{JSOP_ID, 0, 0, 0, 0}, 1, JS_IMAGE_OK},
      {{JSOP_ID, 1, 0, 0, 0}, 1, JS_IMAGE_MALFORMED},              // name beyond the table
      {{JSOP_ID, 0xFF, 0xFF, 0xFF, 0xFF}, 1, JS_IMAGE_MALFORMED},  // -1 as an operand
      {{JSOP_JMP, 1, 0, 0, 0, 0, 0, 0, 0}, 1, JS_IMAGE_OK},        // to the end
      {{JSOP_JMP, 2, 0, 0, 0, 0, 0, 0, 0}, 1, JS_IMAGE_MALFORMED},
      {{JSOP_JT, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 1, JS_IMAGE_MALFORMED},
      {{JSOP_TRY, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, 1, JS_IMAGE_OK},
      {{JSOP_DOUBLE}, 1, JS_IMAGE_MALFORMED},
      {{JSOP_OBJECT}, 1, JS_IMAGE_MALFORMED},
      {{200}, 1, JS_IMAGE_MALFORMED},
      {{JSOP_STRING, 9, 0, 0, 0, 'x'}, 1, JS_IMAGE_MALFORMED},
      {{JSOP_ID, 0, 0, 0, 0}, 0x7FFFFFFF, JS_IMAGE_MALFORMED},
  };
  for (const Case& c : cases) {
    int32_t result;
    MemHandle code = Load(image(c.instructions, c.count), &result);
    EXPECT_EQ(result, c.expected) << int(c.instructions[0]);
    if (code) Js_AdjustCodeRef(code, -1);
  }
}

}  // namespace

// The runtime's compile entry takes source text or an image alike (eval
// code here, as its completion value is the script's last value).
TEST_F(ImageTest, TheCompileEntryRunsSourceAndImages) {
  const std::string source = kPrograms[0][0];
  const std::vector<uint8_t> image = Write(Compile(source));
  ASSERT_FALSE(image.empty());
  // Built from iterators and passed on with its size, because an image contains zero bytes that
  // would end a C string.
  const std::string image_text(image.begin(), image.end());
  const std::string cut = image_text.substr(0, image_text.size() / 2);
  const struct {
    const std::string* text;
    int precompiled;
    bool starts;
  } cases[] = {
      {&source, 0, true},      {&image_text, 1, true}, {&cut, 1, false},  // a truncated image
      {&source, 1, false},                                                // source text is no image
      {&image_text, 0, false},
  };
  for (const auto& c : cases) {
    ScriptContext* context =
        Js_CompileInContext(scripts_.ctx->environment, c.text->data(), int32_t(c.text->size()),
                            c.precompiled, 1, JS_CODE_EVAL, nullptr, 0);
    ASSERT_EQ(context != nullptr, c.starts) << c.precompiled << " " << c.text->size();
    if (context == nullptr) continue;
    int run = JS_RUN_AGAIN;
    // Runs in slices, with a bound on their number so that a script that fails to finish breaks
    // the test and does not hang it.
    for (int i = 0; i < 1000 && run == JS_RUN_AGAIN; ++i) run = Js_Interpret(context, 100);
    EXPECT_EQ(run, JS_RUN_DONE);
    JsValue v;
    Js_GetCompletionValue(context, &v);
    EXPECT_EQ(scripts_.TextOf(v), kPrograms[0][1]) << c.precompiled;
    Js_DestroyContext(context);
  }
}

TEST_F(ImageTest, TheCompileEntrysThisComesFromTheScopeWhenAsked) {
  ScriptContext* ctx = scripts_.ctx;
  ASSERT_EQ(Js_PrepareContext(ctx), 1);
  JsObject object = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  ASSERT_NE(object, 0u);
  Js_AdjustLock(ctx->runtime, object, 1);
  const JsValue one = Js_Int(1);
  ASSERT_NE(Js_DefineProperty(ctx, object, "mark", 4, &one, 0), 0);
  // The first half looks mark up through this, the second through the scope chain. typeof gives
  // "undefined" for a missing name where a plain read would throw, so both outcomes show up as
  // text.
  const std::string source = "typeof this.mark + ',' + typeof mark";
  for (int use_this : {0, 1}) {
    MemHandle scope = Js_NewScopeNode(object, nullptr);
    ASSERT_NE(scope, nullptr);
    ScriptContext* context =
        Js_CompileInContext(ctx->environment, source.data(), int32_t(source.size()), 0, 1,
                            JS_CODE_EVAL, scope, use_this);
    // The test's own reference goes before the script runs. The run still finds mark, so the
    // context has to keep the scope alive by itself.
    Js_ReleaseScope(scope, -1);
    ASSERT_NE(context, nullptr);
    int run = JS_RUN_AGAIN;
    for (int i = 0; i < 100 && run == JS_RUN_AGAIN; ++i) run = Js_Interpret(context, 100);
    JsValue v;
    Js_GetCompletionValue(context, &v);
    EXPECT_EQ(scripts_.TextOf(v), use_this ? "number,number" : "undefined,number") << use_this;
    Js_DestroyContext(context);
  }
  Js_AdjustLock(ctx->runtime, object, -1);
}

// A function made from source with its parameters set afterwards, as the
// Function constructor and event handlers make theirs.
TEST_F(ImageTest, FunctionsFromSourceTakeTheirParameters) {
  ScriptContext* ctx = scripts_.ctx;
  // An empty list is valid and gives length 0. A trailing comma and a number in place of a name
  // are refused.
  const struct {
    const char* params;
    bool set;
    const char* length;  // the function's length once set
  } cases[] = {{"a, b", true, "2"}, {"", true, "0"}, {"a,", false, ""}, {"1", false, ""}};
  for (const auto& c : cases) {
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
    ctx->state = JS_STATE_NORMAL;
    const std::string body = "return a + b";
    JsObject f = Js_CompileFunction(ctx, JS_GEN_YOUNG, nullptr, body.data(), int32_t(body.size()),
                                    1, JS_CODE_FUNCTION);
    ASSERT_NE(f, 0u);
    // A result other than 1 counts as a refusal.
    EXPECT_EQ(Js_SetFunctionParams(ctx, f, c.params, int32_t(std::strlen(c.params))) == 1, c.set)
        << c.params;
    JsValue length = Js_Undefined();
    Js_GetPropertyByName(ctx, f, "length", 6, &length);
    if (c.set) {
      EXPECT_EQ(scripts_.TextOf(length), c.length) << c.params;
    }
    Js_AdjustLock(ctx->runtime, f, -1);
    Js_ClearCompletionValue(ctx);
    Js_ResetContext(ctx);
  }
  // With no function object the call answers 0.
  EXPECT_EQ(Js_SetFunctionParams(ctx, 0, "a", 1), 0);
}
