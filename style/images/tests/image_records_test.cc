// Image records and uses: one record per URL, the stubs, the page's own
// URL, images off or lazy, reviving, stale uses and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "style/images/image_records.h"
#include "style/images/tests/image_fixture.h"

namespace imgtest {
namespace {

using ImageRecordsTest = ImagePage;

// Three nodes and one style owner ask for the same URL. The record is found by URL, so the four
// uses differ while the record and its single fetch are shared.
TEST_F(ImageRecordsTest, OneRecordPerUrlSharedByFourUsesFetchedOnce) {
  const std::string url = "http://host/a.gif";
  Serve(url, SolidGif(8, 4));
  const CellRef u1 = Request(url, 101);
  const CellRef u2 = Request(url, 102);
  const CellRef u3 = Request(url, 103);
  CellRef style = 0;
  ASSERT_EQ(Paint_AddStyleImageUse(&page_, Url(url), 900, &style), IMG_OK);
  ASSERT_NE(u1, 0u);
  const CellRef r = Paint_UseRecord(&page_, u1);
  for (CellRef u : {u2, u3, style}) EXPECT_EQ(Paint_UseRecord(&page_, u), r);
  EXPECT_EQ(Paint_CountUses(&page_, r), 4);
  EXPECT_EQ(Fetches(url), 1);
  // The flag sits on the shared record, not on the use, so one style use among the four is enough
  // to set it.
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_STYLE_USE);
  // The same node asks again: the same use.
  EXPECT_EQ(Request(url, 102), u2);
  CellRef again = 0;
  // A style use is matched by its owner, 900, and URL just as a node's use is, so asking again
  // hands back the existing one.
  ASSERT_EQ(Paint_AddStyleImageUse(&page_, Url(url), 900, &again), IMG_OK);
  EXPECT_EQ(again, style);
  // Neither repeated request added a use; a fifth here would mean the lookup by owner had failed.
  EXPECT_EQ(Paint_CountUses(&page_, r), 4);
}

TEST_F(ImageRecordsTest, UrlsWrittenInTheDocumentResolveAgainstTheBase) {
  const StrAtom base = Url("http://host/dir/page.html");
  const struct {
    const char* text;
    const char* url;  // the record's URL; null: the stub of no source
  } cases[] = {
      {"pic.gif", "http://host/dir/pic.gif"},
      {" \t\n../up.gif", "http://host/up.gif"},
      {"http://other/x.gif", "http://other/x.gif"},
      {"  ", ""},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    CellRef r = 0;
    // A length of -1 goes with the null text, which strlen must not be given.
    const int32_t length = c.text == nullptr ? -1 : int32_t(std::strlen(c.text));
    ASSERT_EQ(Paint_FindOrCreateImage(&page_, base, c.text, length, 31, 0, &r), IMG_OK)
        << (c.text ? c.text : "(none)");
    if (c.url == nullptr) {
      EXPECT_EQ(r, Paint_ImageStub(&page_, IMG_STUB_NO_SOURCE));
    } else if (c.url[0] == '\0') {
      // Two blanks trim down to nothing. That counts as an empty source and gets its own stub; it
      // does not resolve to the base page itself.
      EXPECT_EQ(r, Paint_ImageStub(&page_, IMG_STUB_EMPTY_SOURCE));
    } else {
      EXPECT_STREQ(Str_AtomText(Rec(r)->url), c.url);
      EXPECT_EQ(Fetches(c.url), 1);
    }
  }
}

// The return value tells which size was given: 1 for the image's own, 0 for the placeholder's. The
// placeholder is measured from the text and font until the image is decoded.
TEST_F(ImageRecordsTest, UnknownSizesGiveThePlaceholdersSize) {
  Serve("http://host/a.gif", SolidGif(30, 20));
  const CellRef u = Request("http://host/a.gif", 1);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Paint_GetImageUseSize(&page_, u, &w, &h, 0), 0);
  EXPECT_EQ(w, IMG_PLACEHOLDER_PAD);  // no icon, no font, no text
  EXPECT_EQ(h, IMG_PLACEHOLDER_PAD);
  font_height_ = 12;
  char_width_ = 6;
  ASSERT_TRUE(Paint_SetImageUseText(&page_, u, "alt", 3));
  EXPECT_EQ(Paint_GetImageUseSize(&page_, u, &w, &h, 0), 0);
  EXPECT_EQ(w, 18 + IMG_PLACEHOLDER_TEXT_PAD);
  EXPECT_EQ(h, 12 + IMG_PLACEHOLDER_PAD);
  FeedAll();
  Run();
  EXPECT_EQ(Paint_GetImageUseSize(&page_, u, &w, &h, 0), 1);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  // A text scale of 512 doubles the size, so the width of 30 becomes 60. The forced placeholder
  // below is doubled as well, padding included.
  Set(IMG_SET_TEXT_SCALE, 512);
  EXPECT_EQ(Paint_GetImageUseSize(&page_, u, &w, &h, 0), 1);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(Paint_GetImageUseSize(&page_, u, &w, &h, 1), 0) << "forced: the placeholder";
  EXPECT_EQ(w, 2 * (18 + IMG_PLACEHOLDER_TEXT_PAD));
}

