// Fitting a page's images to the view again.
#include "style/images/image_fit.h"

#include "style/images/image_internal.h"
#include "style/images/image_records.h"

// Walks the page's load list and unmarks just the image records, since other load types share that
// list; without lists nothing happens.
void Paint_RefitPageImages(PageObject* p) {
  if (!(p->flags & PAGE_LISTS)) return;
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    ImageRecord* rec = Paint_Image(p, r);
    if (rec->type == LOAD_TYPE_IMAGE) rec->flags &= ~IMG_REC_DECODE_SIZED;
  }
}
