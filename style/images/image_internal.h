// Helpers the image files share; not for other libraries.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"

struct PageObject;

// The running decoder instances over all pages.
struct DecodeCounts {
  int32_t foreground;  // decoders holding a foreground slot
  int32_t background;  // animations past their first frame, re-loops
};
DecodeCounts* ImgInternal_Counts();

int32_t ImgInternal_Setting(PageObject* page, int32_t index);
uint32_t ImgInternal_Now();
CellRef ImgInternal_FirstRecord(PageObject* page);
CellRef ImgInternal_Next(PageObject* page, CellRef cell);
CellRef ImgInternal_FirstChild(PageObject* page, CellRef cell);
bool ImgInternal_IsImage(PageObject* page, CellRef record);
int ImgInternal_EndDecoder(PageObject* page, CellRef record);
// The viewport grown by a margin, in viewport coordinates (the uses'); a
// huge margin is cut so that the edges stay within the coordinates' range.
Rect ImgInternal_GrownViewport(PageObject* page, int32_t margin);

// Holds the engine's image-work word at 1 for its lifetime.
class ImageWork {
 public:
  explicit ImageWork(PageObject* page);
  ~ImageWork();
  ImageWork(const ImageWork&) = delete;
  ImageWork& operator=(const ImageWork&) = delete;

 private:
  PageObject* page_;
  uint32_t saved_;
};
