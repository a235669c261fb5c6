// The native form controls through their slots, on a page view under the
// test driver, with a recording engine and a fake saved input history:
// creation sizes per kind on small and large screens, value round trips,
// selection state, key and pen forwarding, the suggestion list and the
// pixels of a drawn button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/system.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"
#include "net/mime.h"
#include "port/ui/control_internal.h"
#include "port/ui/draw.h"
#include "port/ui/font_face.h"
#include "port/ui/native_control.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/ui_fixture.h"
#include "port/ui/ui_table.h"

namespace {

// One call the controls made into the engine or the host. Two of them compare member by member, so
// a whole log can be checked against a literal vector. A recorder with fewer than two numbers to
// give stores 0 in b.
struct Event {
  std::string what;  // "keydown", "keyup", "down", "up", "move", "drag", "mode", "core", ...
  int64_t a, b;      // key and character, x and y, or an index
  bool operator==(const Event&) const = default;
};
// It must stay in the namespace of Event, because GoogleTest finds the operator by
// argument-dependent lookup when it prints a failed comparison of event vectors.
std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << e.what << "(" << e.a << "," << e.b << ")";
}

struct StoredValue {
  std::string text;  // a value kept for the field
};

// The state behind the hooks below. They are plain function pointers that reach it through g_fake
// instead of their own arguments. A test sets the answers (values, protected_values, unlocked,
// chooser_path) and reads back the counters and the event log.
struct Fake {
  std::vector<Event> events;
  // CreateTarget raises it and FreeTarget lowers it, so it shows leaks and double frees alike.
  // TearDown requires 0 after the remaining controls are destroyed.
  int targets = 0;  // live targets
  // The saved input history.
  std::vector<StoredValue> values;
  int protected_values = 0;  // collect answers this
  // The answer of IsUnlocked. With protected_values set to 1 and this at 0, neither the list nor
  // Tab offers a value; setting it to 1 lets the next typed character open the list.
  int unlocked = 0;
  int collects = 0;
  int fills = 0;
  std::string chooser_path;  // the file dialog's answer; empty: cancel
};
// Points at the running test's fake_. It has to be set before a control is made and stay set until
// the last one is destroyed, since CreateTarget and FreeTarget write through it without a check.
Fake* g_fake;

// Filters the log by kind and keeps the order of arrival. The result is a copy, so a reference
// from front() or back() on an unnamed result lasts only to the end of that statement.
std::vector<Event> Only(const std::string& what) {
  std::vector<Event> out;
  for (const Event& e : g_fake->events) {
    if (e.what == what) out.push_back(e);
  }
  return out;
}

// Hands the descriptor's handle back as the target pointer. It is never dereferenced here and
// serves as a non-null token: Desc starts its handles at 0x100, and a null target makes the
// creation fail, as FailedTargetMeansNoControl shows.
EventTarget* CreateTarget(FrameRecord*, intptr_t handle) {
  ++g_fake->targets;
  return reinterpret_cast<EventTarget*>(handle);
}
void FreeTarget(EventTarget*) {
  --g_fake->targets;
}
// Records the key and answers 0. With that answer the control goes on to handle the key itself:
// after a typed x the field contains x.
int KeyDown(EventTarget*, uint32_t key, uint32_t ch, uint32_t) {
  g_fake->events.push_back({"keydown", key, ch});
  return 0;
}
int KeyUp(EventTarget*, uint32_t key, uint32_t ch, uint32_t) {
  g_fake->events.push_back({"keyup", key, ch});
  return 0;
}
int PenDown(EventTarget*, int32_t x, int32_t y, int32_t, uint32_t) {
  g_fake->events.push_back({"down", x, y});
  return 0;
}
int PenUp(EventTarget*, int32_t x, int32_t y, int32_t, uint32_t) {
  g_fake->events.push_back({"up", x, y});
  return 0;
}
// Records the list index that goes with the pen or key event logged after it. An index of -1
// stands for a pen position below the last item.
void SetMode(EventTarget*, int32_t index) {
  g_fake->events.push_back({"mode", index, 0});
}
// Stands in for the browser core, which gets the keys a control passes on, such as Tab, or Down in
// a single-line field. Only the key is kept.
void CoreKey(uint32_t key, uint32_t, uint32_t) {
  g_fake->events.push_back({"core", key, 0});
}

// The fake history: a cursor walks the values that begin with the text.
struct Cursor {
  // Buffers made by OpenMatches and owned by the cursor; CloseCursor frees them.
  std::vector<MemHandle> values;
  // Index of the current value. It stays below values.size(), because OpenMatches returns no
  // cursor for an empty result and CursorNext stops at the last value.
  size_t at;
};
int IsUnlocked(void*) {
  return g_fake->unlocked;
}
// Counts the calls, so that a test can tell that typing a second character does not collect again,
// and answers the number the test has set.
int Collect(void*, FrameRecord*, intptr_t, intptr_t) {
  ++g_fake->collects;
  return g_fake->protected_values;
}
// Compares the first `length` bytes of each stored value with the text. For "ap" the values apple
// and apricot match and banana does not. A value shorter than the text never matches, because
// compare then sees unequal lengths; a length of 0 matches every value.
void* OpenMatches(void*, intptr_t, EventTarget*, const char* text, int32_t length) {
  auto* cursor = new Cursor{{}, 0};
  for (const StoredValue& v : g_fake->values) {
    if (v.text.compare(0, size_t(length), text, size_t(length)) == 0) {
      cursor->values.push_back(Str_BufFromCStr(v.text.c_str()));
    }
  }
  // No match is reported as a null cursor. Returning an empty one instead would make CursorValue
  // index past the end of the vector.
  if (cursor->values.empty()) {
    delete cursor;
    return nullptr;
  }
  return cursor;
}
// The handle stays the cursor's property: CloseCursor frees it, so freeing it at the caller would
// free it twice.
MemHandle CursorValue(void* cursor) {
  auto* c = static_cast<Cursor*>(cursor);
  return c->values[c->at];
}
// Returns 1 after a step and 0 when the cursor is already on the last value, where it stays. With
// two values the first call moves from 0 to 1 and returns 1; the second finds 1 + 1 >= 2 and
// returns 0.
int CursorNext(void* cursor) {
  auto* c = static_cast<Cursor*>(cursor);
  if (c->at + 1 >= c->values.size()) return 0;
  ++c->at;
  return 1;
}
void CloseCursor(void* cursor) {
  auto* c = static_cast<Cursor*>(cursor);
  for (MemHandle v : c->values) Mem_FreeBuffer(v);
  delete c;
}
// Finds an entry for whatever text it is given. The entry is a non-null token that FillForm
// ignores, so whether the form is filled depends on the control's own decision to ask.
int FindValue(void*, FrameRecord*, intptr_t, intptr_t, const char*, int32_t, void** entry) {
  *entry = reinterpret_cast<void*>(1);
  return 1;
}
void FillForm(void*, FrameRecord*, intptr_t, void*) {
  ++g_fake->fills;
}
// The functions are matched to the members of InputHistoryStore by position. A change in the order
// of that struct has to be followed here.
const InputHistoryStore kHistory = {IsUnlocked, Collect,     OpenMatches, CursorValue,
                                    CursorNext, CloseCursor, FindValue,   FillForm};

// The storage behind the host's suggestion list slot. SetUp clears it, creating a text field fills
// it, and TearDown passes its address to have the list destroyed.
CEditListWnd* g_list;
CEditListWnd** ListSlot() {
  return &g_list;
}
HWND g_main_view;
HWND MainView() {
  return g_main_view;
}
// Plays the file dialog: 2 means cancelled and leaves the path untouched, 1 means chosen. Bytes
// are widened one by one, so a test path has to be ASCII. A long path is cut to leave room for the
// terminator: with size 4, "abcdef" becomes "abc".
int ChooseFile(char16_t* path, int32_t size) {
  if (g_fake->chooser_path.empty()) return 2;
  int32_t i = 0;
  for (; i + 1 < size && i < int32_t(g_fake->chooser_path.size()); ++i) {
    path[i] = char16_t(g_fake->chooser_path[size_t(i)]);
  }
  path[i] = 0;
  return 1;
}

// Reads up to 511 characters, since the 512 include the terminator; longer text would come back
// cut.
std::u16string TextOf(HWND window) {
  char16_t buffer[512] = {};
  int32_t n = GetWindowTextW(window, buffer, 512);
  return std::u16string(buffer, size_t(n));
}

// Copies the bytes while the buffer is locked and leaves the buffer to its owner. The length comes
// from the buffer, not from a terminator.
std::string BufText(StrBuf buf) {
  std::string out(static_cast<const char*>(Mem_LockBuffer(buf)), size_t(Str_BufLength(buf)));
  Mem_UnlockBuffer(buf);
  return out;
}

