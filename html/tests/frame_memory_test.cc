// A frame document loaded while the C++ heap runs out: each allocation of a
// node of the frame documents' maps (the frame's document, an image's use)
// fails in turn (this program replaces the global operator new), and each
// time the load ends as a result, never an exception out of the hooks; with
// memory back the same frame loads its document again.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "base/charset.h"
#include "base/tests/failing_new.h"
#include "engine/navigation.h"
#include "html/frame_documents.h"
#include "html/tests/page_view_fixture.h"
#include "net/mime.h"

namespace {

// The call (counted from 1 after arming) that fails; 0: none fails.
std::atomic<long> g_fail_at{0};
std::atomic<long> g_calls{0};
std::atomic<bool> g_failed{false};
std::atomic<int> g_kinds_failed{0};  // 1: a document's node, 2: an image use's

// The sizes of the maps' nodes (a key and a value of a pointer's size, of
// a cell's size): only these allocations are counted and failed.
constexpr size_t kDocumentNode = sizeof(std::_Rb_tree_node<std::pair<void* const, void*>>);
constexpr size_t kImageUseNode = sizeof(std::_Rb_tree_node<std::pair<const CellRef, CellRef>>);

}  // namespace

bool FailThisAllocation(size_t size) {
  if (size != kDocumentNode && size != kImageUseNode) return false;
  const long at = g_fail_at.load();
  if (at == 0 || g_calls.fetch_add(1) + 1 != at) return false;
  g_failed = true;
  g_kinds_failed |= size == kDocumentNode ? 1 : 2;
  return true;
}

namespace {

// Allocations of the nodes' sizes come first from the maps: the frame's
// document, then the three images' uses as the build meets them (the
// formatting after them allocates vectors of the same sizes).
constexpr long kMapNodes = 4;

class FrameMemoryTest : public HtmlPageViewTest {
 protected:
  void TearDown() override {
    g_fail_at = 0;
    HtmlPageViewTest::TearDown();
  }
  // Images without a source: each still has its use (its placeholder).
  int Load() { return LoadPage("<html><body><img><div><img></div><img></body></html>"); }
};

TEST_F(FrameMemoryTest, EveryFailedMapInsertionOfALoadIsAResult) {
  ASSERT_EQ(Load(), 1);
  for (long at = 1; at <= kMapNodes; ++at) {
    g_calls = 0;
    g_failed = false;
    g_fail_at = at;
    EXPECT_EQ(Load(), 0) << "failing node " << at;  // the load ends, unbuilt
    g_fail_at = 0;
    EXPECT_TRUE(g_failed) << "failing node " << at;
    ASSERT_EQ(Load(), 1) << "after failing node " << at;
  }
  EXPECT_EQ(g_kinds_failed.load(), 3) << "both maps have had an insertion fail";
}

}  // namespace