TEST_F(ImageRecordsTest, PagesOwnUrlIsNeverFetched) {
  const CellRef u = Request(document_url_, 7);
  ASSERT_NE(u, 0u);
  const ImageRecord* rec = Rec(Paint_UseRecord(&page_, u));
  EXPECT_EQ(Fetches(document_url_), 0);
  EXPECT_EQ(rec->load, nullptr);
  // Masking with both flags and comparing for equality requires both to be set; a plain truth test
  // would pass with either one.
  EXPECT_EQ(rec->flags & (IMG_REC_NOT_LOADABLE | IMG_REC_FAILED),
            IMG_REC_NOT_LOADABLE | IMG_REC_FAILED);
  EXPECT_EQ(rec->state, IMG_STATE_IDLE);
}

TEST_F(ImageRecordsTest, APageThatAllowsItFetchesItsOwnUrl) {
  // The permission is needed only while the request is made, since that is when the fetch is
  // decided. It is cleared again before the checks.
  page_.flags |= PAGE_SELF_IMAGES;
  const CellRef u = Request(document_url_, 7);
  page_.flags &= ~uint32_t{PAGE_SELF_IMAGES};
  ASSERT_NE(u, 0u);
  EXPECT_EQ(Fetches(document_url_), 1);
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, u))->flags & IMG_REC_NOT_LOADABLE, 0u);
}

TEST_F(ImageRecordsTest, MissingAndEmptySourcesGetTheirStubs) {
  const CellRef none = Paint_RequestImage(&page_, nullptr, 1, 0, 0);
  const CellRef empty = Paint_RequestImage(&page_, Url(""), 2, 0, 0);
  EXPECT_EQ(Paint_UseRecord(&page_, none), Paint_ImageStub(&page_, IMG_STUB_NO_SOURCE));
  EXPECT_EQ(Paint_UseRecord(&page_, empty), Paint_ImageStub(&page_, IMG_STUB_EMPTY_SOURCE));
  // The whole flag word is compared. A missing source is marked not loadable as well as failed,
  // while an empty one is only failed.
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, none))->flags, IMG_REC_NOT_LOADABLE | IMG_REC_FAILED);
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, empty))->flags, IMG_REC_FAILED);
  EXPECT_TRUE(fetches_.empty());
}

