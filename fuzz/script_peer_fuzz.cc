// Differential run against duktape: the input's bytes choose a small program
// (literals, operators, commas and conditionals, array and object literals,
// members and elements, closures, bounded recursion and loops, string and
// array methods, caught exceptions), which runs in this engine and in
// duktape; every value the program records must read the same in both.
//
// Every program ends: loops have constant bounds on counters nothing else
// writes, only the generated functions recurse and only with a depth that
// falls, and closures call nothing but those functions. A function's
// text, which the two engines print differently, is one word in both;
// error objects are recorded by their names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <duktape.h>

#include "base/mem.h"
#include "script/code.h"
#include "script/heap.h"
#include "tools/script/shell.h"

namespace {

// Reads choices from the input; zeros once it is used up.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Pick(int n) { return at_ < size_ ? data_[at_++] % n : 0; }
  bool Left() const { return at_ < size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr int kFunctions = 3;    // f0..f2, each may call those before it and itself
constexpr int kMaxDepth = 3;     // the depth a call from outside the functions starts at
constexpr int kMaxLoop = 4;      // a loop's constant bound
constexpr int kStatements = 12;  // top-level statements at most

const char* const kNumbers[] = {"0",   "1",    "2",   "3",          "7",  "-1",  "255",
                                "0.5", "-2.5", "1e3", "4294967296", "-0", "NaN", "1/3"};
const char* const kStrings[] = {
    "''", "'a'", "'ab'", "'10'", "'x y'", "'\\u00e9t\\u00e9'", "'\\u6f22\\u5b57'", "'-3.5'",
    // Letters beyond ASCII that change case: Latin-1 and Latin Extended (one
    // to two letters too), Greek with a final sigma, Cyrillic, full-width.
    // Only letters older than Unicode 13: duktape's tables lack the later ones.
    "'Stra\\u00dfe \\u0130\\u0131\\u0149\\u01c5'", "'\\u0391\\u03a3 \\u03a3\\u03b1 \\u0390'",
    "'\\u0416\\u0436\\u0401 \\uff41\\uff3a \\u00ff\\u00b5'"};
const char* const kBinary[] = {
    "+",  "-", "*",  "/",  "%",  "<<",  ">>",  ">>>", "&",  "|",  "^",         "<",
    "<=", ">", ">=", "==", "!=", "===", "!==", "&&",  "||", "in", "instanceof"};
const char* const kUnary[] = {"- ", "+ ", "!", "~", "typeof ", "void "};
const char* const kCompound[] = {"=", "+=", "-=", "*=", "|=", "<<="};
const char* const kProps[] = {"p", "q", "length", "x"};
const char* const kWrittenProps[] = {"p", "q", "x"};
const char* const kStringMethods[] = {"charAt", "charCodeAt", "slice",       "substring",  "substr",
                                      "concat", "split",      "toUpperCase", "toLowerCase"};
const char* const kArrayMethods[] = {"push",   "pop",     "join",  "slice",
                                     "concat", "reverse", "shift", "unshift"};
const char* const kGlobals[] = {"v0", "v1", "v2", "v3", "o", "arr"};
const char* const kLocals[] = {"a", "b", "d", "k", "t"};
// The depth d is never written: the recursion must end.
const char* const kWritableLocals[] = {"a", "b", "k", "t"};

template <size_t n>
const char* Of(Choices* in, const char* const (&list)[n]) {
  return list[in->Pick(static_cast<int>(n))];
}

// What an expression may reach where it stands.
struct Scope {
  int function;    // the generated function it is in, or -1 at the top level
  bool guarded;    // inside that function's d > 0 branch: it may call
  bool closure_m;  // inside a closure: its parameter m is a name
};

class Generator {
 public:
  explicit Generator(Choices* in) : in_(in) {}

  std::string Program() {
    // A function's text differs between the engines: every function
    // reads as one word.
    std::string s =
        "Function.prototype.toString = function () { return 'fn'; };\n"
        "var r = [], v0 = 1, v1 = 'a', v2 = [1, 2, 3, 4], v3 = {p: 1, q: 'z'};\n"
        "var o = {p: 2, q: [0, 1]}, arr = [0, 1, 2, 3];\n"
        // A String object's "-1" is its length here, nothing in duktape:
        // keys pass through key(), which avoids it.
        "function key(x) { return x === -1 || x === '-1' ? 0 : x; }\n"
        "function out(x, n) {\n"
        "  if (typeof x == 'function') return 'function';\n"
        "  if (x instanceof Array && n < 2) {\n"
        "    var c = [];\n"
        "    for (var i = 0; i < x.length && i < 8; i++) c.push(out(x[i], n + 1));\n"
        "    return '[' + c.join(',') + ']';\n"
        "  }\n"
        "  if (x instanceof Error) return 'error ' + x.name;\n"
        "  if (typeof x == 'object' && x !== null) return 'object';\n"
        "  return typeof x + ' ' + String(x).slice(0, 60);\n"
        "}\n";
    // The statements take the first choices, the functions (hoisted) what
    // is left, so that a short input still records values.
    std::string statements;
    const int count = 1 + in_->Pick(kStatements);
    for (int i = 0; i < count && in_->Left(); ++i) statements += Statement({-1, false, false}, 0);
    for (int f = 0; f < kFunctions; ++f) s += Function(f);
    return s + statements + "r.join('|');\n";
  }

 private:
  std::string Function(int f) {
    const Scope body = {f, false, false};
    const Scope calls = {f, true, false};
    std::string s = "function f" + std::to_string(f) +
                    "(d, a, b) {\n  var k = " + Expression(body, 2) + ", t;\n";
    if (in_->Pick(2)) s += "  t = " + Expression(calls, 3) + ";\n";
    s += "  return d > 0 ? " + Expression(calls, 3) + " : " + Expression(body, 2) + ";\n}\n";
    // t's assignment above runs whatever d is: its calls need the guard too.
    const size_t at = s.find("  t = ");
    if (at != std::string::npos) s.insert(at + 6, "d <= 0 ? 0 : ");
    return s;
  }

  std::string Statement(const Scope& scope, int nesting) {
    std::string body;
    switch (in_->Pick(nesting < 2 ? 5 : 3)) {
      case 0:
      case 1:
        body = "r.push(out(" + Expression(scope, 4) + ", 0));";
        break;
      case 2:
        body = std::string("r.push(out(") + Of(in_, kGlobals) + " = " + Expression(scope, 4) +
               ", 0));";
        break;
      case 3: {
        const std::string i = "i" + std::to_string(nesting);
        body = "for (var " + i + " = 0; " + i + " < " + std::to_string(1 + in_->Pick(kMaxLoop)) +
               "; " + i + "++) { v0 = " + i + "; " + Statement(scope, nesting + 1) + " }";
        break;
      }
      default:
        body = "if (" + Expression(scope, 3) + ") { " + Statement(scope, nesting + 1) +
               " } else { " + Statement(scope, nesting + 1) + " }";
    }
    if (nesting > 0) return body;
    return "try { " + body + " } catch (e) { r.push('throws ' + e.name); }\n";
  }

  std::string Name(const Scope& scope, bool written = false) {
    if (scope.closure_m && in_->Pick(3) == 0) return "m";
    if (scope.function >= 0 && in_->Pick(2)) {
      return written ? Of(in_, kWritableLocals) : Of(in_, kLocals);
    }
    return Of(in_, kGlobals);
  }

  // A name, a member or an element: what an assignment may write. The loop
  // counters are never written (the loops must end).
  std::string Target(const Scope& scope, int depth) {
    switch (in_->Pick(3)) {
      case 0:
        return Name(scope, true);
      case 1:
        // Not "length": an array's trailing holes count in slice's and
        // concat's length in the third edition, not in the fifth.
        return Name(scope) + "." + Of(in_, kWrittenProps);
      default:
        return Name(scope) + "[key(" + Expression(scope, depth - 1) + ")]";
    }
  }

  std::string Call(const Scope& scope, int depth) {
    // f<g>(depth, ...) with g no later than the caller: the depth falls.
    const int last = scope.function >= 0 ? scope.function : kFunctions - 1;
    const int g = in_->Pick(last + 1);
    const std::string first =
        scope.function >= 0 ? "d - 1" : std::to_string(in_->Pick(kMaxDepth + 1));
    return "f" + std::to_string(g) + "(" + first + ", " + Expression(scope, depth - 1) + ", " +
           Expression(scope, depth - 1) + ")";
  }

  std::string Expression(const Scope& scope, int depth) {
    if (depth <= 0 || in_->Pick(4) == 0) return Atom(scope);
    const int d = depth - 1;
    switch (in_->Pick(16)) {
      case 0:
        return std::string("(") + Of(in_, kUnary) + Expression(scope, d) + ")";
      case 1:
      case 2:
        return "(" + Copied(scope, d) + " " + Of(in_, kBinary) + " " + Copied(scope, d) + ")";
      case 3:
        return "(" + Expression(scope, d) + ", " + Copied(scope, d) + ")";
      case 4:
        return "(" + Expression(scope, d) + " ? " + Copied(scope, d) + " : " + Copied(scope, d) +
               ")";
      case 5: {
        std::string s = "[";
        const int n = in_->Pick(6);
        for (int i = 0; i < n; ++i) s += (i ? ", " : "") + Expression(scope, d);
        return s + "]";
      }
      case 6:
        return "{p: " + Expression(scope, d) + ", q: " + Expression(scope, d) + "}";
      case 7:
        return "(" + Expression(scope, d) + ")." + Of(in_, kProps);
      case 8:
        return "(" + Expression(scope, d) + ")[key(" + Expression(scope, d) + ")]";
      case 9:
        return "(" + Target(scope, d) + " " + Of(in_, kCompound) + " " + Expression(scope, d) + ")";
      case 10: {
        const std::string target = Target(scope, d);
        return in_->Pick(2) ? "(" + target + "++)" : "(--" + target + ")";
      }
      case 11: {
        // A closure: it may call the generated functions where its maker may.
        Scope inner = scope;
        inner.closure_m = true;
        return "(function (m) { return " + Expression(inner, d) + "; })";
      }
      case 12:
        // A closure called at once, or one made, stored and then called in
        // a comma: the value is the call's.
        if (in_->Pick(2)) {
          Scope inner = scope;
          inner.closure_m = true;
          // The argument writes nothing: this engine reads a callee after
          // its arguments, as the third edition has it, duktape before.
          const std::string name = Name(scope, true);
          return "((" + name + " = function (m) { return " + Expression(inner, d) + "; }), " +
                 name + "(" + Atom(scope) + "))";
        }
        return "(function (m) { return " + Expression({scope.function, scope.guarded, true}, d) +
               "; })(" + Expression(scope, d) + ")";
      case 13:
        if (scope.function < 0 || scope.guarded) return Call(scope, depth);
        return Atom(scope);
      case 14:
        // Arrays have indexOf only from the fifth edition on: these search
        // strings alone.
        if (in_->Pick(3) == 0) {
          return "String(" + Expression(scope, d) + ")." +
                 (in_->Pick(2) ? "indexOf" : "lastIndexOf") + "(" + Expression(scope, d) +
                 (in_->Pick(2) ? ", " + Expression(scope, d) : "") + ")";
        }
        return "(" + Expression(scope, d) + ")." + Of(in_, kStringMethods) + "(" +
               Expression(scope, d) + (in_->Pick(2) ? ", " + Expression(scope, d) : "") + ")";
      default:
        return "(" + Expression(scope, d) + ")." + Of(in_, kArrayMethods) + "(" +
               Expression(scope, d) + ")";
    }
  }

  // An expression whose value is never the bare name of a variable: duktape
  // reads a local that is an operand, or the value of ",", "?:", "&&" or
  // "||", from the variable itself once the other operand has run, so that
  // `m / f(m = 2)` and `(0, m) * (m = 2)` read m as 2 there. A copy keeps
  // to the value.
  std::string Copied(const Scope& scope, int depth) {
    const std::string e = Expression(scope, depth);
    const bool name =
        e.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos &&
        e[0] >= 'a' && e[0] <= 'z' && e != "true" && e != "false" && e != "null" &&
        e != "undefined";
    return name ? "[" + e + "][0]" : e;
  }

  std::string Atom(const Scope& scope) {
    switch (in_->Pick(6)) {
      case 0:
        return Of(in_, kNumbers);
      case 1:
        return Of(in_, kStrings);
      case 2: {
        const char* const words[] = {"true", "false", "null", "undefined"};
        return Of(in_, words);
      }
      default:
        return Name(scope);
    }
  }

  Choices* in_;
};

// The completion value's text in duktape, or "throws NAME".
std::string RunDuktape(const std::string& source) {
  duk_context* ctx = duk_create_heap_default();
  if (ctx == nullptr) std::abort();
  std::string result;
  if (duk_peval_string(ctx, source.c_str()) != 0) {
    duk_get_prop_string(ctx, -1, "name");
    result = std::string("throws ") + duk_safe_to_string(ctx, -1);
  } else {
    result = duk_safe_to_string(ctx, -1);
  }
  duk_destroy_heap(ctx);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap_ready = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    return true;
  }();
  (void)heap_ready;
  if (size > 512) return 0;
  Choices in(data, size);
  const std::string source = Generator(&in).Program();
  ScriptShell shell;
  if (!Shell_Open(&shell, 0)) std::abort();
  shell.max_slices = 1 << 20;
  shell.max_work = 20000000;  // far above any generated program's work
  static char out[1 << 16];
  char name[64];
  const int status = Shell_Run(&shell, source.data(), static_cast<int32_t>(source.size()),
                               JS_CODE_EVAL, out, sizeof out, name, sizeof name);
  Shell_Close(&shell);
  if (status == SHELL_ABORTED || status == SHELL_UNFINISHED) {
    std::fprintf(stderr, "the program did not end here:\n%s\n", source.c_str());
    std::abort();
  }
  const std::string ours = status == SHELL_THROWN ? std::string("throws ") + name : out;
  const std::string peer = RunDuktape(source);
  // duktape converts an array holding itself until its native stack runs
  // out (a RangeError) where this engine skips the cycle: no comparison.
  if (peer.find("RangeError") != std::string::npos) return 0;
  if (ours != peer) {
    std::fprintf(stderr, "program:\n%s\nhere:   %s\nduktape: %s\n", source.c_str(), ours.c_str(),
                 peer.c_str());
    std::abort();
  }
  return 0;
}