class NativeControlTest : public PortUiTest {
 protected:
  // The order matters: the base fixture comes first, g_fake is set before any hook can run, and
  // the engine and host are filled in before the view is made. The system font is measured last
  // because the measurement takes the view.
  void SetUp() override {
    PortUiTest::SetUp();
    g_fake = &fake_;
    g_list = nullptr;
    FormControlEngine engine = {};
    engine.create_control_target = CreateTarget;
    engine.free_target = FreeTarget;
    engine.key_down = KeyDown;
    engine.key_up = KeyUp;
    engine.pen_down = PenDown;
    engine.pen_up = PenUp;
    engine.set_mode = SetMode;
    Port_SetFormControlEngine(&engine);
    Port_ResetFormControlHost();
    // The two fixtures differ here: a width of 480 gives 192 dpi, a smaller one 96. The
    // engine-side host and the control host each hold a dpi, and both get the same number so that
    // the expected sizes can be computed from one.
    int32_t dpi = width_ >= 480 ? 192 : 96;
    Port_Host()->dpi_x = dpi;
    Port_Host()->screen_width = width_;
    FormControlHost* host = Port_FormControlHost();
    host->dpi_y = dpi;
    host->core_key_down = CoreKey;
    host->suggestion_list_slot = ListSlot;
    host->main_view_window = MainView;
    host->history = &kHistory;
    host->choose_file = ChooseFile;
    FrameView_Construct(&view_);
    // The bottom edge is height_ - 1, so the view is one row shorter than the fixture's screen
    // height.
    ASSERT_EQ(FrameView_Create(&view_, nullptr, WS_VISIBLE, RECT{0, 0, width_, height_ - 1}), 1);
    g_main_view = view_.window;
    Drv_RunUntilIdle();
    int32_t m[4] = {};
    Port_GetFullFontMetrics(&view_, nullptr, m);
    h_ = m[0] + m[1];
    // Nearly all expected sizes are built from h_. A zero here would make them meaningless, so the
    // test stops in SetUp instead.
    ASSERT_GT(h_, 0);
  }
  // Controls go first, while the engine still has FreeTarget and g_fake is still set; otherwise
  // their targets could not be counted down. The suggestion list follows, then the count is
  // checked, and the view they belonged to is destructed after that.
  void TearDown() override {
    for (void* c : made_) Port_DestroyNativeControl(&view_, c, 0);
    Port_DestroySuggestionList(&g_list);
    EXPECT_EQ(fake_.targets, 0);
    FrameView_Destruct(&view_);
    Port_SetFormControlEngine(nullptr);
    Port_ResetFormControlHost();
    g_fake = nullptr;
    PortUiTest::TearDown();
  }

  // A descriptor with the defaults the tests share. The handle is 0x100 plus the number of
  // controls made so far, so it differs from one control to the next while they are kept. The
  // background set here means that no colour is given: such a field is drawn in the system's
  // window colour.
  NativeControlDesc Desc(FormControlKind kind, intptr_t size = 10) {
    NativeControlDesc d = {};
    d.kind = kind;
    d.charset = 31;
    d.view = &view_;
    d.size = size;
    d.max_length = -1;
    d.handle = 0x100 + intptr_t(made_.size());
    d.background = intptr_t(0xFF000000);
    return d;
  }
  // Creates a control and remembers it for TearDown; a failed creation returns null and is not
  // remembered. The slot takes the addresses of the two sizes as integers, so locals receive them
  // even when the caller passes no pointers.
  void* Make(const NativeControlDesc& d, int32_t* w = nullptr, int32_t* h = nullptr) {
    int32_t ow = 0, oh = 0;
    void* c =
        Port_CreateNativeControl(const_cast<NativeControlDesc*>(&d), intptr_t(&ow), intptr_t(&oh));
    if (c) made_.push_back(c);
    if (w) *w = ow;
    if (h) *h = oh;
    return c;
  }
  // To be called by a test that destroys a control itself. A control left in made_ would be
  // destroyed a second time by TearDown.
  void Forget(void* c) { std::erase(made_, c); }
  // Shows the control at (x, y) and gives it the focus.
  void Place(void* c, int32_t x, int32_t y) {
    Port_MoveNativeControl(&view_, c, 0, x, y);
    Port_ShowNativeControl(&view_, c, 0, 1);
    Drv_RunUntilIdle();
  }
  // Sends an update record. The codes used here: 0 sets the value (null empties it), 1 the screen
  // rectangle, 2 the check, 3 a selection as flag and index, 4 an item's text with the index in
  // the third word, 7 disables, 10 sets read-only, 11 the length limit, 12 selects all, 14 sets
  // the font (null for the view's).
  void Request(void* c, intptr_t code, intptr_t a = 0, intptr_t b = 0, intptr_t cc = 0,
               intptr_t d = 0) {
    NativeControlRecord r = {code, {a, b, cc, d}};
    Port_UpdateNativeControl(c, &r);
  }
  // Reads into the record and returns 1, or 0 when refused. The codes used here: 0 value, 1 screen
  // position and size, 2 check, 3 whether the item in the second word is selected, 4 the text of
  // the item in the third word, 6 file path and type, 15 preferred width and height for the
  // descriptor in the first word.
  int Query(void* c, NativeControlRecord* q) { return Port_ReadNativeControl(c, q); }
  // Query 0 leaves a new buffer in the first word, and the reader has to free it. The third word
  // asks a text area for its lines as wrapped.
  std::string ReadValue(void* c, intptr_t hard_wrap = 0) {
    NativeControlRecord q = {0, {0, 0, hard_wrap, 0}};
    EXPECT_EQ(Query(c, &q), 1);
    StrBuf buf = reinterpret_cast<StrBuf>(q.words[0]);
    std::string out = BufText(buf);
    Mem_FreeBuffer(buf);
    return out;
  }
  // Appends (index -1), or puts the option at the index.
  void AddOption(void* select, const char* label, bool selected, intptr_t index = -1) {
    // An option is described by the same struct as a control, but adding it makes no window and
    // nothing is put in made_. The label buffer is freed right after the call; the tests read the
    // item's text back later all the same.
    NativeControlDesc o = Desc(FORM_OPTION);
    StrBuf buf = Str_BufFromCStr(label);
    o.label = buf;
    o.selected = selected;
    EXPECT_EQ(Port_AddListOption(select, &o, index), 1);
    Mem_FreeBuffer(buf);
  }
  bool Selected(void* c, int32_t index) {
    NativeControlRecord q = {3, {0, index, 0, 0}};
    EXPECT_EQ(Query(c, &q), 1);
    return q.words[0] != 0;
  }
  // The rectangle is in screen coordinates, the same ones that Drv_Tap and Drv_Pixel are given in
  // these tests.
  RECT Rect(HWND w) {
    RECT r = {};
    GetWindowRect(w, &r);
    return r;
  }

  Fake fake_;
  CFrameViewWnd view_;
  // Controls still to be destroyed by TearDown. Its size also numbers the handles in Desc.
  std::vector<void*> made_;
  int32_t h_ = 0;  // ascent + descent of the system font
};

class LargeNativeControlTest : public NativeControlTest {
 protected:
  // The size must be set before the base SetUp runs, because that derives the dpi, the host's
  // screen width and the view's rectangle from it.
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    NativeControlTest::SetUp();
  }
};

// Sizes of every kind follow the font height h, one character c = (h + 1) / 2
// and the screen's dpi.
void ExpectCreationSizes(NativeControlTest* t, int32_t h, int32_t dpi,
                         std::function<void*(const NativeControlDesc&, int32_t*, int32_t*)> make,
                         std::function<NativeControlDesc(FormControlKind, intptr_t)> desc) {
  // Integer divisions that round to the nearest. For 96 dpi dx is 108 / 24 = 4, for 192 dpi 204 /
  // 24 = 8, so a text field is h + 8 or h + 12 high. The check box formula gives 16 - 1 = 15 and
  // 32 - 2 = 30.
  int32_t c = (h + 1) / 2, dx = (dpi + 12) / 24;
  // Scroll bar sizes come from the system metrics, not from the dpi. Both text areas include the
  // vertical bar in their width, but only the one of size 1 has h21 added to its height.
  int32_t vs = GetSystemMetrics(SM_CXVSCROLL), h21 = GetSystemMetrics(SM_CXHSCROLL);
  struct Case {
    FormControlKind kind;
    intptr_t size;
    intptr_t columns, rows;
    int32_t width, height;
  } cases[] = {
      {FORM_TEXT, 10, 0, 0, c * 10 + 11, dx + h + 4},
      {FORM_PASSWORD, 4, 0, 0, c * 4 + 11, dx + h + 4},
      {FORM_TEXTAREA, 1, 20, 3, c * 20 + vs + 11, 3 * h + dx + h21 + 4},
      {FORM_TEXTAREA, 0, 20, 3, c * 20 + vs + 11, 3 * h + 10},
      {FORM_CHECKBOX, 0, 0, 0, (dpi + 3) / 6 - (dpi + 48) / 96, (dpi + 3) / 6 - (dpi + 48) / 96},
      {FORM_RADIO, 0, 0, 0, (dpi + 3) / 6 - (dpi + 48) / 96, (dpi + 3) / 6 - (dpi + 48) / 96},
      {FORM_SUBMIT, 0, 0, 0, 2 * h / 3, h + 8},
      {FORM_FILE, 8, 0, 0, c * 20, h + 8},
      {FORM_SELECT, 4, 0, 0, 30, 4 * h + 7},
      // The drop-down: its selection field of a line's height within the edge.
      {FORM_SELECT, 1, 0, 0, 30, h + 2 * ((2 * Ui_ScreenDpi() + 48) / 96)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " size " << k.size);
    // The descriptor is made anew for each case, so that its handle follows the number of controls
    // already created.
    NativeControlDesc d = desc(k.kind, k.size);
    d.columns = k.columns;
    d.rows = k.rows;
    int32_t w = 0, hh = 0;
    void* control = make(d, &w, &hh);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(w, k.width);
    EXPECT_EQ(hh, k.height);
    HWND window = Port_NativeControlWindow(control);
    // A new control must stay hidden until it is placed and shown, or it would appear on the page
    // at its initial position.
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) << "created hidden";
    EXPECT_EQ(GetParent(window), d.view->window);
    RECT r = {};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, k.width);
    EXPECT_EQ(r.bottom - r.top, k.height);
  }
  // Hidden, images and options get no window.
  for (FormControlKind kind : {FORM_HIDDEN, FORM_IMAGE, FORM_OPTION}) {
    EXPECT_EQ(make(desc(kind, 1), nullptr, nullptr), nullptr);
  }
  (void)t;
}

TEST_F(NativeControlTest, CreationSizesFollowTheFontAndTheScreen) {
  // The sizes are checked by a free function, which cannot call the fixture's protected Make and
  // Desc. The lambdas are written inside the test, which can, and carry the access over.
  ExpectCreationSizes(
      this, h_, 96,
      [this](const NativeControlDesc& d, int32_t* w, int32_t* h) { return Make(d, w, h); },
      [this](FormControlKind k, intptr_t s) { return Desc(k, s); });
  // Ten cases give a control and the three kinds without a window give none, so ten targets must
  // be alive. A higher count would mean that a refused kind kept its target.
  EXPECT_EQ(fake_.targets, int(made_.size())) << "failed kinds free their target";
}

