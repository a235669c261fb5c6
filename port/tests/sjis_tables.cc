// The reference Shift_JIS mapping for the port tests, from python3: JIS X 0208 as its shift_jis codec has it, except 0x8160 ->
// U+FF5E; the code page's row 13 (0x87xx) both ways; the IBM rows for
// encoding only, where a character has no other code; and the one-way
// encodings of Yen, overline and the symbols that share a code.
#include <sstream>

#include "base/tests/python_oracle.h"
#include "port/tests/sjis_tables.h"

namespace {

const char kScript[] = R"(
def sjis(b):
    try:
        s = b.decode("shift_jis")
    except UnicodeDecodeError:
        return -1
    return ord(s) if len(s) == 1 else -1
dec = [-1] * 65536
enc = [-1] * 65536
for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
    for trail in range(0x40, 0xFD):
        code = lead << 8 | trail
        u = sjis(bytes([lead, trail]))
        if code == 0x8160: u = 0xFF5E
        if lead == 0x87:
            try: u = ord(bytes([lead, trail]).decode("cp932"))
            except UnicodeDecodeError: u = -1
        dec[code] = u
for code in sorted(range(65536), key=lambda c: (c >> 8) == 0x87):
    if dec[code] >= 0 and enc[dec[code]] < 0: enc[dec[code]] = code
for u in range(0x80): enc[u] = u
for u in range(0xFF61, 0xFFA0): enc[u] = u - 0xFEC0
extra = {0xA5: 0x5C, 0x203E: 0x7E, 0x301C: 0x8160, 0x2225: 0x8161, 0xFF0D: 0x817C,
         0xFFE0: 0x8191, 0xFFE1: 0x8192, 0xFFE2: 0x81CA}
for u, c in extra.items(): enc[u] = c
for code in range(0xFA40, 0xFC4C):
    try: u = ord(bytes([code >> 8, code & 255]).decode("cp932"))
    except (UnicodeDecodeError, TypeError): continue
    if enc[u] < 0: enc[u] = code
port_enc = []
for u in range(65536):
    try: b = chr(u).encode("shift_jis")
    except UnicodeEncodeError: b = b"?"
    port_enc.append(int.from_bytes(b, "big"))
for u, c in {0x2225: 0x8161, 0xFF0D: 0x817C, 0xFFE0: 0x8191, 0xFFE1: 0x8192, 0xFFE2: 0x81CA}.items():
    port_enc[u] = c
port_dec = []
for code in range(65536):
    u = sjis(bytes([code]) if code < 256 else bytes([code >> 8, code & 255]))
    if code >= 256 and code < 0x8140: u = -1
    port_dec.append(u if u >= 0 else 0x3F)
for row in (dec, enc, port_enc, port_dec): print(" ".join(map(str, row)))
)";

SjisTables Make() {
  SjisTables t;
  bool ok = false;
  std::string out = RunPython("-c '" + std::string(kScript) + "'", &ok);
  if (!ok) return t;
  std::istringstream in(out);
  for (std::vector<int32_t>* row : {&t.cs_decode, &t.cs_encode, &t.port_encode, &t.port_decode}) {
    row->resize(65536);
    for (int32_t& v : *row) in >> v;
  }
  t.ok = static_cast<bool>(in);
  return t;
}

}  // namespace

const SjisTables& GetSjisTables() {
  static const SjisTables tables = Make();
  return tables;
}
