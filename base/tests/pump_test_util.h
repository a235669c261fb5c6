// Runs a filter class through a pump over a text fed whole or in pieces and
// collects the tokens it writes: the detectors and splitters are tested this
// way, fed whole and cut, and must give the same tokens.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/stream.h"

namespace pumptest {

using Tokens = std::vector<std::pair<int32_t, std::string>>;  // kind, text

struct Collected {
  PipeSink sink;  // first: the writer gets it
  Tokens tokens;
};

inline int Collect(PipeSink* sink, const FilterToken* token, void*) {
  auto* c = reinterpret_cast<Collected*>(sink);
  c->tokens.push_back({token->kind, std::string(reinterpret_cast<const char*>(token->data),
                                                size_t(token->length))});
  return 0;
}

// The tokens of a filter of the class over the text in `mode` (the source's
// charset or mode word), fed in pieces of `step` bytes (0: whole).
inline Tokens PumpTokens(const FilterClass* cls, const std::string& text, int32_t mode,
                         size_t step) {
  Collected collected;
  Filter* filter = Strm_NewFilter(cls);
  EXPECT_NE(filter, nullptr);
  if (!filter) return collected.tokens;
  SinkWriter writer;
  Strm_InitWriter(&writer, Collect);
  Strm_InitSink(&collected.sink, &writer);
  Pump pump;
  Strm_InitPump(&pump, filter, &collected.sink, nullptr);
  std::string buffer = text;
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  PipeSource source;
  Strm_InitSource(&source, data, 0, mode, 0);
  size_t fed = step ? 0 : text.size();
  for (;;) {
    if (step) fed = fed + step < text.size() ? fed + step : text.size();
    Strm_SetSourceData(&source, data, int32_t(fed), fed == text.size());
    int r = Strm_RunPump(&pump, &source, -1);
    EXPECT_NE(r, STRM_PUMP_ERROR);
    if (r == STRM_PUMP_ERROR || (fed == text.size() && r != STRM_PUMP_SUSPENDED)) break;
  }
  Strm_DeleteFilter(filter);
  return collected.tokens;
}

}  // namespace pumptest