// One way of holding images back: either images are turned off, or they are on and wait for the
// load area to reach them.
struct HeldCase {
  const char* name;
  bool images_off;
  int32_t load_area;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in HeldCase's namespace.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

// Runs each test on a page that holds its images back. The switches are set before the request,
// because the new record is put in the waiting state as it is made.
class HeldImages : public ImagePage, public ::testing::WithParamInterface<HeldCase> {
 protected:
  // The page held as the case says, the URL served; a request for it.
  CellRef HeldRequest(const std::string& url, const std::string& bytes, CellRef node) {
    images_off_ = GetParam().images_off;
    load_area_ = GetParam().load_area;
    Serve(url, bytes);
    return Request(url, node);
  }
};

TEST_P(HeldImages, StayWaitingWithoutAFetchUntilRevived) {
  const std::string url = "http://host/lazy.gif";
  const CellRef u = HeldRequest(url, SolidGif(4, 4), 5);
  const CellRef r = Paint_UseRecord(&page_, u);
  EXPECT_EQ(Rec(r)->state, IMG_STATE_WAITING);
  EXPECT_EQ(Request(url, 6) != 0, true);
  // Node 6 asks a second time and gets the use it already has, so the record ends up with two
  // uses, those of nodes 5 and 6.
  EXPECT_EQ(Paint_UseRecord(&page_, Request(url, 6)), r);
  EXPECT_EQ(Fetches(url), 0);
  // No URL at all: the not-fetched stub.
  EXPECT_EQ(Paint_UseRecord(&page_, Paint_RequestImage(&page_, Url(""), 9, 0, 0)),
            Paint_ImageStub(&page_, IMG_STUB_NOT_FETCHED));
  // Service passes alone do not start a held image; it takes a touch or a restart.
  Run();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_WAITING);
  // With images off a touch revives nothing, so the rest applies to the lazy case only.
  if (GetParam().images_off) return;
  // Painted inside the load area: fetched once, both uses move over.
  Paint_TouchImageUse(&page_, u);
  EXPECT_EQ(Fetches(url), 1);
  // The record is looked up again through the use, since reviving may move the uses to another
  // record and r would then be the old one.
  const CellRef now = Paint_UseRecord(&page_, u);
  EXPECT_EQ(Paint_CountUses(&page_, now), 2);
  EXPECT_EQ(Rec(now)->state, IMG_STATE_FETCHING);
  FeedAll();
  Run();
  EXPECT_TRUE(Rec(now)->flags & IMG_REC_DECODED);
}

// A request to load one image: fetched although images wait to be seen,
// and kept or dropped as the view's decode area says.
TEST_P(HeldImages, ARestartFetchesTheUsesImage) {
  const std::string url = "http://host/asked.gif";
  const CellRef u = HeldRequest(url, SolidGif(4, 4), 5);
  // Use 0 means no use, and the call reports 0 without starting anything.
  EXPECT_EQ(Paint_RestartImageForUse(&page_, 0, 0), 0);
  // This runs for both cases, so an explicit restart fetches even with images turned off, where a
  // touch would not.
  ASSERT_EQ(Paint_RestartImageForUse(&page_, u, 0), 1);
  EXPECT_EQ(Fetches(url), 1);
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, u))->state, IMG_STATE_FETCHING);
  EXPECT_TRUE(Rec(Paint_UseRecord(&page_, u))->flags & IMG_REC_NEEDED);
}

// The page's own URL asked for as an image while images wait: revived, it
// reads the document's own load again instead of fetching it.
TEST_P(HeldImages, TheOwnUrlRevivedReadsTheDocumentsLoad) {
  if (GetParam().images_off) return;          // a touch revives nothing then
  document_url_ = "http://host/picture.gif";  // the frame shows the image itself
  const CellRef u = HeldRequest(document_url_, SolidGif(4, 4), 5);
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, u))->load, nullptr);
  Paint_TouchImageUse(&page_, u);
  const CellRef r = Paint_UseRecord(&page_, u);
  // The URL is served like any other, so a fetch could have succeeded. The zero here and the
  // single clone show that the bytes come from the document's own load.
  EXPECT_EQ(Fetches(document_url_), 0);
  EXPECT_EQ(clones_, 1);
  EXPECT_NE(Rec(r)->load, nullptr);
  EXPECT_EQ(Rec(r)->state, IMG_STATE_FETCHING);
  FeedAll();
  Run();
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
}