TEST_F(LargeNativeControlTest, CreationSizesFollowTheFontAndTheScreen) {
  // The same formulas with the doubled dpi. A size written as a constant instead of being scaled
  // passes at 96 and fails here.
  ExpectCreationSizes(
      this, h_, 192,
      [this](const NativeControlDesc& d, int32_t* w, int32_t* h) { return Make(d, w, h); },
      [this](FormControlKind k, intptr_t s) { return Desc(k, s); });
}

TEST_F(LargeNativeControlTest, CheckBoxIsThirtyPixelsAtTwoOnALargeScreen) {
  void* box = Make(Desc(FORM_CHECKBOX));
  RECT r = Rect(Port_NativeControlWindow(box));
  POINT origin = {r.left, r.top};
  // The window rectangle is in screen coordinates, while the expected (2, 2) is the initial place
  // inside the view, before any move request. The width follows from (192 + 3) / 6 - (192 + 48) /
  // 96 = 32 - 2 = 30.
  ScreenToClient(view_.window, &origin);
  EXPECT_EQ(origin.x, 2);
  EXPECT_EQ(origin.y, 2);
  EXPECT_EQ(r.right - r.left, 30);
}

TEST_F(NativeControlTest, ButtonWithALabelIsAsWideAsItsTextAndShowsAnAmpersand) {
  NativeControlDesc d = Desc(FORM_SUBMIT);
  StrBuf label = Str_BufFromCStr("Save & go\tnow");
  d.value = label;
  int32_t w = 0, h = 0;
  void* button = Make(d, &w, &h);
  ASSERT_NE(button, nullptr);
  // Without an element font the label is measured in the system font.
  int32_t text = Port_MeasureWideText(&view_, nullptr, u"Save & go\tnow", 13);
  ASSERT_GT(text, 0);

  // The width is that of the 13 characters as given, with one ampersand and the tab, although the
  // window text differs from them. A button without a label is 2 * h / 3 wide instead.
  EXPECT_EQ(w, text + h_ + 9);
  EXPECT_EQ(h, h_ + 9);
  // A Windows button takes a single ampersand as the mark of its access key and does not draw it,
  // so it is doubled in the window text. The tab becomes a space.
  EXPECT_EQ(TextOf(Port_NativeControlWindow(button)), u"Save && go now");
  // The preferred size agrees with the created one.
  NativeControlRecord q = {15, {intptr_t(&d), 0, 0, 0}};
  ASSERT_EQ(Query(button, &q), 1);
  EXPECT_EQ(q.words[1], w);
  EXPECT_EQ(q.words[2], h);
  // The descriptor still refers to this buffer when query 15 is asked, so it can be freed only
  // after that.
  Mem_FreeBuffer(label);
}

// A script that changes a button's value changes the label it shows.
TEST_F(NativeControlTest, PushedValueBecomesAButtonsLabel) {
  for (FormControlKind kind : {FORM_SUBMIT, FORM_RESET, FORM_BUTTON}) {
    SCOPED_TRACE(int(kind));
    NativeControlDesc d = Desc(kind);
    StrBuf label = Str_BufFromCStr("Go");
    d.value = label;
    void* button = Make(d);
    ASSERT_NE(button, nullptr);
    HWND w = Port_NativeControlWindow(button);
    StrBuf pushed = Str_BufFromCStr("Stop & go\nnow");
    // A pushed value goes through the same conversion as a label at creation: the ampersand is
    // doubled and the line feed becomes a space. Without a value the label is emptied, not kept.
    Request(button, 0, intptr_t(pushed));
    EXPECT_EQ(TextOf(w), u"Stop && go now");
    Request(button, 0, 0);
    EXPECT_EQ(TextOf(w), u"");
    Mem_FreeBuffer(pushed);
    Mem_FreeBuffer(label);
  }
  // A check box's value is not shown: it keeps its (empty) text.
  void* box = Make(Desc(FORM_CHECKBOX));
  ASSERT_NE(box, nullptr);
  StrBuf on = Str_BufFromCStr("on");
  Request(box, 0, intptr_t(on));
  EXPECT_EQ(TextOf(Port_NativeControlWindow(box)), u"");
  Mem_FreeBuffer(on);
}

// Creation and request 0 treat line ends differently in a text area. At creation each LF gets a CR
// in front, even after a CR, so "a\r\nb" shows as "a\r\r\nb". A pushed "a\r\nb" stays as it is, a
// pushed lone LF becomes CR LF, and a lone CR is kept.
TEST_F(NativeControlTest, TextValuesRoundTrip) {
  struct Case {
    FormControlKind kind;
    const char* created;   // value at creation
    std::u16string shown;  // window text then
    const char* pushed;    // value of request 0
    std::u16string after;  // window text after it
  } cases[] = {
      {FORM_TEXT, "h\xC3\xA9llo", u"h\u00E9llo", "a\nb", u"a\r\nb"},
      {FORM_PASSWORD, "secret", u"secret", "a\r\nb", u"a\r\nb"},
      {FORM_TEXTAREA, "a\r\nb", u"a\r\r\nb", "a\r\nb", u"a\r\nb"},
      {FORM_TEXTAREA, "a\nb", u"a\r\nb", "a\nb\r", u"a\r\nb\r"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.created);
    NativeControlDesc d = Desc(k.kind);
    d.columns = d.rows = 4;
    StrBuf value = Str_BufFromCStr(k.created);
    d.value = value;
    void* c = Make(d);
    ASSERT_NE(c, nullptr);
    HWND w = Port_NativeControlWindow(c);
    EXPECT_EQ(TextOf(w), k.shown);
    StrBuf pushed = Str_BufFromCStr(k.pushed);
    Request(c, 0, intptr_t(pushed));
    if (k.kind != FORM_PASSWORD) {
      EXPECT_EQ(TextOf(w), k.after);
    }
    Request(c, 0, 0);
    EXPECT_EQ(TextOf(w), u"");
    // An x followed by a three-byte UTF-8 character. It becomes one UTF-16 unit in the window and
    // has to come back as the same three bytes. Passwords take part in this check too.
    Str_BufAssignCStr(pushed, "x\xE2\x82\xAC");
    Request(c, 0, intptr_t(pushed));
    EXPECT_EQ(ReadValue(c), "x\xE2\x82\xAC");
    Mem_FreeBuffer(pushed);
    Mem_FreeBuffer(value);
  }
}

TEST_F(NativeControlTest, HardWrappedAreaReadsItsLinesJoinedWithLf) {
  NativeControlDesc d = Desc(FORM_TEXTAREA, 3);
  d.columns = 10;
  d.rows = 3;
  StrBuf value = Str_BufFromCStr("one\ntwo\n\nfour\n");
  d.value = value;
  void* c = Make(d);
  // Query 0 with the hard-wrap word joins the lines with a bare LF. The empty third line and the
  // break at the end both survive, so no line is dropped for being empty.
  EXPECT_EQ(ReadValue(c, 1), "one\ntwo\n\nfour\n");
  EXPECT_EQ(ReadValue(c, 0), "one\r\ntwo\r\n\r\nfour\r\n") << "soft wrap: the window text";
  Mem_FreeBuffer(value);
}

// A hard-wrapped text area sends its lines as the user sees them: where
// the area wraps a long line, the value gets a line break.
TEST_F(NativeControlTest, HardWrappedAreaBreaksWhereItWraps) {
  NativeControlDesc d = Desc(FORM_TEXTAREA, 3);
  // Eight columns cannot show 39 characters on one line, so the area has to wrap the text several
  // times before the typed break in front of "nine".
  d.columns = 8;
  d.rows = 3;
  const std::string text = "one two three four five six seven eight";
  StrBuf value = Str_BufFromCStr((text + "\nnine").c_str());
  d.value = value;
  void* c = Make(d);
  ASSERT_NE(c, nullptr);
  std::string hard = ReadValue(c, 1);
  // One LF is the typed break, so more than two means that wrapping added at least two of its own.
  EXPECT_GT(std::count(hard.begin(), hard.end(), '\n'), 2) << hard;
  // Each line shown is a piece of the text, none of them empty, and the
  // long line is no longer one line.
  EXPECT_EQ(hard.find("\n\n"), std::string::npos) << hard;
  EXPECT_EQ(hard.back(), 'e') << hard;
  EXPECT_EQ(hard.substr(0, 4), "one ") << hard;
  EXPECT_EQ(hard.substr(0, hard.find('\n')).find("eight"), std::string::npos) << hard;
  // Taking out each LF removes the typed break together with the added ones, hence text + "nine"
  // with nothing between. The equality also proves that the spaces at which lines wrap stay in the
  // value.
  std::string unwrapped = hard;
  std::erase(unwrapped, '\n');
  EXPECT_EQ(unwrapped, text + "nine") << "only breaks are added";
  EXPECT_EQ(ReadValue(c, 0), text + "\r\nnine") << "soft wrap: the text as typed";
  Mem_FreeBuffer(value);
}

TEST_F(NativeControlTest, EditRequestsLimitReadOnlyAndSelectAll) {
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  Request(c, 11, 3);
  EXPECT_EQ(SendMessageW(w, EM_GETLIMITTEXT, 0, 0), 3);
  Request(c, 10, 1);
  EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & ES_READONLY);
  Request(c, 10, 0);
  EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & ES_READONLY);
  SetWindowTextW(w, u"abc");
  Request(c, 12);
  LRESULT sel = SendMessageW(w, EM_GETSEL, 0, 0);
  // EM_GETSEL packs the selection into its result: the start in the low word and the end in the
  // high word. For "abc" fully selected these are 0 and 3.
  EXPECT_EQ(LOWORD(uintptr_t(sel)), 0);
  EXPECT_EQ(HIWORD(uintptr_t(sel)), 3);
  // The flag of request 7 means disabled, so 1 turns the window off. The requests after it must
  // leave it so.
  Request(c, 7, 1);
  EXPECT_FALSE(IsWindowEnabled(w));
  // Unknown requests are refused but change nothing.
  Request(c, 13, 1);
  Request(c, 99, 1);
  EXPECT_FALSE(IsWindowEnabled(w));
  // Query 5 is not one this control answers; the refusal is the 0 returned, and the record's
  // contents then mean nothing.
  NativeControlRecord q = {5, {}};
  EXPECT_EQ(Query(c, &q), 0);
}

