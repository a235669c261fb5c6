// A page for the image tests: a fake host whose loader feeds each URL's
// bytes in chunks under the test's control, a clock the test moves, the
// real decoders, and a GIF writer for images of chosen sizes, frames,
// delays and loop counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/page.h"
#include "engine/page_services.h"
#include "net/scheme.h"
#include "imaging/bmp_decoder.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "style/images/image_host.h"
#include "style/images/image_records.h"
#include "style/images/tests/gif_writer.h"

namespace imgtest {

struct FakeLoad {
  std::string url;
  std::string bytes;    // all the resource has
  int32_t fed = 0;      // bytes the page has received
  int32_t type = -2;    // content type once known
  bool complete = false;
  bool aborted = false;
  bool drm_asked = false;  // a wrapped load (".dm") was asked its inner type
};

class ImagePage : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Resources the fake loader serves, by URL; the type from the suffix.
  void Serve(const std::string& url, const std::string& bytes);
  // Gives the load of a URL `count` more bytes (-1: all, and completes).
  void Feed(const std::string& url, int32_t count);
  void FeedAll();
  FakeLoad* LoadOf(const std::string& url);
  int32_t Fetches(const std::string& url) const;

  StrAtom Url(const std::string& text);
  CellRef Request(const std::string& url, CellRef node);
  ImageRecord* Rec(CellRef record) { return Paint_Image(&page_, record); }
  // Steps every image until all are idle or `limit_ms` of clock passed;
  // answers the clock moved.
  int32_t Run(int32_t limit_ms = 60000);
  int32_t Step() { return Paint_StepPageImages(&page_); }

  void Set(int32_t index, int32_t value) { settings_[index] = value; }

  PageObject page_{};
  PageServices services_{};
  GifDecoderFuncs gif_{};
  ImageDecoderFuncs png_{};
  ImageDecoderFuncs jpeg_{};
  ImageDecoderFuncs bmp_{};
  ImageHost host_{};
  std::map<int32_t, int32_t> settings_;
  uint32_t now_ = 5000;
  bool images_off_ = false;
  int32_t load_area_ = -1;
  int32_t decode_area_ = 0x7FFFFFFF;
  Rect viewport_ = {0, 0, 240, 320};
  bool fits_width_ = false;  // the frame fits its content to the screen's width
  int64_t heap_bytes_ = 26214400;
  bool accepts_events_ = true;
  std::string document_url_ = "http://host/page.html";
  bool view_suspended_ = false;  // what the host answers for the view holding its drawing
  int32_t clones_ = 0;           // second handles made on the document's load
  std::map<std::string, std::string> served_;
  std::map<std::string, int32_t> fetches_;
  std::vector<std::unique_ptr<FakeLoad>> loads_;
  std::map<CellRef, Rect> rects_;       // geometry of uses
  CellRef canvas_use_ = 0;              // the document's canvas background, 0 none
  std::map<CellRef, Rect> node_rects_;  // of the uses of an element node without their own
  std::vector<std::string> log_;   // invalidations and events
  std::vector<StrAtom> atoms_;
  MemHandle icons_[3] = {};
  TreeStore scheme_pool_{};
  SchemeRegistry schemes_{};
  int32_t font_height_ = -1;  // the default font, -1 none
  int32_t char_width_ = 0;    // its width per byte
  uint32_t image_work_ = 0;   // the engine's image-work word
};

}  // namespace imgtest
