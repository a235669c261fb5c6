// A form store over a fresh tree with a recording stand-in for the host's
// native controls, and python3 for the expected bytes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "html/forms/forms.h"
#include "markup/text_references.h"
#include "net/post_body.h"
#include "port/ui/native_control.h"

// The bytes python3 gives for `expression` (a bytes value); false when
// python3 cannot be run. One python3 answers every call of the program.
inline bool PythonBytes(const std::string& expression, std::string* out) {
  // These outlive the call, so one child serves the whole program. A failed first start leaves
  // both streams null while tried stays true, and later calls then return false without forking
  // again.
  static FILE* to_python = nullptr;
  static FILE* from_python = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    // Expressions travel to the child through in, and replies come back through back.
    int in[2], back[2];
    if (pipe(in) != 0 || pipe(back) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(back[1], 1);
      // If the child kept its own copy of in[1], it would hold its stdin open itself and its read
      // loop would never see end of file.
      close(in[1]);
      close(back[0]);
      // An expression must fit on one line. The reply is a decimal length, a newline and that many
      // raw bytes: b'ab' comes back as "2\nab", and an expression that raises comes back as -1.
      // The length is flushed before the bytes because the text and binary layers of stdout buffer
      // separately.
      execlp("python3", "python3", "-c",
             "import sys, urllib.parse\n"
             "for line in sys.stdin:\n"
             "    try:\n"
             "        b = eval(line)\n"
             "    except Exception:\n"
             "        b = None\n"
             "    sys.stdout.write('-1\\n' if b is None else '%d\\n' % len(b))\n"
             "    sys.stdout.flush()\n"
             "    if b is not None:\n"
             "        sys.stdout.buffer.write(b)\n"
             "        sys.stdout.buffer.flush()\n",
             static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit skips the exit handlers and the unflushed stdio data
      // that fork copied from the test program.
      _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, a read after the child's death would block instead of
    // reporting end of file.
    close(back[1]);
    if (pid < 0) return false;
    to_python = fdopen(in[1], "w");
    from_python = fdopen(back[0], "r");
  }
  if (!to_python || !from_python) return false;
  std::fprintf(to_python, "%s\n", expression.c_str());
  // The pipe stream is fully buffered, so without the flush both processes would wait for each
  // other.
  std::fflush(to_python);
  long n = -1;
  // Exactly one newline is eaten after the number. A whitespace directive in the format would also
  // swallow payload bytes, such as the leading space of b' a'.
  if (std::fscanf(from_python, "%ld", &n) != 1 || std::fgetc(from_python) != '\n' || n < 0)
    return false;
  out->assign(size_t(n), '\0');
  return std::fread(out->data(), 1, size_t(n), from_python) == size_t(n);
}

// The buffer is a handle, so one dereference gives the bytes. The length comes from the buffer
// rather than from a terminator, so embedded zeros survive; a null handle gives an empty string.
inline std::string BufString(StrBuf b) {
  return b ? std::string(static_cast<const char*>(*b), size_t(Str_BufLength(b))) : std::string();
}

// The data set of `form` as the bytes of `encoding`; "<none>" when none was
// built.
inline std::string EncodedDataSet(FormStore* store, CellRef form, CellRef submitter,
                                  uint32_t encoding, int image = 0, int32_t x = 0, int32_t y = 0) {
  PostBody* body = Form_BuildDataSet(store, form, submitter, encoding, image, x, y);
  if (!body) return "<none>";
  MemHandle flat = nullptr;
  int32_t n = 0;
  // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_EQ(Http_FlattenPostBody(body, &flat, &n), 0);
  std::string s(flat ? static_cast<const char*>(*flat) : "", size_t(n));
  if (flat) Mem_FreeBuffer(flat);
  Http_ReleasePostBody(body);
  return s;
}

// One native control as the stand-in keeps it.
struct FakeNative {
  int32_t kind = 0;
  std::string text;
  bool checked = false;
  std::vector<bool> options;  // selection by index
  bool fail = false;          // every read fails
};

template <class Base>
class FormFixtureOver : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    Xml_InstallTextScanners();
    Open(CS_UTF8);
  }
  void TearDown() override {
    Close();
    Base::TearDown();
  }

  // The store is handed pointers to the tree and the host, so both are filled first.
  void Open(int32_t charset) {
    ASSERT_EQ(Coll_TreeInit(&tree_), 1);
    host_ = MakeHost();
    ASSERT_EQ(Form_InitStore(&store_, &tree_, charset, &host_), 1);
  }
  // Undoes Open in reverse order, so a test may call Close and then Open for a fresh store. The
  // settings refuse_create_ and restore_at_ keep their values across that.
  void Close() {
    Form_FreeStore(&store_);
    Coll_TreeTerm(&tree_);
    natives_.clear();
    notices_.clear();
    messages_.clear();
  }

  FormHost MakeHost() {
    // Callbacks not assigned below stay null. The lambdas capture nothing, as they must to convert
    // to plain function pointers.
    FormHost h = {};
    h.context = this;
    h.create_native = [](void* c, NativeControlDesc* d, int32_t* w, int32_t* hh) -> intptr_t {
      auto* self = static_cast<FormFixtureOver*>(c);
      if (self->refuse_create_) return 0;
      FakeNative n;
      n.kind = int32_t(d->kind);
      n.text = BufString(d->value);
      n.checked = d->checked != 0;
      self->natives_.push_back(n);
      *w = 40;
      *hh = 12;
      // The handle is the position plus one: the first control is 1, and 0 stays free to mean no
      // control. Entries are not erased before Close, so handles stay valid.
      return intptr_t(self->natives_.size());
    };
    h.update_native = [](void* c, intptr_t native, FormValue* v) {
      FakeNative& n = static_cast<FormFixtureOver*>(c)->natives_.at(size_t(native - 1));
      if (v->selector == FORM_VALUE_TEXT) n.text = BufString(reinterpret_cast<StrBuf>(v->words[0]));
      if (v->selector == FORM_VALUE_CHECKED) n.checked = v->words[0] != 0;
      if (v->selector == FORM_VALUE_OPTION) {
        // Grows the list to reach the index: setting index 2 in an empty list gives three entries,
        // the first two unselected.
        if (n.options.size() <= size_t(v->words[1])) n.options.resize(size_t(v->words[1]) + 1);
        n.options[size_t(v->words[1])] = v->words[0] != 0;
      }
    };
    h.read_native = [](void* c, intptr_t native, FormValue* q) -> int {
      FakeNative& n = static_cast<FormFixtureOver*>(c)->natives_.at(size_t(native - 1));
      if (n.fail) return 0;
      switch (q->selector) {
        case FORM_VALUE_TEXT:
          q->words[0] = intptr_t(Str_BufFromBytes(n.text.data(), int32_t(n.text.size())));
          return 1;
        case FORM_VALUE_CHECKED:
          q->words[0] = n.checked;
          return 1;
        case FORM_VALUE_OPTION:
          // The index comes in through words[1] and the answer goes out through words[0]. An index
          // past the end reads as unselected, not as a failure.
          q->words[0] = size_t(q->words[1]) < n.options.size() && n.options[size_t(q->words[1])];
          return 1;
        case FORM_VALUE_FILE:
          q->words[0] = intptr_t(Str_BufFromCStr("/files/a.txt"));
          q->words[1] = intptr_t(Str_BufFromCStr("text/plain"));
          return 1;
        default:
          return 0;
      }
    };
    h.add_option = [](void* c, intptr_t select, NativeControlDesc* d, intptr_t index) -> int {
      FakeNative& n = static_cast<FormFixtureOver*>(c)->natives_.at(size_t(select - 1));
      // Later entries move up: inserting a selected option at 1 into {true, false} gives {true,
      // true, false}. The index must lie between 0 and the current size.
      n.options.insert(n.options.begin() + index, d->selected != 0);
      return 1;
    };
    h.remove_option = [](void* c, intptr_t select, int32_t index) -> int {
      FakeNative& n = static_cast<FormFixtureOver*>(c)->natives_.at(size_t(select - 1));
      n.options.erase(n.options.begin() + index);
      return 1;
    };
    h.post_input_error = [](void* c, int32_t code) {
      static_cast<FormFixtureOver*>(c)->notices_.push_back(code);
    };
    h.post_control_message = [](void* c, const char* mask, const char* text) {
      static_cast<FormFixtureOver*>(c)->messages_.push_back(std::string(mask) + "|" + text);
    };
    h.restore_control_value = [](void* c, int32_t fi, int32_t ci, int32_t, CellRef) -> int {
      auto* self = static_cast<FormFixtureOver*>(c);
      return self->restore_at_ == std::make_pair(fi, ci) ? 1 : 0;
    };
    return h;
  }

  CellRef Form(const char* action = "/submit", uint16_t method = FORM_METHOD_POST,
               uint16_t encoding = FORM_ENC_URLENCODED, int32_t charset = -2) {
    FormRecord d = {};
    d.action = Str_AtomFromCStr(action);
    d.method = method;
    d.encoding = encoding;
    // Only -2 is replaced by the store's charset; any other value, -1 included, reaches the record
    // as given.
    d.charset = charset == -2 ? store_.charset : charset;
    CellRef f = Form_NewFormRecord(&store_, &d);
    Str_AtomRelease(d.action);
    return f;
  }

  // Null stays a null pointer while "" is a real pointer, both with length 0, so a missing value
  // differs from an empty one. The characters are not copied and must outlive the result.
  static FormText T(const char* s) { return FormText{s, s ? int32_t(strlen(s)) : 0}; }

  // A control of `kind` inserted into `form` (0: the default form).
  CellRef Control(int32_t kind, const char* name, const char* value = nullptr, CellRef form = 0,
                  bool native = false, void (*adjust)(ControlDesc*) = nullptr) {
    ControlDesc d;
    Form_InitControlDesc(&d, 0, store_.charset);
    d.kind = kind;
    d.form = form;
    d.name = T(name);
    d.value = T(value);
    // Runs last, so it can override any field set above, and the same description then serves
    // creation, insertion and the native control.
    if (adjust) adjust(&d);
    CellRef c = Form_CreateControl(&store_, &d);
    EXPECT_NE(c, 0u);
    EXPECT_EQ(Form_InsertControl(&store_, c, &d, 1), 1);
    // The result is ignored, so the control is still returned when refuse_create_ makes the host
    // turn the request down.
    if (native) Form_CreateNativeControl(&store_, &d, c);
    return c;
  }

  CellRef Option(CellRef select, const char* value, const char* text, bool selected,
                 bool disabled = false) {
    ControlDesc d;
    Form_InitControlDesc(&d, 0, store_.charset);
    d.kind = FORM_KIND_OPTION;
    d.select = select;
    d.value = T(value);
    d.option_text = T(text);
    d.selected = selected;
    d.disabled = disabled;
    CellRef o = Form_CreateOption(&store_, &d);
    EXPECT_NE(o, 0u);
    EXPECT_EQ(Form_InsertControl(&store_, o, &d, 1), 1);
    return o;
  }

  // The reference points into a vector that grows with each new native control, so do not hold it
  // across another creation. A control without a native one makes at() throw.
  FakeNative& Native(CellRef control) {
    return natives_.at(size_t(Form_Control(&store_, control)->native - 1));
  }

  TreeStore tree_ = {};
  FormHost host_ = {};
  FormStore store_ = {};
  std::vector<FakeNative> natives_;
  std::vector<int32_t> notices_;
  std::vector<std::string> messages_;
  bool refuse_create_ = false;
  std::pair<int32_t, int32_t> restore_at_ = {-1, -1};
};

using FormFixture = FormFixtureOver<::testing::Test>;
