// A recording handler for parser tests: one canonical line per event,
// errors included, so a whole parse compares as one string.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "markup/sax_parser.h"

struct SaxTrace {
  std::vector<std::string> lines;
  HandlerRef content{};
  HandlerRef error{};
  HandlerRef lexical{};
  int pause_on_start = 0;   // startElement answers 2 (pause)
  int start_answer = 0;     // else startElement answers this
  int empty_element = 0;    // isEmptyElement says yes for "br"
  int resolve_entities = 0;  // resolveEntity records the expansion it is handed
  // While set (by SaxFeed for a follower): a declared encoding becomes the
  // input's charset, as an owner reading bytes in that charset does.
  SaxInputSource* follow_input = nullptr;
  SaxCallbacks callbacks{};

  // Stores the three handlers (and callbacks) into the parser.
  void Attach(SaxParser* parser);
  // Lines with neighbouring characters (and ignorable white-space) lines merged.
  std::vector<std::string> Merged() const;
  std::string Joined(bool merged) const;
  // Every run of characters and ignorable white space as one "text" line:
  // what stays the same however the input is cut.
  std::string TextMerged() const;
};

// Feeds `bytes` in chunks cut at `cuts` (ascending offsets), with the given
// budget, and answers the final result; `parse_calls` counts Xml_Parse calls.
// The input starts in `charset`; a `follower` trace switches it to a declared
// encoding.
int SaxFeed(SaxParser* parser, const std::string& bytes, const std::vector<size_t>& cuts,
            int32_t budget, int* parse_calls = nullptr, int32_t charset = 31,
            SaxTrace* follower = nullptr);

// A scratch folder of this test process's own, removed at exit: tests run
// side by side (other trees, other programs) never share a file name.
const std::filesystem::path& SaxScratchDir();
