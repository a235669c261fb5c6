// The one list of token kinds, parser symbols and opcodes (JsOpcode 0-131):
// the lexer, the parser, the code generator and the interpreter share these
// numbers, and their display texts are the texts error messages print.
// Kinds 0-11 are literal values (the kind is the value tag), so entries 0-11
// are also the display texts of value tags.
//
// Does not: hold precedence or instruction formats; those columns join this
// list with the parser and the interpreter.
#pragma once

// JS_OPCODE(number, name, text)
#define JS_OPCODE_LIST(X)                      \
  X(0, JSOP_NAN, "NaN")                        \
  X(1, JSOP_INFINITY, "Infinity")              \
  X(2, JSOP_NEG_INFINITY, "-Infinity")         \
  X(3, JSOP_DOUBLE, "<dbl>")                   \
  X(4, JSOP_INTEGER, "<int>")                  \
  X(5, JSOP_NEG_ZERO, "0")                     \
  X(6, JSOP_UNDEFINED, "undefined")            \
  X(7, JSOP_NULL, "null")                      \
  X(8, JSOP_BOOLEAN, "boolean")                \
  X(9, JSOP_STRING, "string")                  \
  X(10, JSOP_STRING_REF, "string")             \
  X(11, JSOP_OBJECT, "object")                 \
  X(12, JSOP_DOTID, "<dotid>")                 \
  X(13, JSOP_DELAY_TEXT, "[delay object]")     \
  X(14, JSOP_NATIVE_TEXT, "[native function]") \
  X(15, JSOP_FUNCTION_TEXT, "[function]")      \
  X(16, JSOP_ID, "<id>")                       \
  X(17, JSOP_LEFTID, "<leftid>")               \
  X(18, JSOP_RSRV, "<rsrv>")                   \
  X(19, JSOP_OP, "<op>")                       \
  X(20, JSOP_LINE, "<LT>")                     \
  X(21, JSOP_K_BREAK, "break")                 \
  X(22, JSOP_CASE, "case")                     \
  X(23, JSOP_CATCH, "catch")                   \
  X(24, JSOP_K_CONTINUE, "continue")           \
  X(25, JSOP_K_DEFAULT, "default")             \
  X(26, JSOP_DELETE, "delete")                 \
  X(27, JSOP_K_DO, "do")                       \
  X(28, JSOP_K_ELSE, "else")                   \
  X(29, JSOP_K_FALSE, "false")                 \
  X(30, JSOP_FINALLY, "finally")               \
  X(31, JSOP_FOR, "for")                       \
  X(32, JSOP_FUNCTION, "function")             \
  X(33, JSOP_K_IF, "if")                       \
  X(34, JSOP_IN, "in")                         \
  X(35, JSOP_INSTANCEOF, "instanceof")         \
  X(36, JSOP_NEW, "new")                       \
  X(37, JSOP_K_NULL, "null")                   \
  X(38, JSOP_RETURN, "return")                 \
  X(39, JSOP_K_SWITCH, "switch")               \
  X(40, JSOP_THIS, "this")                     \
  X(41, JSOP_THROW, "throw")                   \
  X(42, JSOP_K_TRUE, "true")                   \
  X(43, JSOP_TRY, "try")                       \
  X(44, JSOP_TYPEOF, "typeof")                 \
  X(45, JSOP_K_UNDEFINED, "undefined")         \
  X(46, JSOP_VAR, "var")                       \
  X(47, JSOP_VOID, "void")                     \
  X(48, JSOP_K_WHILE, "while")                 \
  X(49, JSOP_WITH, "with")                     \
  X(50, JSOP_NOT, "!")                         \
  X(51, JSOP_NE, "!=")                         \
  X(52, JSOP_STRICT_NE, "!==")                 \
  X(53, JSOP_MOD, "%")                         \
  X(54, JSOP_MOD_ASSIGN, "%=")                 \
  X(55, JSOP_BITAND, "&")                      \
  X(56, JSOP_AND, "&&")                        \
  X(57, JSOP_BITAND_ASSIGN, "&=")              \
  X(58, JSOP_LPAREN, "(")                      \
  X(59, JSOP_RPAREN, ")")                      \
  X(60, JSOP_MUL, "*")                         \
  X(61, JSOP_MUL_ASSIGN, "*=")                 \
  X(62, JSOP_POS, "+")                         \
  X(63, JSOP_PRE_INC, "++")                    \
  X(64, JSOP_ADD_ASSIGN, "+=")                 \
  X(65, JSOP_COMMA, ",")                       \
  X(66, JSOP_NEG, "-")                         \
  X(67, JSOP_PRE_DEC, "--")                    \
  X(68, JSOP_SUB_ASSIGN, "-=")                 \
  X(69, JSOP_GETMEMBER, ".")                   \
  X(70, JSOP_DIV, "/")                         \
  X(71, JSOP_COMMENT_BLOCK, "/*")              \
  X(72, JSOP_COMMENT_LINE, "//")               \
  X(73, JSOP_DIV_ASSIGN, "/=")                 \
  X(74, JSOP_JUMP_ELSE, ":")                   \
  X(75, JSOP_SEMICOLON, ";")                   \
  X(76, JSOP_LT, "<")                          \
  X(77, JSOP_COMMENT_HTML, "<!--")             \
  X(78, JSOP_LSH, "<<")                        \
  X(79, JSOP_LSH_ASSIGN, "<<=")                \
  X(80, JSOP_LE, "<=")                         \
  X(81, JSOP_ASSIGN, "=")                      \
  X(82, JSOP_EQ, "==")                         \
  X(83, JSOP_STRICT_EQ, "===")                 \
  X(84, JSOP_GT, ">")                          \
  X(85, JSOP_GE, ">=")                         \
  X(86, JSOP_RSH, ">>")                        \
  X(87, JSOP_RSH_ASSIGN, ">>=")                \
  X(88, JSOP_URSH, ">>>")                      \
  X(89, JSOP_URSH_ASSIGN, ">>>=")              \
  X(90, JSOP_COND, "?")                        \
  X(91, JSOP_LBRACKET, "[")                    \
  X(92, JSOP_RBRACKET, "]")                    \
  X(93, JSOP_BITXOR, "^")                      \
  X(94, JSOP_BITXOR_ASSIGN, "^=")              \
  X(95, JSOP_LBRACE, "{")                      \
  X(96, JSOP_BITOR, "|")                       \
  X(97, JSOP_BITOR_ASSIGN, "|=")               \
  X(98, JSOP_OR, "||")                         \
  X(99, JSOP_RBRACE, "}")                      \
  X(100, JSOP_BITNOT, "~")                     \
  X(101, JSOP_ADD, "+<2>")                     \
  X(102, JSOP_POST_INC, "++<2>")               \
  X(103, JSOP_SUB, "-<2>")                     \
  X(104, JSOP_POST_DEC, "--<2>")               \
  X(105, JSOP_MEMBER_REF, ".<2>")              \
  X(106, JSOP_CALL_PAREN, "(<1>")              \
  X(107, JSOP_GROUP_PAREN, "(<2>")             \
  X(108, JSOP_CALL, "[call]")                  \
  X(109, JSOP_INDEX_BRACKET, "[<1>")           \
  X(110, JSOP_ARRAY_BRACKET, "[<2>")           \
  X(111, JSOP_CLOSED_INDEX, "[<3>")            \
  X(112, JSOP_OPERAND_BRACE, "{<2>")           \
  X(113, JSOP_NONTERM, "[nonterm]")            \
  X(114, JSOP_INIT_PROP, ".=2")                \
  X(115, JSOP_NT_STATEMENT, "[ST]")            \
  X(116, JSOP_NT_STATEMENT_LIST, "[STL]")      \
  X(117, JSOP_NT_EXPR, "[Expr]")               \
  X(118, JSOP_NT_VAR_LIST, "[VDL]")            \
  X(119, JSOP_NT_VAR, "[VD]")                  \
  X(120, JSOP_NT_LABEL, "[LABEL]")             \
  X(121, JSOP_NT_CASE, "[CC]")                 \
  X(122, JSOP_NT_DEFAULT, "[DC]")              \
  X(123, JSOP_JMP, "JMP")                      \
  X(124, JSOP_JT, "JT")                        \
  X(125, JSOP_JF, "JF")                        \
  X(126, JSOP_POP_WITH, "PopWith")             \
  X(127, JSOP_POP_FINALLY, "PopFinally")       \
  X(128, JSOP_FORIN, "FORIN")                  \
  X(129, JSOP_GETPROP, "GETPROP")              \
  X(130, JSOP_END_OF_CODE, "end of code")      \
  X(131, JSOP_FETCH, "FETCH")

