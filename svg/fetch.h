// Loads of SVG resources through the engine's loader: a load record wraps a
// LoadHandle and a content-type resolver as a data source (so the resource
// set polls and reads it like any other), and a fetch starts the load of a
// URL relative to the data source of the requesting document.
//
// Does not: run the loader (the engine's service pass does), or follow
// links. A document that was not itself loaded from a file: URL fetches no
// file: resource.
#pragma once

#include <cstdint>

#include "net/content_type.h"
#include "net/load_jobs.h"
#include "svg/requests.h"

struct SvgLoadRecord {
  SvgDataSource base;     // the load table
  LoadHandle handle;
  ContentTypeResolver resolver;
  int32_t has_resolver;   // 0 when the loader resolves no types
  int32_t status;         // SVG_LOAD_*
  int32_t owns_handle;    // 1: releasing the record releases the handle
  MemHandle locked;       // the data buffer describe locked, until release_data
};

// Fills the table of load records over the engine's loader (alive 0).
void Svg_InitLoadTable(SvgFetchTable* table, LoaderContext* loader);
// A record over the handle (the handle's ownership passes to it), or null
// (the handle stays the caller's).
SvgLoadRecord* Svg_NewLoadRecord(SvgFetchTable* table, LoadHandle handle);
void Svg_LoadRecordDisown(SvgLoadRecord* record);
// 1 when a document from `base` may fetch `target`: a file: URL only for a
// document itself read from a file: URL.
int Svg_FetchAllowed(StrAtom base, StrAtom target);
// Starts a GET of `url` relative to the base source's URL (its referer too)
// in the base's charset; the new record, or null when the load cannot start
// or is not allowed.
SvgLoadRecord* Svg_StartFetch(SvgFetchTable* table, SvgDataSource* base, StrAtom url);
