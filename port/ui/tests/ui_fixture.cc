/*
 * Gives the port a font source that enumerates the system's fonts but passes on only the faces a
 * test has listed, matched by both family and character set.
 */
#include "port/ui/tests/ui_fixture.h"

#include "device/ui/gdi.h"

namespace {

std::vector<ListedFace> g_faces;

int KeepListed(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, uint32_t type,
               LPARAM registry) {
  for (const ListedFace& face : g_faces) {
    if (face.family == font->elfLogFont.lfFaceName && face.charset == font->elfLogFont.lfCharSet) {
      return Port_FontEnumCallback(font, metrics, type, registry);
    }
  }
  // Nonzero keeps the enumeration going past an unlisted face.
  return 1;
}

int32_t ListedFaces(FontRegistry* registry) {
  EnumFontFamiliesW(nullptr, nullptr, KeepListed, reinterpret_cast<LPARAM>(registry));
  return registry->count;
}

}  // namespace

void UseOnlyFaces(std::vector<ListedFace> faces) {
  g_faces = std::move(faces);
  Port_SetFontSource(ListedFaces);
}
