/*
 * Packs and unpacks whole files with zlib and lends these functions to the platform port through
 * its host table. Deflating and inflating share one loop, Pump, which reads a chunk, runs the zlib
 * step until its output is drained, and writes what came out. The callers open the files and start
 * the stream before Pump, and end the stream after it whatever it returned. A failed run does not
 * delete its partial target, so the result must be checked before that file is used.
 */
#include "shell/file_compression.h"

#include <zlib.h>

#include <cstdint>
#include <memory>

#include "device/files.h"
#include "port/ui/port_host.h"

namespace {

constexpr uint32_t kChunk = 4096;

struct FileCloser {
  DevHandle handle = INVALID_HANDLE_VALUE;
  ~FileCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

int WriteAll(DevHandle file, const uint8_t* data, uint32_t count) {
  uint32_t done = 0;
  // A short write counts as failure, and an empty chunk succeeds without touching the file.
  return count == 0 || (WriteFile(file, data, count, &done) && done == count);
}

// Runs one zlib stream (deflate or inflate, set up by the caller) from
// `in` to `out` chunk by chunk. 1 at the stream's end.
template <typename Step>
int Pump(z_stream* stream, DevHandle in, DevHandle out, Step step) {
  auto input = std::make_unique<uint8_t[]>(kChunk);
  auto output = std::make_unique<uint8_t[]>(kChunk);
  int flush = Z_NO_FLUSH;
  for (;;) {
    uint32_t got = 0;
    if (flush != Z_FINISH) {
      if (!ReadFile(in, input.get(), kChunk, &got)) return 0;
      // A read of zero bytes is the end of the file. A 10000-byte source is read as 4096, 4096,
      // 1808 and 0, and the last read switches zlib to finishing.
      if (got == 0) flush = Z_FINISH;
    }
    stream->next_in = input.get();
    stream->avail_in = got;
    do {
      stream->next_out = output.get();
      stream->avail_out = kChunk;
      const int result = step(stream, flush);
      // Written before the result is looked at, because the step that ends the stream can also
      // deliver its last bytes.
      if (!WriteAll(out, output.get(), kChunk - stream->avail_out)) return 0;
      if (result == Z_STREAM_END) return 1;
      // No progress without input is normal mid-file; once the input has
      // ended it means the stream is cut short.
      if (result == Z_BUF_ERROR) {
        // A full output buffer is not an error even at the end: the loop goes round again with an
        // empty one.
        if (flush == Z_FINISH && stream->avail_out != 0) return 0;
      } else if (result != Z_OK) {
        return 0;
      }
    } while (stream->avail_out == 0 || stream->avail_in != 0);
    if (flush == Z_FINISH) return 0;
  }
}

// Shell_TempFileName into a caller's buffer; empty when it does not fit (a
// cut name would be another file).
void TempFileNameInto(const char16_t* path, char16_t* out, int32_t size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!path) return;
  const std::u16string name = Shell_TempFileName(path);
  // Equal length is already too long, since the terminator needs a unit: a 10-unit name takes a
  // buffer of 11.
  if (name.size() >= size_t(size)) return;
  name.copy(out, name.size());
  out[name.size()] = 0;
}

}  // namespace

std::u16string Shell_TempFileName(std::u16string_view path) {
  // Both "\Docs\a.dat" and "a.dat" give "\Temp\a.dat.tmp", so sources with the same last component
  // share one temporary file.
  const size_t slash = path.rfind(u'\\');
  std::u16string name = u"\\Temp";
  if (slash == std::u16string_view::npos) name += u'\\';
  name += slash == std::u16string_view::npos ? path : path.substr(slash);
  name += u".tmp";
  return name;
}

int Shell_DeflateFile(const char16_t* target_path, const char16_t* source_path) {
  if (!target_path || !source_path) return 0;
  // Opened before the target is created, so a missing source does not truncate an existing target.
  FileCloser source{CreateFileW(source_path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0)};
  if (source.handle == INVALID_HANDLE_VALUE) return 0;
  FileCloser target{CreateFileW(target_path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0)};
  if (target.handle == INVALID_HANDLE_VALUE) return 0;
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return 0;
  const int done = Pump(&stream, source.handle, target.handle,
                        [](z_stream* s, int flush) { return deflate(s, flush); });
  deflateEnd(&stream);
  return done;
}

int Shell_InflateToTempFile(DevHandle source, const char16_t* source_path) {
  // The source handle stays the caller's: it is read from here but not closed.
  if (source == INVALID_HANDLE_VALUE || !source_path) return 0;
  const std::u16string temp = Shell_TempFileName(source_path);
  FileCloser target{CreateFileW(temp.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0)};
  if (target.handle == INVALID_HANDLE_VALUE) return 0;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return 0;
  const int done = Pump(&stream, source, target.handle,
                        [](z_stream* s, int flush) { return inflate(s, flush); });
  inflateEnd(&stream);
  return done;
}

void Shell_InstallFileCompression(bool on) {
  PortHost* host = Port_Host();
  host->deflate_file = on ? Shell_DeflateFile : nullptr;
  host->inflate_to_temp = on ? Shell_InflateToTempFile : nullptr;
  host->temp_file_name = on ? TempFileNameInto : nullptr;
}

int Shell_WideStringEquals(const char16_t* text, const char16_t* wide) {
  if (!text || !wide) return text == wide;
  // Equal units that are zero mean both strings ended together; if one ends sooner, its terminator
  // differs from the other's unit and stops the loop.
  for (; *text == *wide; ++text, ++wide)
    if (!*text) return 1;
  return 0;
}