// The case name becomes the end of the test's name, as in
// StayWaitingWithoutAFetchUntilRevived/off. GoogleTest needs these names to be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(Cases, HeldImages,
                         ::testing::Values(HeldCase{"off", true, -1}, HeldCase{"lazy", false, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// A source change makes a new use and marks the old one stale instead of freeing it at once. The
// next pass collects it, so code still holding the old reference finds a use there until then.
TEST_F(ImageRecordsTest, ChangingTheSourceLeavesTheOldUseStaleUntilCollected) {
  Serve("http://host/a.gif", SolidGif(4, 4));
  Serve("http://host/b.gif", SolidGif(6, 6));
  const CellRef old = Request("http://host/a.gif", 40);
  ASSERT_TRUE(Paint_SetImageUseText(&page_, old, "alt", 3));
  const CellRef old_record = Paint_UseRecord(&page_, old);
  // Setting the URL the use already has changes nothing and returns the same use.
  EXPECT_EQ(Paint_SetImageSource(&page_, 40, Url("http://host/a.gif"), old), old);
  const CellRef fresh = Paint_SetImageSource(&page_, 40, Url("http://host/b.gif"), old);
  ASSERT_NE(fresh, old);
  EXPECT_TRUE(Paint_Use(&page_, old)->flags & IMG_USE_STALE);
  // The alternative text moves to the new use: it is set there and null on the old one, so only
  // one of them holds it.
  EXPECT_NE(Paint_Use(&page_, fresh)->text, nullptr);
  EXPECT_EQ(Paint_Use(&page_, old)->text, nullptr);
  EXPECT_EQ(Paint_CountUses(&page_, old_record), 1) << "until the page's next pass";
  Step();
  // The old record keeps its load for reuse, unreferenced.
  EXPECT_EQ(Paint_CountUses(&page_, old_record), 0);
  EXPECT_TRUE(Rec(old_record)->flags & IMG_REC_UNREFERENCED);
  EXPECT_NE(Rec(old_record)->load, nullptr);
}

// The box is pointed at the new use on each change, but laid out again only if the size differs or
// is unknown. Starting from 4 x 4, same.gif keeps the layout and wide.gif at 6 x 4 changes it.
// late.gif forces it too, though it would turn out 4 x 4.
TEST_F(ImageRecordsTest, ANewSourceRetargetsTheBoxAndRelaysItOutWhenTheSizeChanges) {
  Serve("http://host/a.gif", SolidGif(4, 4));
  Serve("http://host/same.gif", SolidGif(4, 4));
  Serve("http://host/wide.gif", SolidGif(6, 4));
  Serve("http://host/late.gif", SolidGif(4, 4));
  CellRef use = Request("http://host/a.gif", 40);
  for (const char* url : {"http://host/same.gif", "http://host/wide.gif"}) {
    const CellRef u = Request(url, 41);  // decoded beforehand
    // Marked stale by hand, as a source change would do, so that these helper uses do not stay on
    // node 41.
    Paint_Use(&page_, u)->flags |= IMG_USE_STALE;
  }
  // late.gif is left out of the feeding, which keeps its size unknown when the loop reaches it.
  Feed("http://host/a.gif", -1);
  Feed("http://host/same.gif", -1);
  Feed("http://host/wide.gif", -1);
  Run();
  const struct {
    const char* url;
    const char* box;  // the box's retargeting: "sized" or "waiting"
    bool relayout;
  } cases[] = {
      {"http://host/same.gif", "sized", false},
      {"http://host/wide.gif", "sized", true},
      {"http://host/late.gif", "waiting", true},  // its size is not known yet
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that a relayout logged by an earlier one is not counted again.
    log_.clear();
    const CellRef fresh = Paint_SetImageSource(&page_, 40, Url(c.url), use);
    ASSERT_NE(fresh, 0u) << c.url;
    const std::string retarget =
        "box " + std::to_string(use) + " -> " + std::to_string(fresh) + " " + c.box;
    EXPECT_NE(std::find(log_.begin(), log_.end(), retarget), log_.end()) << c.url;
    const bool relaid = std::find(log_.begin(), log_.end(), "relayout " + std::to_string(fresh)) != log_.end();
    EXPECT_EQ(relaid, c.relayout) << c.url;
    // The next case starts from the use just made; the previous one is stale by now.
    use = fresh;
  }
}

TEST_F(ImageRecordsTest, ANewSourceInsideTheLoadAreaIsFetchedAtOnce) {
  load_area_ = 0;  // lazy: only images whose uses are seen
  Serve("http://host/first.gif", SolidGif(4, 4));
  Serve("http://host/seen.gif", SolidGif(4, 4));
  Serve("http://host/unseen.gif", SolidGif(4, 4));
  const CellRef seen_old = Request("http://host/first.gif", 50);
  const CellRef unseen_old = Request("http://host/first.gif", 51);
  // The place is given by node because the new use's number is not known before the source is set.
  // Node 51 gets none and so counts as unseen.
  node_rects_[50] = {0, 0, 4, 4};
  const CellRef seen = Paint_SetImageSource(&page_, 50, Url("http://host/seen.gif"), seen_old);
  const CellRef unseen = Paint_SetImageSource(&page_, 51, Url("http://host/unseen.gif"), unseen_old);
  // The new uses take their elements' places: only the seen one is inside.
  EXPECT_NE(Rec(Paint_UseRecord(&page_, seen))->state, IMG_STATE_WAITING);
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, unseen))->state, IMG_STATE_WAITING);
  FeedAll();
  Run();
  EXPECT_EQ(Fetches("http://host/seen.gif"), 1);
  EXPECT_EQ(Fetches("http://host/unseen.gif"), 0);
}

