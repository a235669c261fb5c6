// GIF files for the image tests, the fuzz seeds and the benchmarks.
#include "style/images/tests/gif_writer.h"

#include <algorithm>

namespace imgtest {

namespace {

void Put16(std::string* out, int32_t v) {
  out->push_back(char(v & 0xFF));
  out->push_back(char((v >> 8) & 0xFF));
}

// LZW data with 3-bit codes: a clear code before every two pixels keeps
// the table from growing, so no code ever needs more bits.
std::string LzwData(const std::vector<uint8_t>& pixels) {
  std::vector<int> codes;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 2 == 0) codes.push_back(4);
    codes.push_back(pixels[i] & 3);
  }
  codes.push_back(5);
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    acc |= uint32_t(c) << bits;
    bits += 3;
    while (bits >= 8) {
      bytes.push_back(char(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) bytes.push_back(char(acc & 0xFF));
  std::string out(1, char(2));  // minimum code size
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - at);
    out.push_back(char(n));
    out.append(bytes, at, n);
  }
  out.push_back(0);
  return out;
}

}  // namespace

std::string GifHeader(int32_t width, int32_t height) {
  std::string out = "GIF89a";
  Put16(&out, width);
  Put16(&out, height);
  out.push_back(char(0x81));  // global table of 4 entries
  out.push_back(0);
  out.push_back(0);
  const uint8_t palette[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  out.append(reinterpret_cast<const char*>(palette), 12);
  return out;
}

std::string MakeGif(int32_t width, int32_t height, const std::vector<GifFrame>& frames,
                    int32_t loops) {
  std::string out = GifHeader(width, height);
  if (loops >= 0) {
    out += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    Put16(&out, loops);
    out.push_back(0);
  }
  for (const GifFrame& f : frames) {
    out += "\x21\xF9\x04";
    out.push_back(0);
    Put16(&out, f.delay_cs);
    out.push_back(0);
    out.push_back(0);
    out.push_back(',');
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, f.width);
    Put16(&out, f.height);
    out.push_back(0);
    out += LzwData(f.pixels);
  }
  out.push_back(';');
  return out;
}

std::string SolidGif(int32_t width, int32_t height) {
  GifFrame f{width, height, 0, std::vector<uint8_t>(size_t(width) * height, 1)};
  for (size_t i = f.pixels.size() / 2; i < f.pixels.size(); ++i) f.pixels[i] = 2;
  return MakeGif(width, height, {f}, -1);
}

}  // namespace imgtest