// Gives every entry of the list above its constant, so that one number serves as token kind,
// parser symbol and opcode. The numbers are spelled out in the entries, so moving a line changes
// nothing, while renumbering one changes it for every user of the list. The parser depends on two
// ranges: kinds up to JSOP_OBJECT (11) are taken as literals that can be emitted as they are, and
// kinds from JSOP_NOT (50) to JSOP_BITNOT (100) are taken as punctuators whose text may follow
// "missing" in an error message. A new entry must not break either range.
enum JsOpcode : int {
// Keeps the number and the name of an entry and drops its text: X(62, JSOP_POS, "+") becomes
// JSOP_POS = 62. Some texts occur twice under different names, such as "null" for the value tag 7
// and for the keyword 37, so a text does not identify a kind. A name used twice fails to compile,
// but a number used twice is legal in an enum and would pass here unnoticed, so a new entry needs
// a number that is still free. The macro is undefined again after use, which leaves the name free
// for another expansion of the list.
#define JS_OPCODE_ENUM(number, name, text) name = number,
  // Expands to 132 enumerators, 0 to 131, each followed by its own comma, so the count can stand
  // directly after them. The count is written by hand and must stay one more than the highest
  // number: the parser uses it as the kind of the token past the last, which must equal no real
  // kind. An operator can have one number as a token and another as an instruction. The token "+"
  // is 62, which the parser emits unchanged for a unary plus but as 101 for an addition; "++" is
  // 63 before its operand and 102 after it.
  JS_OPCODE_LIST(JS_OPCODE_ENUM)
#undef JS_OPCODE_ENUM
      JSOP_COUNT = 132
};

// The display text of kinds 0-114; "" for other kinds.
const char* Js_OpcodeName(int kind);
