// Images and compressed streams among an SVG presentation's resources.
//
// An image (GIF, JPEG or PNG referenced from a document) is decoded as its
// bytes arrive, through the decoder the engine registered for its type, and
// when it has several frames it is played: each frame shows for its display
// time, passes repeat as its loop count says, and every frame change is
// resource event 1. A compressed stream (gzip-wrapped SVG) is inflated by
// the network layer's content decoder into a memory source that the set
// loads as a document of its own under the same parent.
//
// Does not: draw, or check the gzip header's CRC itself (the content
// decoder checks the header, the CRC-32 and length of the trailer, and a
// member cut short). A corrupt or cut stream is reported as code 8 and what
// was inflated before it is still parsed; an image whose data ended while
// its decoder still asked for more is a decode error (code 7) that keeps
// the frames decoded so far.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "imaging/decoded_image.h"
#include "svg/raster/deadline.h"
#include "svg/requests.h"

struct SvgResourceSet;
struct SvgResource;
struct HttpDecoder;

enum : int32_t {
  SVG_IMAGE_NEW = 0,
  SVG_IMAGE_NEEDS_DECODER = 1,
  SVG_IMAGE_DECODING = 2,
  SVG_IMAGE_SHOWING = 3,
  SVG_IMAGE_FINISHED = 4,
  SVG_IMAGE_FAILED = 5,
};

struct SvgImageRecord {
  int32_t resource;
  int32_t state;  // SVG_IMAGE_*
  MemHandle image;  // the DecodedImage
  const ImageDecoderFuncs* decoder;
  MemHandle instance;  // in states 2 and 3 only
  int32_t next_time;   // absolute ms, 0x7FFFFFFF none
  int32_t frame;       // the frame shown, -1 before the first
  int32_t passes;      // passes played
};

struct SvgCompressedRecord {
  int32_t resource;
  int32_t state;             // 0 inflating, 1 done
  SvgMemorySource* output;   // owned by its own resource
  HttpDecoder* decoder;      // null once done
  int32_t consumed;          // input bytes handed to the decoder
  int32_t produced;          // output bytes
  const SvgFetchView* input;  // during a step only
};

int32_t Svg_ImageRecordSize();
int32_t Svg_CompressedRecordSize();

// Null when the pool is full, no decoder is registered for the type, or the
// image cannot be made.
SvgImageRecord* Svg_ImageRecordNew(SvgResourceSet* set, int32_t id, int32_t mime_type);
void Svg_ImageRecordFree(SvgResourceSet* set, SvgImageRecord* record);
int Svg_ImageStep(SvgImageRecord* record, SvgResourceSet* set, const SvgDeadline* deadline,
                  SvgDataSource* source);
int32_t Svg_ImageNextTime(const SvgResource* resource);
int Svg_ImageLoopsDone(const SvgImageRecord* record);
int Svg_ImageFrameReady(const SvgImageRecord* record, int32_t frame);

SvgCompressedRecord* Svg_CompressedRecordNew(SvgResourceSet* set, int32_t id);
void Svg_CompressedRecordFree(SvgResourceSet* set, SvgCompressedRecord* record);
// Makes the output source and adds it as a resource beside the stream's;
// 0 or -6 (nothing kept).
int Svg_CompressedAttachOutput(SvgResourceSet* set, int32_t id, SvgCompressedRecord* record);
int Svg_CompressedStep(SvgCompressedRecord* record, SvgResourceSet* set,
                       const SvgDeadline* deadline, SvgDataSource* source);