TEST_F(NativeControlTest, MoveAndShowWorkInViewCoordinates) {
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  Place(c, 12, 34);
  EXPECT_TRUE(IsWindowVisible(w));
  NativeControlRecord q = {1, {}};
  ASSERT_EQ(Query(c, &q), 1);
  RECT view = Rect(view_.window);
  // Moving takes coordinates relative to the view, reading gives screen coordinates. With the
  // view's left edge at L, a move to x 12 reads back as L + 12.
  EXPECT_EQ(q.words[0], view.left + 12);
  EXPECT_EQ(q.words[1], view.top + 34);
  // Request 1 takes screen coordinates.
  Request(c, 1, view.left + 50, view.top + 60, 70, 20);
  ASSERT_EQ(Query(c, &q), 1);
  EXPECT_EQ(q.words[0], view.left + 50);
  EXPECT_EQ(q.words[2], 70);
  EXPECT_EQ(q.words[3], 20);
  Port_ShowNativeControl(&view_, c, 0, 0);
  EXPECT_FALSE(IsWindowVisible(w));
}

TEST_F(NativeControlTest, FileControlKeepsItsNameAndReportsPathAndType) {
  NativeControlDesc d = Desc(FORM_FILE, 8);
  StrBuf value = Str_BufFromCStr("ignored");
  d.value = value;
  void* c = Make(d);
  ASSERT_NE(c, nullptr);
  HWND field = Port_FileControlField(c);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(TextOf(field), u"");
  // The page may offer a file name at creation or by script, but neither may reach the field,
  // since the field decides which file is sent.
  Request(c, 0, intptr_t(value));
  EXPECT_EQ(TextOf(field), u"") << "a file control never takes a value";
  // The browse button puts the chosen path into the field.
  Place(c, 0, 0);
  fake_.chooser_path = "\\My Documents\\photo.jpg";
  RECT b = Rect(Port_FileControlButton(c));
  Drv_Tap(b.left + 2, b.top + 2);
  Drv_Settle();
  EXPECT_EQ(TextOf(field), u"\\My Documents\\photo.jpg");
  EXPECT_EQ(GetFocus(), field);
  // Pen events of the button are in the file control's coordinates.
  auto downs = Only("down");
  ASSERT_FALSE(downs.empty());
  // The tap is 2 pixels inside the button. The engine knows only the file control as a whole, so
  // the expected x is the button's offset within the control plus 2, not just 2.
  EXPECT_EQ(downs.back().a, b.left + 2 - Rect(Port_NativeControlWindow(c)).left);
  // The value contains only the part after the last backslash, without the device's folders. The
  // full path is available through query 6.
  EXPECT_EQ(ReadValue(c), "photo.jpg");
  NativeControlRecord q = {6, {}};
  ASSERT_EQ(Query(c, &q), 1);
  StrBuf path = reinterpret_cast<StrBuf>(q.words[0]);
  StrBuf type = reinterpret_cast<StrBuf>(q.words[1]);
  EXPECT_EQ(BufText(path), "\\My Documents\\photo.jpg");
  EXPECT_EQ(BufText(type), "application/octet-stream") << "no registry installed";
  // Query 6 hands over two new buffers, and the reader frees both.
  Mem_FreeBuffer(path);
  Mem_FreeBuffer(type);
  // A bare name without any folder reads as itself.
  SetWindowTextW(field, u"notes.txt");
  EXPECT_EQ(ReadValue(c), "notes.txt");
  // The file control is a window with two children, and disabling it has to reach the field and
  // the button alike.
  Request(c, 7, 1);
  EXPECT_FALSE(IsWindowEnabled(field));
  EXPECT_FALSE(IsWindowEnabled(Port_FileControlButton(c)));
  Mem_FreeBuffer(value);
}

TEST_F(NativeControlTest, ChosenFileTypeComesFromItsExtension) {
  // Static because the lambda given to the engine becomes a plain function pointer and cannot
  // capture locals. The registry is built on the store, so it is ended first and the store after
  // it.
  static TreeStore store;
  static MimeRegistry registry;
  ASSERT_EQ(Coll_TreeInit(&store), 1);
  ASSERT_EQ(Mime_InitRegistry(&registry, &store), 1);
  // This engine has no functions for targets, which is possible because the test creates no
  // control that would need one made or freed.
  FormControlEngine engine = {};
  engine.mime_registry = []() -> const MimeRegistry* { return &registry; };
  Port_SetFormControlEngine(&engine);
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"\\My Documents\\photo.JPG", "image/jpeg"},
      {"\\My Documents\\page.html", "text/html"},
      {"\\a.dir\\noext", "application/octet-stream"},
      {"\\x\\y.zzzunknown", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // The cases show that the letter case of the extension does not matter and that a dot in a
  // folder name, as in \a.dir\noext, is no extension. An unknown, empty or absent extension gives
  // the general type, never a null buffer.
  for (const Case& k : cases) {
    StrBuf type = Port_GetFileContentType(k.path);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(BufText(type), k.type) << k.path;
    Mem_FreeBuffer(type);
  }
  // The engine is withdrawn before the registry ends, so that nothing can ask the lambda for a
  // registry that is already gone.
  Port_SetFormControlEngine(nullptr);
  Mime_TermRegistry(&registry);
  Coll_TreeTerm(&store);
}

TEST(FileNameTest, PartAfterTheLastBackslash) {
  struct Case {
    std::u16string text;
    int32_t full;
    std::u16string out;
  } cases[] = {
      {u"\\a\\b\\c.txt", 0, u"c.txt"},
      {u"\\a\\b\\c.txt", 1, u"\\a\\b\\c.txt"},
      {u"c.txt", 0, u"c.txt"},
      {u"\\a\\", 0, u""},
      {u"", 0, u""},
  };
  for (const Case& k : cases) {
    const char16_t* out = nullptr;
    int32_t n = -1;
    // The name comes back as a pointer and a length, and the string is built from both. A text
    // ending in a backslash gives length 0; with the full flag the whole text is returned.
    Port_GetFileName(k.text.c_str(), k.full, &out, &n);
    EXPECT_EQ(std::u16string(out, size_t(n)), k.out);
  }
}

TEST_F(NativeControlTest, WideTextForTheEngineTurnsCrLfIntoLf) {
  // Only the pair CR LF is folded into LF. The lone CR between b and c stays, and the accented
  // letter becomes its two UTF-8 bytes.
  StrBuf buf = Port_WideToEngineText(u"a\r\nb\rc\n\u00E9");
  EXPECT_EQ(BufText(buf), "a\nb\rc\n\xC3\xA9");
  Mem_FreeBuffer(buf);
}

TEST_F(NativeControlTest, DropDownTakesItsFirstOptionAndAListDoesNot) {
  void* combo = Make(Desc(FORM_SELECT, 1));
  NativeControlDesc multi = Desc(FORM_SELECT, 1);
  multi.multiple = 1;
  void* list = Make(multi);
  void* single = Make(Desc(FORM_SELECT, 3));
  char16_t name[32] = {};
  GetClassNameW(Port_NativeControlWindow(combo), name, 32);
  EXPECT_EQ(std::u16string(name), u"ComboBox");
  GetClassNameW(Port_NativeControlWindow(list), name, 32);
  EXPECT_EQ(std::u16string(name), u"ListBox") << "size 1 with multiple is a list box";
  for (void* c : {combo, single}) {
    AddOption(c, "one", false);
    AddOption(c, "two", false);
  }
  // A closed drop-down has to show something, so it selects its first option when none is marked.
  // A list box can show that nothing is chosen and stays empty.
  EXPECT_TRUE(Selected(combo, 0));
  EXPECT_FALSE(Selected(single, 0));
  EXPECT_FALSE(Selected(single, 1));
  // Request 3 selects; a clear flag leaves a combo alone.
  Request(combo, 3, 1, 1);
  EXPECT_TRUE(Selected(combo, 1));
  Request(combo, 3, 0, 0);
  EXPECT_TRUE(Selected(combo, 1));
  Request(single, 3, 1, 1);
  EXPECT_TRUE(Selected(single, 1));
  // A selected option added later becomes the selection.
  AddOption(combo, "three", true);
  EXPECT_TRUE(Selected(combo, 2));
  // Item texts read back, and request 4 replaces one keeping the selection.
  NativeControlRecord q = {4, {0, 0, 1, 0}};
  ASSERT_EQ(Query(single, &q), 1);
  StrBuf text = reinterpret_cast<StrBuf>(q.words[0]);
  EXPECT_EQ(BufText(text), "two");
  Mem_FreeBuffer(text);
  StrBuf label = Str_BufFromCStr("deux");
  // The label goes in the first word and the index in the third. Both replaced items are the
  // selected ones, index 1 in the list and 2 in the drop-down, so a replacement that lost the
  // selection would show in the next two checks.
  Request(single, 4, intptr_t(label), 0, 1);
  Request(combo, 4, intptr_t(label), 0, 2);
  Mem_FreeBuffer(label);
  EXPECT_TRUE(Selected(single, 1));
  EXPECT_TRUE(Selected(combo, 2));
  q = {4, {0, 0, 1, 0}};
  ASSERT_EQ(Query(single, &q), 1);
  text = reinterpret_cast<StrBuf>(q.words[0]);
  EXPECT_EQ(BufText(text), "deux");
  Mem_FreeBuffer(text);
  // Option groups are not shown.
  void* handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(Port_AddOptionGroup(combo, nullptr, 0, &handle), 1);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(Port_RemoveOptionGroup(combo, nullptr, nullptr), 1);
  // An option put before others goes at its index; a selected one becomes
  // the selection there.
  AddOption(combo, "first", true, 0);
  // The items are now one, two, deux. Putting "first" at 0 and "middle" at 2 gives first, one,
  // middle, two, deux. The index 99 lies past the end, so "last" is appended.
  AddOption(combo, "middle", false, 2);
  AddOption(combo, "last", false, 99);
  EXPECT_TRUE(Selected(combo, 0));
  HWND window = Port_NativeControlWindow(combo);
  std::vector<std::u16string> items;
  for (LRESULT i = 0, n = SendMessageW(window, CB_GETCOUNT, 0, 0); i < n; ++i) {
    char16_t item[32] = {};
    SendMessageW(window, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item));
    items.emplace_back(item);
  }
  EXPECT_EQ(items,
            (std::vector<std::u16string>{u"first", u"one", u"middle", u"two", u"deux", u"last"}));
  // The list has one and deux with deux selected at index 1. The insertion moves deux to index 2,
  // and since a single list keeps one selection, neither its old nor its new index may stay
  // selected.
  AddOption(single, "first", true, 0);
  EXPECT_TRUE(Selected(single, 0));
  EXPECT_FALSE(Selected(single, 2));
}

