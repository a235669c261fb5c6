// Page services: the engine-wide record every page shares (the image-format
// table, the image decoders by content type, the built-in images). It is
// built with the page layer; until then the engine reaches it through this
// table, which the page layer installs on the instance (null while there is
// none: no decoder is found and no built-in image is kept).
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "imaging/decoded_image.h"

struct PageServicesHooks {
  void* services;  // the page layer's record, handed back to every operation
  // Eng_FindDecoder: the decoder registered for a content type, or null.
  const ImageDecoderFuncs* (*find_decoder)(void* services, int32_t content_type);
  // The table new images are made in.
  ImageFormatTable* (*image_formats)(void* services);
  // Built-in image slot 0-2: the DecodedImage it holds, null when empty.
  MemHandle* (*builtin_image)(void* services, int32_t slot);
  // Page_ModulesNextWake and Page_ModulesIdle: ms until the enabled page
  // modules next need service; the idle one runs their idle work (script
  // garbage collection). Either may be null.
  int32_t (*modules_next_wake)(void* services);
  int32_t (*modules_idle)(void* services);
};
