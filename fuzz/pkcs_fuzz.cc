// Feeds arbitrary bytes to the template decoder under every root the
// importer uses, walks every list it finds, reads PKCS #12 contents and bags
// with a fixed password without the MAC in the way, and runs both importers
// to the end against in-memory stores. Every element record must lie inside
// the input (or inside a block the readers made); any breach traps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "crypto/ber.h"
#include "crypto/cert_import.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/x509.h"

namespace {

// Bounds of the current input, g_end being one past its last byte. LLVMFuzzerTestOneInput sets
// both before the passes run, and Roots and Contents measure pointers against them.
const uint8_t* g_begin;
const uint8_t* g_end;
const uint8_t kPassword[] = "secret";

// Aborts directly instead of using assert, so the checks still hold in a build with NDEBUG.
void Check(bool ok) {
  if (!ok) std::abort();
}

// An absent element passes unchecked, as its other fields need not mean anything. An element may
// end exactly at `end`.
void Inside(const BerElement* e, const uint8_t* begin, const uint8_t* end) {
  if (!Ber_ElementPresent(e)) return;
  Check(e->start >= begin && e->content_length >= 0 && Ber_ElementEnd(e) <= end);
}

// Checks the records of a decoding and walks the lists among them.
void Records(const BerElement* out, int32_t count, const uint8_t* begin, const uint8_t* end,
             int depth) {
  for (int32_t i = 0; i < count; i++) {
    Inside(&out[i], begin, end);
    // Lists are opened at depths 0, 1 and 2. Records at depth 3 are still range-checked but go no
    // deeper, which bounds the recursion.
    if (depth > 2 || !Ber_ElementPresent(&out[i]) || out[i].type->kind != BER_SET_OF) continue;
    BerDecoder d;
    Ber_InitDecoder(&d);
    if (Ber_ListBegin(&d, &out[i]) != 0) continue;
    // Subtracting the first template turns the type pointer back into an index. The entry after a
    // list's own names its element type in `a`, so a list at entry 7 reads entry 8.
    const int32_t element = int32_t(Ber_Template(int32_t(out[i].type - Ber_Template(0)) + 1)->a);
    const int32_t n = Ber_OutputSize(element) / int32_t(sizeof(BerElement));
    BerElement items[16];
    // Must come before Ber_ListNext, which fills `items` with n records for each element.
    Check(n <= 16);
    // Any nonzero answer ends the walk, a decoding error as much as the end of the list. The step
    // cap turns a list that never ends into a trap.
    for (int steps = 0; Ber_ListNext(&d, items) == 0; steps++) {
      Check(steps < 100000);
      Records(items, n, begin, end, depth + 1);
    }
    Ber_ListEnd(&d);
  }
}

void Roots(const uint8_t* p, int32_t n) {
  static const int32_t roots[] = {BER_T_CONTENT_INFO,       BER_T_PFX,
                                  BER_T_AUTH_SAFE,          BER_T_SAFE_CONTENTS,
                                  BER_T_SAFE_BAG,           BER_T_CERT_BAG,
                                  BER_T_PRIVATE_KEY_INFO,   BER_T_ENCRYPTED_KEY_INFO,
                                  BER_T_PKCS12_PBE_PARAMS,  BER_T_SIGNED_DATA,
                                  BER_T_CERTIFICATE_CHOICE, BER_T_ANY};
  BerElement out[16];
  for (int32_t t : roots) {
    // Checked before the decode, which writes this many bytes into `out`.
    Check(Ber_OutputSize(t) <= int32_t(sizeof out));
    if (Ber_Decode(t, p, n, out) != 0) continue;
    Records(out, Ber_OutputSize(t) / int32_t(sizeof(BerElement)), g_begin, g_end, 0);
    // Called on the first record whatever its type, with the results dropped: only a fault or a
    // bad read would show.
    TimeValue time;
    Ber_ElementTime(out, &time);
    Ber_ElementBit(out, 3);
  }
}

// The PKCS #12 readers past the MAC.
void Contents(const uint8_t* p, int32_t n) {
  BerElement pfx[BER_PFX_RECORDS];
  if (Pkcs12_DecodePfx(pfx, p, n) != 0) return;
  Pkcs12_IntegrityMode(pfx);
  BerElement auth[1];
  const uint8_t* data;
  int32_t length;
  uint8_t* block = nullptr;
  if (Pkcs12_DecodeAuthSafe(pfx, auth, &data, &length, &block) == 0) {
    // The result is dropped, so a wrong MAC does not stop the walk below. The length 6 leaves out
    // the terminating NUL of the password.
    Pkcs12_CheckMac(pfx, data, length, kPassword, 6);
    SafeWalker walker;
    memset(&walker, 0, sizeof walker);
    if (Ber_ListBegin(&walker.decoder, auth) == 0) {
      BerElement contents[1];
      int32_t rc;
      // Only -5 ends the loop here. A decoding error or IMPORT_FINISHED moves on to the next
      // contents, and any other failure breaks out.
      for (int steps = 0; (rc = Pkcs12_NextSafeContents(&walker, kPassword, 6, contents)) != -5;
           steps++) {
        Check(steps < 10000);
        if (rc != 0) {
          if (rc == IMPORT_ERR_DECODE || rc == IMPORT_FINISHED) continue;
          break;
        }
        BerDecoder bags;
        Ber_InitDecoder(&bags);
        if (Ber_ListBegin(&bags, contents) == 0) {
          BerElement bag[BER_SAFE_BAG_RECORDS];
          while (Ber_ListNext(&bags, bag) == 0) {
            const uint8_t* value;
            int32_t value_length, kind;
            uint8_t* value_block = nullptr;
            if (Pkcs12_GetBagValue(bag, kPassword, 6, &value, &value_length, &kind, &value_block) ==
                0) {
              // Inside the input, the joined AuthenticatedSafe, the
              // decrypted SafeContents or the bag's own block.
              const auto in = [&](const uint8_t* b, int32_t size) {
                // A null block never matches. For the bag's own block the size passed is
                // value_length itself, so that case holds only when value equals value_block.
                return b && value >= b && value + value_length <= b + size;
              };
              Check(value_length >= 0 &&
                    (in(g_begin, int32_t(g_end - g_begin)) || in(block, length) ||
                     in(walker.data, walker.data_length) || in(value_block, value_length)));
            }
            Pkcs12_FreeBagValue(value_block, value_length);
          }
        }
        Ber_ListEnd(&bags);
      }
    }
    // Released only after the loop, because bag values are compared with walker.data. The joined
    // block goes last, since the list being walked may lie in it.
    Pkcs12_FreeSafeContents(&walker);
    Ber_ListEnd(&walker.decoder);
  }
  Pkcs7_FreeData(block, length);
}

void Importers(const uint8_t* p, int32_t n) {
  MemCertStore store;
  Check(X509_InitCopyStore(&store, 16));
  StoreSlots slots;
  X509_ClearStoreSlots(&slots);
  X509_SetStoreSlot(&slots, 1, &store.base);
  StoreLinkSet links;
  X509_InitLinkSet(&links, &slots);
  CertList* target = nullptr;
  // The importers run only if both calls succeed. Both kinds get the same target list, so PKCS #12
  // meets whatever PKCS #7 left there.
  if (X509_OpenLinkSet(&links, STORE_READ_WRITE) == 0 &&
      X509_StoreExportList(&links, 31, 1, &target) == 0) {
    for (int32_t kind : {IMPORT_PKCS7, IMPORT_PKCS12}) {
      CertImporter* im = X509_NewImporter(kind);
      Check(im != nullptr);
      if (X509_ImporterBegin(im, p, n)) {
        X509_ImporterSetTarget(im, target);
        int asked = 0;
        for (int steps = 0;; steps++) {
          Check(steps < 100000);
          const int32_t rc = X509_ImporterStep(im);
          if (rc == IMPORT_AGAIN) continue;
          if (rc == IMPORT_VERIFIED) {
            X509_ImporterConfirm(im, 1);
            continue;
          }
          if (rc == IMPORT_PASSWORD) {
            // The first two requests get the password. The third and later ones get null with
            // length -1, so the refusal path runs too.
            if (asked++ < 2) {
              X509_ImporterSetPassword(im, kPassword, 6);
            } else {
              X509_ImporterSetPassword(im, nullptr, -1);
            }
            continue;
          }
          break;
        }
      }
      // Reached even when X509_ImporterBegin answers 0. The importer object itself is freed
      // separately, after its contents are ended.
      X509_ImporterEnd(im);
      Mem_Free(im);
    }
    X509_FreeCertList(target);
  }
  X509_CloseLinkSet(&links);
  X509_TermMemStore(&store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once per process and kept between runs. If it fails, every run returns at once.
  static bool heap = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  // The shift binds tighter than the comparison, so 65536 bytes are accepted and 65537 are not.
  // The size therefore always fits the int32_t below.
  if (!heap || size < 1 || size > 1 << 16) return 0;
  g_begin = data;
  g_end = data + size;
  const int32_t n = int32_t(size);
  Roots(data, n);
  Contents(data, n);
  Importers(data, n);
  return 0;
}