TEST_F(NativeControlTest, PreferredSelectWidthFollowsTheWidestItem) {
  NativeControlDesc d = Desc(FORM_SELECT, 3);
  void* list = Make(d);
  AddOption(list, "a", false);
  // Asks for the preferred size again on each call, so that a width remembered from before a
  // change would show. The height is checked along the way: three lines plus 7, whatever the
  // number of items.
  auto width = [&] {
    NativeControlRecord q = {15, {intptr_t(&d), 0, 0, 0}};
    EXPECT_EQ(Query(list, &q), 1);
    EXPECT_EQ(q.words[2], 3 * h_ + 7);
    return int32_t(q.words[1]);
  };
  // The room added to the widest text in a list box: (96 * 30 + 48) / 96 = 30 at 96 dpi. The
  // drop-down below adds 20.
  int32_t pad = (96 * 30 + 48) / 96;
  EXPECT_EQ(width(), Port_MeasureWideText(&view_, nullptr, u"a", 1) + pad);
  AddOption(list, "a much longer item", false);
  int32_t wide = Port_MeasureWideText(&view_, nullptr, u"a much longer item", 18);
  EXPECT_EQ(width(), wide + pad);
  // Removing the widest item has to bring the width down to that of "a", so keeping just a running
  // maximum would not be enough.
  EXPECT_EQ(Port_RemoveListOption(list, nullptr, 1), 1);
  EXPECT_EQ(width(), Port_MeasureWideText(&view_, nullptr, u"a", 1) + pad);
  // After a font change every item is measured again: a larger font widens
  // the list, and going back to the view's font narrows it again.
  CQZ3Font* large = Port_NewFont(0);
  ASSERT_NE(large, nullptr);
  LOGFONTW lf = {};
  // A negative height asks for a character height of 40 and not a cell height, following the
  // Windows font rules.
  lf.lfHeight = -40;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  large->font = CreateFontIndirectW(&lf);
  int32_t narrow = Port_MeasureWideText(&view_, nullptr, u"a", 1);
  int32_t large_width = Port_MeasureWideText(&view_, large, u"a", 1);
  ASSERT_GT(large_width, narrow);
  Request(list, 14, intptr_t(large));
  EXPECT_EQ(width(), large_width + pad);
  Request(list, 14, 0);
  EXPECT_EQ(width(), narrow + pad);
  // An item's text replaced right after a font change, before any size
  // query: the list is still as wide as its widest item, not that one.
  AddOption(list, "a much longer item", false);
  // The font request followed at once by a new text for item 0 is the delicate order: if the font
  // change drops the remembered width and the replacement then measures only "b", the list would
  // come out too narrow.
  Request(list, 14, 0);
  StrBuf short_label = Str_BufFromCStr("b");
  Request(list, 4, intptr_t(short_label), 0, 0);
  Mem_FreeBuffer(short_label);
  EXPECT_EQ(width(), wide + pad);
  // The list went back to the view's font by request 14 with 0 before this, so it no longer draws
  // or measures with the font released here.
  Port_ReleaseFont(large);
  // A drop-down: widest + 20 on a small screen, its window height.
  NativeControlDesc cd = Desc(FORM_SELECT, 1);
  void* combo = Make(cd);
  AddOption(combo, "item", false);
  NativeControlRecord q = {15, {intptr_t(&cd), 0, 0, 0}};
  ASSERT_EQ(Query(combo, &q), 1);
  EXPECT_EQ(q.words[1], Port_MeasureWideText(&view_, nullptr, u"item", 4) + 20);
  RECT r = Rect(Port_NativeControlWindow(combo));
  EXPECT_EQ(q.words[2], r.bottom - r.top);
}

TEST_F(NativeControlTest, KeysInATextFieldReachTheEngineFirst) {
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  Place(c, 10, 10);
  Port_FocusNativeControl(&view_, c, 0, 0);
  EXPECT_EQ(GetFocus(), w);
  // Showing and focusing the control may log events of their own; the log is emptied so that what
  // follows comes from the keys alone.
  fake_.events.clear();
  Drv_Type(u"x");
  Drv_Key(VK_LEFT);
  Drv_Settle();
  std::vector<Event> keys;
  for (const Event& e : fake_.events) {
    if (e.what == "keydown" || e.what == "keyup") keys.push_back(e);
  }
  // A typed character comes as key 0x10000 with the character and has no key-up. A key without a
  // character comes as 0x10000 plus its code, with 0xFFFF in place of the character, both down and
  // up.
  std::vector<Event> want = {{"keydown", 0x10000, 'x'},
                             {"keydown", 0x10000 + VK_LEFT, 0xFFFF},
                             {"keyup", 0x10000 + VK_LEFT, 0xFFFF}};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(TextOf(w), u"x") << "the field still edits";
  // Tab and Down (single line, no list) go to the browser core; Tab gives no event.
  fake_.events.clear();
  Drv_Key(VK_TAB);
  Drv_Key(VK_DOWN);
  Drv_Settle();
  EXPECT_EQ(Only("core"), (std::vector<Event>{{"core", VK_TAB, 0}, {"core", VK_DOWN, 0}}));
  for (const Event& e : Only("keydown")) EXPECT_NE(e.a, 0x10000 + VK_TAB);
  // A hidden field ignores keys.
  Port_ShowNativeControl(&view_, c, 0, 0);
  fake_.events.clear();
  // The message is sent straight to the window, so the field itself has to turn it away, whichever
  // window has the focus.
  SendMessageW(w, WM_CHAR, 'y', 0);
  EXPECT_TRUE(fake_.events.empty());
  EXPECT_EQ(TextOf(w), u"x");
}

// Enter reaches the engine (which submits the form) in every field, but
// only a text area takes the line break: a text input is a multi-line edit
// underneath, and a break in it went out with the submitted value.
TEST_F(NativeControlTest, EnterBreaksTheLineOnlyInATextArea) {
  struct Case {
    FormControlKind kind;
    std::u16string after;  // the field's text after "ab", Enter, "c"
  } cases[] = {
      {FORM_TEXT, u"abc"},
      {FORM_PASSWORD, u"abc"},
      {FORM_TEXTAREA, u"ab\r\nc"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind);
    void* c = Make(Desc(k.kind));
    HWND w = Port_NativeControlWindow(c);
    Place(c, 10, 10);
    Port_FocusNativeControl(&view_, c, 0, 0);
    fake_.events.clear();
    Drv_Type(u"ab\rc");
    Drv_Settle();
    // The text areas's break is CR LF in the window text, while the two single-line kinds join
    // "ab" and "c" as if Enter had not been typed.
    EXPECT_EQ(TextOf(w), k.after);
    bool enter_seen = false;
    // Enter is recognised by its character in b, not by a key code in a, because a typed character
    // reports the same key number whatever it is.
    for (const Event& e : Only("keydown")) enter_seen = enter_seen || e.b == u'\r';
    EXPECT_TRUE(enter_seen) << "the engine did not hear Enter";
  }
}

TEST_F(NativeControlTest, TappingACheckBoxLeavesTheCheckToTheEngine) {
  void* box = Make(Desc(FORM_CHECKBOX));
  Place(box, 20, 20);
  RECT r = Rect(Port_NativeControlWindow(box));
  Drv_Tap(r.left + 3, r.top + 3);
  Drv_Settle();
  // The pen position is given relative to the control: 3 pixels inside its corner on both axes,
  // wherever the box stands on the page.
  EXPECT_EQ(Only("down"), (std::vector<Event>{{"down", 3, 3}}));
  EXPECT_EQ(Only("up"), (std::vector<Event>{{"up", 3, 3}}));
  NativeControlRecord q = {2, {}};
  ASSERT_EQ(Query(box, &q), 1);
  EXPECT_EQ(q.words[0], 0) << "unchanged until the engine writes it";
  // The engine decides whether a tap changes the check, since a script may prevent it. It then
  // writes the result with request 2, and only this changes what the box reports.
  Request(box, 2, 1);
  ASSERT_EQ(Query(box, &q), 1);
  EXPECT_EQ(q.words[0], 1);
  // Buttons hand the focus to the main view.
  Port_FocusNativeControl(&view_, box, 0, 0);
  EXPECT_EQ(GetFocus(), view_.window);
}

TEST_F(NativeControlTest, DropDownPassesLeftAndRightOnWithItsIndex) {
  void* combo = Make(Desc(FORM_SELECT, 1));
  AddOption(combo, "one", false);
  AddOption(combo, "two", false);
  Place(combo, 10, 10);
  Port_FocusNativeControl(&view_, combo, 0, 0);
  fake_.events.clear();
  Drv_Key(VK_RIGHT);
  Drv_Settle();
  EXPECT_TRUE(Selected(combo, 0)) << "Right does not change the choice";
  EXPECT_EQ(Only("core"), (std::vector<Event>{{"core", VK_RIGHT, 0}}));
  ASSERT_FALSE(Only("mode").empty());
  // The index travels in a separate call ahead of the key, and it is the selection at that time:
  // 0, the option selected by default.
  EXPECT_EQ(Only("mode").front().a, 0);
  EXPECT_EQ(Only("keydown").front(), (Event{"keydown", 0x10000 + VK_RIGHT, 0xFFFF}));
}

