// The packed record file reader over any bytes, and the writer and reader
// against each other.
//
// Input: byte 0 the mode (low 2 bits) and the piece size the input and
// output move bytes in (the rest); then
//   mode 0: a file, read with the test consumer;
//   mode 1: records made from the bytes are saved and loaded again, and
//           must come back the same;
//   mode 2: as mode 1, but the saved file is damaged by the bytes (offset,
//           value pairs) and every chunk's checksum made right again before
//           it is read, so that the reader's structure checks are reached;
//   mode 3: as mode 0 with the input starving now and then.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/record_file.h"
#include "base/tests/record_test_util.h"

namespace {

using namespace rectest;  // the test records, producer, consumer and memory ends

void Require(bool ok) {
  if (!ok) std::abort();
}

// Records from bytes: each takes a length byte and that many bytes, shared
// out between its fields.
std::vector<Record> MakeRecords(const uint8_t* data, size_t size) {
  std::vector<Record> records;
  size_t at = 0;
  while (at < size && records.size() < 16) {
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    std::string body(reinterpret_cast<const char*>(data + at), n);
    at += n;
    Record r;
    r.number = int32_t(n * 2654435761u);
    r.bytes = body.substr(0, n / 3);
    r.text = body.substr(n / 3, n / 3);
    // Raw data longer than its bytes, to reach several raw chunks.
    if (n % 2) r.raw = std::string(n * 37, char(n));
    records.push_back(r);
  }
  return records;
}

bool SameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// Makes every chunk's checksum right again, as far as the headers lead.
void FixChecksums(std::string& file) {
  for (size_t at = 16; at + 16 <= file.size();) {
    uint32_t length = Get32(file, at + 4);
    if (length > file.size() - at - 16) break;
    uint32_t sum =
        Pkd_Adler32(1, reinterpret_cast<const uint8_t*>(file.data() + at + 16), int32_t(length));
    for (int i = 0; i < 4; ++i) file[at + 8 + i] = char(sum >> (8 * i));
    at += 16 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap || size < 1 || size > 65536) return 0;
  int mode = data[0] & 3;
  int32_t piece = 1 + (data[0] >> 2) * 67;
  ++data;
  --size;

  if (mode == 0 || mode == 3) {
    Consumer consumer;
    Input input;
    input.bytes.assign(reinterpret_cast<const char*>(data), size);
    input.piece = piece;
    input.starve_every = mode == 3 ? 3 : 0;
    int32_t result = rectest::Load(consumer, input);
    Require(result == REC_OK || result == REC_FAILED || result == REC_NO_MEMORY);
    return 0;
  }

  size_t split = mode == 2 ? size / 2 : size;
  std::vector<Record> records = MakeRecords(data, split);
  Producer producer;
  producer.records = records;
  Output output;
  output.piece = piece;
  Require(rectest::Save(producer, output) == REC_OK);
  std::string file = output.bytes;
  if (mode == 2) {
    for (size_t i = split; i + 1 < size; i += 2)
      if (!file.empty()) file[(data[i] * 131u + i) % file.size()] = char(data[i + 1]);
    FixChecksums(file);
  }
  Consumer consumer;
  Input input;
  input.bytes = file;
  input.piece = piece;
  int32_t result = rectest::Load(consumer, input);
  if (mode == 1) {
    Require(result == REC_OK || (records.empty() && result == REC_FAILED));
    Require(SameRecords(consumer.records, records));
  } else {
    Require(result == REC_OK || result == REC_FAILED || result == REC_NO_MEMORY);
  }
  return 0;
}
