// Pages whose images load from memory, for the fuzz target and the
// benchmarks: one resource served for every image URL, fed to the page by
// the caller, the engine's decoders, settings at their defaults until the
// caller changes them, and a clock the caller moves.
//
// Does not: give uses geometry beyond one fixed rectangle, dispatch events
// or draw (callers draw through their own drawing table).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/page.h"
#include "engine/page_services.h"
#include "engine/settings.h"
#include "imaging/bmp_decoder.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/mng_decoder.h"
#include "imaging/png_decoder.h"
#include "style/images/image_host.h"

struct MemoryLoad {
  int32_t fed;     // bytes the page has received
  bool complete;   // all of them, and no more will come
  bool aborted;
};

struct MemoryImages {
  PageServices services;
  GifDecoderFuncs gif;
  ImageDecoderFuncs jpeg, png, bmp;
  MngDecoderFuncs mng;
  int32_t settings[ENG_SETTING_COUNT];  // what the host answers; the defaults at start
  uint32_t now;                         // the engine clock, ms
  Rect viewport;                        // also every use's rectangle
  const uint8_t* bytes;                 // the served resource
  int32_t size;
  int32_t type;                         // its content type
  bool copy_data;  // decoders read a copy of exactly the bytes received (bounds checks)
  std::vector<std::unique_ptr<MemoryLoad>> loads;
  std::vector<uint8_t> copy;
  ImageHost host;
};

// Sets up the decoders and the host and installs it; the heap must exist.
void MemImages_Init(MemoryImages* world);
void MemImages_Term(MemoryImages* world);
// A page with empty lists, and its end (records, loads and store).
bool MemImages_OpenPage(MemoryImages* world, PageObject* page);
void MemImages_ClosePage(MemoryImages* world, PageObject* page);
// Gives every load `count` more bytes (-1: all, and completes them).
void MemImages_Feed(MemoryImages* world, int32_t count);