TEST_F(NativeControlTest, DropDownUndoesAChangeNotConfirmed) {
  void* combo = Make(Desc(FORM_SELECT, 1));
  HWND w = Port_NativeControlWindow(combo);
  AddOption(combo, "one", false);
  AddOption(combo, "two", false);
  // The notifications are called by hand here, without opening the list. Drop-down marks the
  // selection to return to; a close-up with no confirmation in between goes back to it, so the
  // change to 1 is undone.
  Port_ComboSelectionNotify(w, CBN_DROPDOWN);
  SendMessageW(w, CB_SETCURSEL, 1, 0);
  Port_ComboSelectionNotify(w, CBN_CLOSEUP);
  EXPECT_TRUE(Selected(combo, 0));
  // A choice confirmed while the list is open survives the close-up.
  SendMessageW(w, CB_SHOWDROPDOWN, 1, 0);
  SendMessageW(w, CB_SETCURSEL, 1, 0);
  // The confirmation has to come between opening and closing. Coming after the close-up, it would
  // find the choice already undone.
  Port_ComboSelectionNotify(w, CBN_SELENDOK);
  SendMessageW(w, CB_SHOWDROPDOWN, 0, 0);
  Port_ComboSelectionNotify(w, CBN_CLOSEUP);
  EXPECT_TRUE(Selected(combo, 1));
}

TEST_F(NativeControlTest, DropDownOnThePageKeepsAChoiceAndUndoesACancel) {
  void* combo = Make(Desc(FORM_SELECT, 1));
  for (const char* label : {"one", "two", "three"}) AddOption(combo, label, false);
  Place(combo, 10, 10);
  Port_FocusNativeControl(&view_, combo, 0, 0);
  // Open, move down one, confirm.
  Drv_Key(VK_SPACE);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  Drv_Settle();
  EXPECT_TRUE(Selected(combo, 1)) << "a confirmed choice survives the close-up";
  // Open, move, dismiss.
  Drv_Key(VK_SPACE);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_ESCAPE);
  Drv_Settle();
  EXPECT_TRUE(Selected(combo, 1)) << "a dismissed list changes nothing";
}

// A global because the hook gets nothing but the target. SetUp resets it so that counts do not
// carry over between tests.
int g_value_changes;
void ValueChanged(EventTarget*) {
  ++g_value_changes;
}

// The page view's engine, reporting value changes.
class PageNativeControlTest : public NativeControlTest {
 protected:
  void SetUp() override {
    NativeControlTest::SetUp();
    g_value_changes = 0;
    FrameViewEngine engine = {};
    engine.value_changed = ValueChanged;
    Port_SetFrameViewEngine(&engine);
  }
  // The page view's engine is withdrawn before the base fixture destroys the controls and the
  // view, so no value change is reported while they go down.
  void TearDown() override {
    Port_SetFrameViewEngine(nullptr);
    NativeControlTest::TearDown();
  }
};

TEST_F(PageNativeControlTest, PenChoiceInADropDownReachesTheEngine) {
  void* combo = Make(Desc(FORM_SELECT, 1));
  for (const char* label : {"one", "two", "three"}) AddOption(combo, label, false);
  Place(combo, 10, 10);
  HWND w = Port_NativeControlWindow(combo);
  RECT r = Rect(w);
  int32_t row = int32_t(SendMessageW(w, CB_GETITEMHEIGHT, 0, 0));
  // Tap the box to open its list, then tap the third item.
  Drv_Tap(r.left + 4, r.top + 4);
  Drv_Settle();
  ASSERT_TRUE(SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0));
  // The open list starts just below the box with a border of one pixel. Two full rows and half a
  // row further down is the middle of the third item: with rows of 16 pixels, 1 + 32 + 8 = 41
  // below the box.
  Drv_Tap(r.left + 4, r.bottom + 1 + 2 * row + row / 2);
  Drv_Settle();
  EXPECT_FALSE(SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_TRUE(Selected(combo, 2)) << "the choice survives the close-up";
  EXPECT_EQ(g_value_changes, 1);
  // Dismissing the list by a tap outside it changes nothing.
  Drv_Tap(r.left + 4, r.top + 4);
  Drv_Settle();
  ASSERT_TRUE(SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0));
  Drv_Tap(r.right + 40, r.top + 4);
  Drv_Settle();
  EXPECT_TRUE(Selected(combo, 2));
  EXPECT_EQ(g_value_changes, 1);
  // A key change on the closed box is no confirmed choice.
  Port_FocusNativeControl(&view_, combo, 0, 0);
  // Up moves the selection of the closed box, but a value change is reported for a choice
  // confirmed in the open list, so the count stays at 1.
  Drv_Key(VK_UP);
  Drv_Settle();
  EXPECT_EQ(g_value_changes, 1);
}

TEST_F(PageNativeControlTest, MultipleSelectKeepsItsSelectionAndTapsToggle) {
  NativeControlDesc d = Desc(FORM_SELECT, 4);
  d.multiple = 1;
  void* list = Make(d);
  AddOption(list, "one", true);
  AddOption(list, "two", false);
  AddOption(list, "three", true);
  EXPECT_TRUE(Selected(list, 0));
  EXPECT_FALSE(Selected(list, 1));
  EXPECT_TRUE(Selected(list, 2));
  Request(list, 3, 0, 0);
  EXPECT_FALSE(Selected(list, 0));
  EXPECT_TRUE(Selected(list, 2)) << "clearing one leaves the others";
  Place(list, 10, 10);
  HWND w = Port_NativeControlWindow(list);
  RECT r = Rect(w);
  int32_t row = int32_t(SendMessageW(w, LB_GETITEMHEIGHT, 0, 0));
  fake_.events.clear();
  // One pixel of border, one full row and half a row: the middle of the second item, index 1.
  Drv_Tap(r.left + 5, r.top + 1 + row + row / 2);
  Drv_Settle();
  EXPECT_TRUE(Selected(list, 1)) << "a tap adds the item";
  EXPECT_TRUE(Selected(list, 2));
  EXPECT_EQ(g_value_changes, 1);
  ASSERT_FALSE(Only("mode").empty());
  EXPECT_EQ(Only("mode").front().a, 1) << "the pen carries the item's index";
  // Below the last item the index is switched off and nothing changes.
  fake_.events.clear();
  // Makes sure that the tap still falls inside the list. Four lines of height with three items
  // leave an empty strip below the last one; if the rows grew too high, the tap would miss the
  // control and prove nothing.
  ASSERT_LT(1 + 3 * row + 2, r.bottom - r.top - 1);
  Drv_Tap(r.left + 5, r.top + 1 + 3 * row + 2);
  Drv_Settle();
  ASSERT_FALSE(Only("mode").empty());
  EXPECT_EQ(Only("mode").front().a, -1);
  EXPECT_EQ(g_value_changes, 1);
  // The two are "two", added by the tap, and "three", selected since creation. "one" was cleared
  // by request 3.
  EXPECT_EQ(SendMessageW(w, LB_GETSELCOUNT, 0, 0), 2);
}

TEST_F(NativeControlTest, UpAndDownLeaveATextAreaOnlyFromItsEdgeLines) {
  NativeControlDesc d = Desc(FORM_TEXTAREA);
  d.columns = 20;
  d.rows = 3;
  void* c = Make(d);
  HWND w = Port_NativeControlWindow(c);
  Place(c, 10, 10);
  Port_FocusNativeControl(&view_, c, 0, 0);
  // Offsets count CR and LF one each: the lines start at 0, 4 and 8. Carets 0 and 1 are thus in
  // the first line, 5 in the middle one and 9 in the last, so Up leaves from 0 and Down from 9.
  SetWindowTextW(w, u"ab\r\ncd\r\nef");
  struct Case {
    int32_t caret;  // before the key
    uint32_t key;   // VK_UP or VK_DOWN
    bool leaves;    // the key goes on to the browser core
  } cases[] = {
      {0, VK_UP, true},    {1, VK_DOWN, false}, {5, VK_UP, false},
      {5, VK_DOWN, false}, {9, VK_DOWN, true},  {9, VK_UP, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "caret " << k.caret << " key " << k.key);
    // Equal start and end set a caret without a selection. It is set anew for each case because
    // the previous key may have moved it.
    SendMessageW(w, EM_SETSEL, WPARAM(k.caret), LPARAM(k.caret));
    fake_.events.clear();
    Drv_Key(k.key);
    Drv_Settle();
    EXPECT_EQ(Only("core").size(), k.leaves ? 1u : 0u);
  }
}

TEST_F(NativeControlTest, ControlsDrawInThePageColours) {
  // Engine colour 0x0000FF is blue, 0xFFFF00 yellow.
  auto coloured = [&](FormControlKind kind, intptr_t size) {
    NativeControlDesc d = Desc(kind, size);
    // Engine colours have red in the highest of their three bytes, while a Windows COLORREF has it
    // in the lowest. A missing swap would turn this blue into red, which the pixel check below
    // would notice.
    d.background = 0x0000FF;
    d.text_colour = 0xFFFF00;
    return d;
  };
  StrBuf value = Str_BufFromCStr("WWW");
  NativeControlDesc td = coloured(FORM_TEXT, 10);
  td.value = value;
  void* text = Make(td);
  void* list = Make(coloured(FORM_SELECT, 3));
  void* combo = Make(coloured(FORM_SELECT, 1));
  void* plain = Make(Desc(FORM_TEXT));
  for (void* s : {list, combo}) AddOption(s, "WWW", false);
  Place(text, 10, 10);
  Place(list, 10, 60);
  Place(combo, 10, 160);
  Place(plain, 120, 10);
  for (void* c : {text, list, combo}) {
    RECT r = Rect(Port_NativeControlWindow(c));
    bool yellow = false;
    for (int32_t y = r.top + 2; y < r.bottom - 2; ++y) {
      for (int32_t x = r.left + 2; x < r.left + 40; ++x)
        yellow |= Drv_Pixel(x, y) == RGB(0xFF, 0xFF, 0);
    }
    // A point near the lower right, away from the short text at the left, so it has to show the
    // pure background colour.
    EXPECT_EQ(Drv_Pixel(r.right - 20, r.bottom - 3), RGB(0, 0, 0xFF));
    EXPECT_TRUE(yellow || c == list) << "the text in the page's colour";
  }
  RECT r = Rect(Port_NativeControlWindow(plain));
  EXPECT_EQ(Drv_Pixel(r.right - 5, r.bottom - 3), GetSysColor(COLOR_WINDOW))
      << "no colour given: the system's";
  Mem_FreeBuffer(value);
}