// A decoded image's load event is kept as pending on its record while the document refuses events.
// Pending and sent are separate flags, which is how a later pass knows that it still owes the
// event.
TEST_F(ImageRecordsTest, EventsWaitForTheDocumentAndFireOnce) {
  accepts_events_ = false;
  const std::string url = "http://host/e.gif";
  Serve(url, SolidGif(4, 4));
  const CellRef u = Request(url, 77);
  rects_[u] = {0, 0, 4, 4};
  Paint_MarkImageNeeded(&page_, u);
  FeedAll();
  Run();
  const CellRef r = Paint_UseRecord(&page_, u);
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_LOAD_PENDING);
  EXPECT_FALSE(Rec(r)->flags & IMG_REC_LOAD_SENT);
  log_.clear();
  accepts_events_ = true;
  // The page's next service passes deliver it, once.
  Step();
  Step();
  // Two passes ran with events accepted, so a count of 1 shows that the second did not send the
  // event again.
  int loads = 0;
  for (const std::string& line : log_) loads += line == "event 9 node 77";
  EXPECT_EQ(loads, 1);
}

TEST_F(ImageRecordsTest, RepaintsOfASteppingImageRunUnderTheImageWorkWord) {
  Serve("http://host/w.gif", SolidGif(4, 4));
  const CellRef u = Request("http://host/w.gif", 5);
  // This rectangle, keyed by use, is the one expected back in the invalidate line below.
  rects_[u] = {10, 20, 4, 4};
  Paint_MarkImageNeeded(&page_, u);
  FeedAll();
  Run();
  // Once its size is known the box is laid out again; the repaints follow.
  ASSERT_GE(log_.size(), 2u);
  EXPECT_EQ(log_[0], "relayout " + std::to_string(u));
  // The "(work)" mark shows that the repaint ran while the image work word was held; the relayout
  // line before it has no such mark.
  EXPECT_EQ(log_[1], "(work) invalidate 10,20,4,4");
  EXPECT_EQ(image_work_, 0u) << "given back after the step";
}

TEST_F(ImageRecordsTest, AFailedImageFiresItsErrorEventOnce) {
  const std::string url = "http://host/bad.gif";
  // The text opens with a GIF signature but has no valid image after it, so the record has to fail
  // on its contents, not for want of data.
  Serve(url, "GIF89a but not really an image at all, only text here");
  const CellRef u = Request(url, 12);
  FeedAll();
  Run();
  // A second run gives a repeated error event the chance to appear.
  Run();
  const ImageRecord* rec = Rec(Paint_UseRecord(&page_, u));
  EXPECT_TRUE(rec->flags & IMG_REC_FAILED);
  EXPECT_EQ(rec->state, IMG_STATE_IDLE);
  int errors = 0;
  // The two twelves are unrelated: the first is the event's number, the second the node that made
  // the request.
  for (const std::string& line : log_) errors += line == "event 12 node 12";
  EXPECT_EQ(errors, 1);
}

TEST_F(ImageRecordsTest, ReleaseFreesUsesAndSaysWhetherTheRecordCanGo) {
  Serve("http://host/a.gif", SolidGif(4, 4));
  const CellRef u = Request("http://host/a.gif", 3);
  const CellRef r = Paint_UseRecord(&page_, u);
  // With 1 as the third argument the uses are kept, yet the record's type already changes to
  // released. With 0, as further down, the uses are freed too.
  EXPECT_EQ(Paint_ReleaseImageData(&page_, r, 1, 1), 0);
  EXPECT_EQ(Paint_CountUses(&page_, r), 1);
  EXPECT_EQ(Rec(r)->type, LOAD_TYPE_RELEASED);
  // The result says whether the record itself can go. It stays 0 even with no uses left, because
  // the load still hangs on the record.
  EXPECT_EQ(Paint_ReleaseImageData(&page_, r, 0, 1), 0);  // it still has a load
  EXPECT_EQ(Paint_CountUses(&page_, r), 0);
}

}  // namespace
}  // namespace imgtest
