// Fitting a page's images again after the view grew.
#include <gtest/gtest.h>

#include "style/images/image_fit.h"
#include "style/images/image_records.h"
#include "style/images/tests/image_fixture.h"

namespace imgtest {
namespace {

using ImageFitTest = ImagePage;

TEST_F(ImageFitTest, EveryImageChoosesItsDecodeSizeAgain) {
  const std::string first = "http://host/fit1.gif", second = "http://host/fit2.gif";
  Serve(first, SolidGif(8, 4));
  Serve(second, SolidGif(6, 6));
  const CellRef a = Paint_UseRecord(&page_, Request(first, 1));
  const CellRef b = Paint_UseRecord(&page_, Request(second, 2));
  FeedAll();
  Run();
  for (CellRef r : {a, b}) ASSERT_TRUE(Rec(r)->flags & IMG_REC_DECODE_SIZED);
  Paint_RefitPageImages(&page_);
  for (CellRef r : {a, b}) {
    EXPECT_FALSE(Rec(r)->flags & IMG_REC_DECODE_SIZED);
    // What was decoded stays until the next step decides.
    EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
  }
}

}  // namespace
}  // namespace imgtest