TEST_F(NativeControlTest, SuggestionListOpensUnderTheField) {
  fake_.values = {{"apple"}, {"apricot"}, {"avocado"}, {"banana"}};
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  // Creating a text field made the suggestion list and stored it in the host's slot. It exists
  // from then on but stays hidden until there is something to offer.
  ASSERT_NE(g_list, nullptr);
  HWND list = Port_SuggestionListWindow();
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(IsWindowVisible(list));
  Place(c, 10, 40);
  Port_FocusNativeControl(&view_, c, 0, 0);
  Drv_Type(u"a");
  Drv_Settle();
  ASSERT_TRUE(IsWindowVisible(list));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  RECT field = Rect(w), shown = Rect(list);
  EXPECT_EQ(shown.left, field.left);
  EXPECT_EQ(shown.top, field.bottom);
  EXPECT_EQ(shown.right - shown.left, field.right - field.left);
  // A field at 96 dpi is h_ + 8 high, so field height minus 8 is one line of text. Three matches
  // take three lines plus 6 for the edges.
  EXPECT_EQ(shown.bottom - shown.top, (field.bottom - field.top - 8) * 3 + 6);
  EXPECT_EQ(fake_.collects, 1);
  Drv_Type(u"p");
  Drv_Settle();
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(fake_.collects, 1) << "only the first query collects";
  // Down moves into the list; Enter there takes the item and fills the form.
  Drv_Key(VK_DOWN);
  Drv_Settle();
  EXPECT_EQ(GetFocus(), list);
  Drv_Key(VK_RETURN);
  Drv_Settle();
  EXPECT_EQ(TextOf(w), u"apple");
  // The chosen text "apple" matches a single stored value, which is what lets the form be filled.
  // The next test covers a text that matches two.
  EXPECT_EQ(fake_.fills, 1);
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_EQ(GetFocus(), w);
  // Enter in the field ends its suggestions.
  Drv_Type(u"\r");
  SetWindowTextW(w, u"");
  Drv_Type(u"a");
  Drv_Settle();
  EXPECT_FALSE(IsWindowVisible(list));
}

TEST_F(NativeControlTest, TappingASuggestionTakesItAndFillsOnAnExactMatch) {
  fake_.values = {{"apple"}, {"apricot"}, {"apple pie"}};
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  HWND list = Port_SuggestionListWindow();
  Place(c, 10, 40);
  Port_FocusNativeControl(&view_, c, 0, 0);
  Drv_Type(u"ap");
  Drv_Settle();
  ASSERT_TRUE(IsWindowVisible(list));
  RECT r = Rect(list);
  // "apple" still matches two stored values: the form is not filled.
  Drv_Tap(r.left + 5, r.top + 3);
  Drv_Settle();
  EXPECT_EQ(TextOf(w), u"apple");
  EXPECT_EQ(fake_.fills, 0);
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_EQ(GetFocus(), w);
  // "apricot" is the only one: its entry fills the form.
  SetWindowTextW(w, u"");
  Drv_Type(u"apr");
  Drv_Settle();
  ASSERT_TRUE(IsWindowVisible(list));
  Drv_Tap(r.left + 5, r.top + 3);
  Drv_Settle();
  EXPECT_EQ(TextOf(w), u"apricot");
  EXPECT_EQ(fake_.fills, 1);
}

TEST_F(NativeControlTest, TabCompletesFromTheFirstMatch) {
  fake_.values = {{"apricot"}, {"apple"}};
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  Place(c, 10, 40);
  Port_FocusNativeControl(&view_, c, 0, 0);
  Drv_Type(u"ap");
  Drv_Key(VK_TAB);
  Drv_Settle();
  // First means first in the stored order, not in the alphabet: apricot comes before apple in the
  // values above. The completed text matches one value, so the form is filled as well, and Tab
  // still goes on to the core.
  EXPECT_EQ(TextOf(w), u"apricot");
  EXPECT_EQ(Only("core"), (std::vector<Event>{{"core", VK_TAB, 0}}));
  EXPECT_EQ(fake_.fills, 1);
  EXPECT_FALSE(IsWindowVisible(Port_SuggestionListWindow()));
}

TEST_F(NativeControlTest, ProtectedValuesWaitForTheUnlockedStore) {
  fake_.values = {{"pin1"}, {"pin2"}};
  fake_.protected_values = 1;
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  HWND list = Port_SuggestionListWindow();
  Place(c, 10, 40);
  Port_FocusNativeControl(&view_, c, 0, 0);
  Drv_Type(u"p");
  Drv_Key(VK_TAB);
  Drv_Settle();
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_EQ(TextOf(w), u"p") << "Tab completes nothing while the store is locked";
  // Unlocking shows nothing by itself. The next typed character asks the history again, and "pi"
  // matches both values.
  fake_.unlocked = 1;
  SetFocus(w);
  Drv_Type(u"i");
  Drv_Settle();
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
}

TEST_F(NativeControlTest, PasswordsAndAreasOfferNoSuggestions) {
  fake_.values = {{"abc"}};
  for (FormControlKind kind : {FORM_PASSWORD, FORM_TEXTAREA}) {
    NativeControlDesc d = Desc(kind);
    d.columns = d.rows = 3;
    void* c = Make(d);
    Place(c, 10, 40);
    Port_FocusNativeControl(&view_, c, 0, 0);
    Drv_Type(u"a");
    Drv_Settle();
    EXPECT_FALSE(IsWindowVisible(Port_SuggestionListWindow()));
    // Hidden so that the next control, placed at the same spot, is not covered by this one.
    Port_ShowNativeControl(&view_, c, 0, 0);
  }
}

TEST_F(NativeControlTest, EditMenuCommands) {
  ASSERT_EQ(Dev_SetClipboardText(u"xyz"), 1);
  struct Case {
    FormControlKind kind;
    uint32_t command;
    std::u16string after;  // the field's text after it, from "abc" with "b" selected
  } cases[] = {
      {FORM_PASSWORD, 45006, u"xyz"},  // Paste replaces a password's whole text
      {FORM_TEXT, 45006, u"axyzc"},    // and inserts into any other field
      {FORM_TEXT, 33071, u""},         // Clear empties the field
      {FORM_TEXT, 45004, u"ac"},       // Cut
      {FORM_TEXT, 33072, u"abc"},      // Select All
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    void* c = Make(Desc(k.kind));
    HWND w = Port_NativeControlWindow(c);
    SetWindowTextW(w, u"abc");
    // Selects just the "b", which separates the commands that work on the selection from those
    // that ignore it: Cut leaves "ac", while Clear empties the whole field.
    SendMessageW(w, EM_SETSEL, 1, 2);
    EXPECT_EQ(Nc_EditCommand(w, k.command), 1);
    EXPECT_EQ(TextOf(w), k.after);
  }
  void* c = Make(Desc(FORM_TEXT));
  // Copy counts as handled even in an empty field with nothing selected; an unknown command
  // returns 0 so that somebody else can take it.
  EXPECT_EQ(Nc_EditCommand(Port_NativeControlWindow(c), 45005), 1);
  EXPECT_EQ(Nc_EditCommand(Port_NativeControlWindow(c), 1), 0);
}

// The field's edit menu, as the program's resources hold it.
constexpr AfxMenuItem kEditItems[] = {
    {u"Cut", 45004, MF_GRAYED, nullptr, 0},   {u"Copy", 45005, MF_GRAYED, nullptr, 0},
    {u"Paste", 45006, MF_GRAYED, nullptr, 0}, {u"Clear", 33071, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},   {u"Select All", 33072, 0, nullptr, 0},
};
// The 6 is the number of entries in kEditItems, with the separator counted. It has to follow any
// change to that array.
constexpr AfxMenuItem kEditBar[] = {{u"Edit", 0, MF_POPUP, kEditItems, 6}};
constexpr AfxMenuTemplate kEditMenus[] = {{330, kEditBar, 1}};
constexpr AfxResourceSet kEditResources = {u"test",    nullptr, 0,       nullptr, 0,
                                           kEditMenus, 1,       nullptr, 0};

// The driver's clock follows a modal loop waiting for queued input.
void AdvanceTo(uint32_t due) {
  // The difference is taken as a signed number, so it stays right when the 32-bit clock wraps: due
  // 5 at 0xFFFFFFFE gives 7 to advance. A time already past gives a negative number and the clock
  // stays where it is.
  if (int32_t(due - Drv_Now()) > 0) Drv_Advance(due - Drv_Now());
}

