// Registry hive images: the reader must refuse damaged input cleanly. Each
// input is tried as it is and once more with a correct header and checksum,
// so that the key and value records behind the checksum are reached too.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Dev_CheckHiveImage(data, size);
  std::vector<uint8_t> image(data, data + size);
  if (image.size() < 20) return 0;
  uint32_t length = uint32_t(image.size() - 20);
  std::memcpy(image.data(), "LKSPHIVE", 8);
  const uint32_t header[2] = {1, length};
  for (int i = 0; i < 8; ++i) image[8 + i] = uint8_t(header[i / 4] >> (8 * (i % 4)));
  uint32_t crc = uint32_t(crc32(0, image.data() + 16, length));
  for (int i = 0; i < 4; ++i) image[16 + length + i] = uint8_t(crc >> (8 * i));
  Dev_CheckHiveImage(image.data(), image.size());
  return 0;
}