TEST_F(NativeControlTest, HoldOpensTheEditMenuAndRunsItsCommand) {
  // The resources and the clock hook are set for the whole program, not for this view, so the test
  // takes both out again at its end. Without the clock hook the menu's modal loop would have no
  // one to move the driver's clock.
  Afx_SetProgramResources(&kEditResources);
  Afx_SetModalClockHook(AdvanceTo);
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  Place(c, 10, 40);
  SetWindowTextW(w, u"abc");
  RECT r = Rect(w);
  struct Case {
    std::vector<uint32_t> keys;  // in the open menu
    std::u16string after;        // the field's text
    int32_t sel_end;             // EM_GETSEL's end afterwards
  } cases[] = {
      {{VK_UP, VK_RETURN}, u"abc", 3},      // Select All, the last item
      {{VK_ESCAPE}, u"abc", 3},             // dismissed: nothing more
      {{VK_UP, VK_UP, VK_RETURN}, u"", 0},  // Clear
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&k - cases));
    // Each round starts without a selection, so that an end of 3 can come only from Select All.
    // The round that clears the text is the last, because the others expect "abc".
    SendMessageW(w, EM_SETSEL, 0, 0);
    fake_.events.clear();
    Drv_PenDown(r.left + 4, r.top + 4);
    Drv_Wait(600);
    Drv_PenUp(r.left + 4, r.top + 4);
    Drv_Wait(50);
    // Up in a freshly opened menu goes to the last item, Select All. A second Up steps over the
    // separator to Clear.
    for (uint32_t key : k.keys) Drv_Key(key);
    Drv_Settle();
    EXPECT_EQ(Only("down").size(), 1u);
    EXPECT_EQ(TextOf(w), k.after);
    // The selection is compared after the two rounds that run a command. The Escape round has one
    // key and leaves the text, so both conditions are false and it is skipped.
    if (k.keys.size() > 1 || k.after.empty()) {
      DWORD end = 0;
      SendMessageW(w, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(int32_t(end), k.sel_end);
    }
  }
  Afx_SetModalClockHook(nullptr);
  Afx_SetProgramResources(nullptr);
}

TEST_F(NativeControlTest, HoldWithoutAMenuLeavesTheTapToTheField) {
  void* c = Make(Desc(FORM_TEXT));
  HWND w = Port_NativeControlWindow(c);
  Place(c, 10, 40);
  RECT r = Rect(w);
  Drv_PenDown(r.left + 4, r.top + 4);
  // The same hold as in the test before, but no program resources are set, so there is no menu to
  // open. The press must then reach the field as an ordinary tap with one down and one up.
  Drv_Wait(600);
  Drv_PenUp(r.left + 4, r.top + 4);
  Drv_Settle();
  EXPECT_EQ(Only("down").size(), 1u);
  EXPECT_EQ(Only("up").size(), 1u);
  EXPECT_EQ(GetFocus(), w) << "the field took the tap";
}

TEST_F(NativeControlTest, DestroyFreesTheTargetAndTheWindow) {
  void* c = Make(Desc(FORM_FILE, 5));
  HWND w = Port_NativeControlWindow(c);
  HWND field = Port_FileControlField(c);
  EXPECT_EQ(fake_.targets, 1);
  // Taken off the list first, because the test destroys the control itself.
  Forget(c);
  Port_DestroyNativeControl(&view_, c, 0);
  EXPECT_EQ(fake_.targets, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(IsWindow(field));
}

TEST_F(NativeControlTest, ControlsOutliveTheirViewWindowUntilDestroyed) {
  void* text = Make(Desc(FORM_TEXT));
  void* file = Make(Desc(FORM_FILE, 4));
  Place(text, 10, 10);
  Port_FocusNativeControl(&view_, text, 0, 0);
  Drv_Type(u"a");
  Drv_Settle();
  // Destroying the view's window takes its child windows along, as Windows does, but the control
  // objects and their targets live on until they are destroyed. In between they answer with a null
  // window, refuse queries and ignore requests.
  DestroyWindow(view_.window);
  EXPECT_EQ(Port_NativeControlWindow(text), nullptr);
  NativeControlRecord q = {0, {}};
  EXPECT_EQ(Query(text, &q), 0);
  Request(text, 8);
  for (void* c : {text, file}) {
    Forget(c);
    Port_DestroyNativeControl(&view_, c, 0);
  }
  EXPECT_EQ(fake_.targets, 0);
  EXPECT_EQ(Port_SuggestionListWindow(), nullptr);
}

TEST_F(NativeControlTest, FailedTargetMeansNoControl) {
  FormControlEngine engine = {};
  // The creation reports a null target, so Make must return null. Nothing then enters made_, which
  // matters because this engine has no function to free a target.
  engine.create_control_target = [](FrameRecord*, intptr_t) -> EventTarget* { return nullptr; };
  Port_SetFormControlEngine(&engine);
  EXPECT_EQ(Make(Desc(FORM_TEXT)), nullptr);
}

TEST_F(NativeControlTest, FieldShowsItsValueOnTheScreen) {
  NativeControlDesc d = Desc(FORM_TEXT);
  StrBuf value = Str_BufFromCStr("WWW");
  d.value = value;
  void* c = Make(d);
  Place(c, 20, 20);
  RECT r = Rect(Port_NativeControlWindow(c));
  // Counts dark pixels inside the field, leaving out two pixels at each edge so that the frame
  // does not count. A pixel is dark when its three channels add up to less than 384, an average
  // below 128.
  auto ink = [&] {
    int32_t dark = 0;
    for (int32_t y = r.top + 2; y < r.bottom - 2; ++y) {
      for (int32_t x = r.left + 2; x < r.right - 2; ++x) {
        COLORREF p = Drv_Pixel(x, y);
        dark += GetRValue(p) + GetGValue(p) + GetBValue(p) < 3 * 128;
      }
    }
    return dark;
  };
  EXPECT_GT(ink(), 20) << "the value is drawn";
  Request(c, 0, 0);
  Drv_RunUntilIdle();
  // Zero dark pixels also means that the field repainted by itself: the test asks for no redraw
  // after the request.
  EXPECT_EQ(ink(), 0) << "request 0 without a value empties the field at once";
  Mem_FreeBuffer(value);
}

TEST_F(NativeControlTest, PushButtonDrawsItsLabelAndPressedState) {
  NativeControlDesc d = Desc(FORM_BUTTON);
  d.background = 0x0000FF;  // blue fill
  d.text_colour = 0xFFFFFF;
  StrBuf label = Str_BufFromCStr("OK");
  d.value = label;
  void* b = Make(d);
  Place(b, 30, 30);
  RECT r = Rect(Port_NativeControlWindow(b));
  // Inside the frame the fill is the button's colour; the label adds white.
  EXPECT_EQ(Drv_Pixel(r.left + 3, r.top + 3), RGB(0, 0, 0xFF));
  bool white = false;
  for (int32_t y = r.top + 2; y < r.bottom - 2; ++y) {
    for (int32_t x = r.left + 2; x < r.right - 2; ++x)
      white |= Drv_Pixel(x, y) == RGB(255, 255, 255);
  }
  EXPECT_TRUE(white) << "the label is drawn";
  std::string png = root_ + "/button.png";
  EXPECT_EQ(Drv_SavePng(png.c_str()), 1);
  // Pressed: the fill moves one pixel right and down.
  SendMessageW(Port_NativeControlWindow(b), BM_SETSTATE, 1, 0);
  UpdateWindow(Port_NativeControlWindow(b));
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(r.right - 2, r.bottom - 2), RGB(0, 0, 0xFF));
  Mem_FreeBuffer(label);
}

TEST_F(NativeControlTest, FrameSelectionSendsTapsToTheView) {
  void* box = Make(Desc(FORM_CHECKBOX));
  Place(box, 20, 20);
  // While the host reports that a selection is being made on the page, a tap over a control
  // belongs to the view, so the control must log neither a down nor an up. The hook is taken out
  // again before TearDown.
  Port_Host()->frame_selection_state = [] { return 1; };
  RECT r = Rect(Port_NativeControlWindow(box));
  Drv_Tap(r.left + 3, r.top + 3);
  Drv_Settle();
  EXPECT_TRUE(Only("down").empty());
  EXPECT_TRUE(Only("up").empty());
  Port_Host()->frame_selection_state = nullptr;
}

TEST_F(NativeControlTest, ListKeysCarryTheCurrentIndex) {
  void* list = Make(Desc(FORM_SELECT, 3));
  AddOption(list, "one", false);
  AddOption(list, "two", true);
  Place(list, 10, 10);
  Port_FocusNativeControl(&view_, list, 0, 0);
  fake_.events.clear();
  Drv_Key(VK_UP);
  Drv_Settle();
  // The key-down carries the index before the key, the key-up the one after.
  std::vector<Event> want = {{"mode", 1, 0},
                             {"keydown", 0x10000 + VK_UP, 0xFFFF},
                             {"mode", 0, 0},
                             {"keyup", 0x10000 + VK_UP, 0xFFFF}};
  // The whole log is compared, not one kind of event, so the order of index and key is checked and
  // an additional event would fail. Up moves the selection from 1 to 0 between the two pairs.
  EXPECT_EQ(fake_.events, want);
}

TEST_F(NativeControlTest, FocusMovedToAControlGoesThroughTheMainView) {
  void* c = Make(Desc(FORM_TEXT));
  Place(c, 10, 10);
  Port_FocusNativeControl(&view_, c, 0, 0);
  ASSERT_EQ(GetFocus(), Port_NativeControlWindow(c));
  // Telling the port that the focus has moved to a control puts the window focus on the main view,
  // not on the control. Giving the control itself the focus is the work of
  // Port_FocusNativeControl.
  Port_ControlFocusMoved(nullptr, &view_, nullptr, nullptr, &view_, c);
  EXPECT_EQ(GetFocus(), view_.window);
  void* file = Make(Desc(FORM_FILE, 4));
  Place(file, 10, 60);
  Port_FocusNativeControl(&view_, file, 0, 0);
  // The file control's own window does not take the focus; its text field does.
  EXPECT_EQ(GetFocus(), Port_FileControlField(file));
  EXPECT_EQ(TextOf(Port_FileControlButton(file)), u"Browse");
}

TEST_F(NativeControlTest, SlotsFillTheirTableWords) {
  UiPlatformTable table = {};
  Port_FillNativeControlSlots(&table);
  EXPECT_EQ(table.create_native_control, Port_CreateNativeControl);
  EXPECT_EQ(table.destroy_native_control, Port_DestroyNativeControl);
  EXPECT_EQ(table.control_focus_moved, Port_ControlFocusMoved);
  EXPECT_EQ(table.focus_native_control, Port_FocusNativeControl);
  // A control is a window object: its first word is its window.
  void* c = Make(Desc(FORM_TEXT));
  // Code that has just the untyped control pointer may read its window from the first word, so no
  // member may be put in front of it.
  EXPECT_EQ(*static_cast<HWND*>(c), Port_NativeControlWindow(c));
}

}  // namespace
