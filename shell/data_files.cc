// The engine's data files.
#include "shell/data_files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/cipher.h"
#include "device/device.h"
#include "engine/cert_lists.h"
#include "engine/data_stores.h"
#include "engine/visited_store.h"
#include "net/password_db.h"
#include "offline/savedforms/saved_forms.h"
#include "offline/webdata/webdata.h"
#include "port/files.h"
#include "shell/dialogs/common/platform.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/storage_cipher.h"

namespace {

constexpr int32_t kMostFileBytes = 64 << 20;  // larger files are not read
constexpr int32_t kReadChunk = 64 << 10;
constexpr int32_t kCertHeadBytes = 24;         // three words and three lengths
constexpr int32_t kCertBlock = 8;
constexpr int32_t kUserCertSlot = 1;           // the store of the certificates the user added
// The array's closing zero is left out, so the marker goes into the cookie file without a
// terminator and the export text follows it directly.
constexpr int32_t kMarkerBytes = sizeof kShellCookieMarker - 1;

// The engine path ("/" separators, UTF-8) of a file of the install folder.
std::string EnginePath(const std::u16string& name) {
  // Folder and name are joined as they are, with no separator added, so the install folder string
  // has to end in one. Backslashes are turned last, which lets callers pass names such as the
  // search folder plus "\\" plus a file name.
  std::string path = Dev_Utf16ToUtf8(static_cast<const char16_t*>(Shell_GetInstallDir()));
  path += Dev_Utf16ToUtf8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A missing core or frame gives a null window, and the message box then simply has no owner.
HWND Owner(CBrowserCore* core) {
  CMainFrame* frame = core ? core->GetMainFrame() : nullptr;
  return frame ? frame->m_hWnd : nullptr;
}

// Existence is tested by opening for reading, so a file that is there but cannot be opened counts
// as absent.
bool Exists(const std::string& path) {
  const PortFile file = Port_FileOpen(path.c_str(), PORT_FILE_READ | PORT_FILE_OPEN);
  if (file == PORT_INVALID_FILE) return false;
  Port_FileClose(file);
  return true;
}

// Writes the whole data into a new file: true when every byte went.
bool WriteNew(const std::string& path, const uint8_t* data, int32_t length) {
  // A length of 0 is valid: the loop does not run and an empty file remains, which is how the
  // stores record that nothing is kept.
  const PortFile file = Port_FileOpen(path.c_str(), PORT_FILE_WRITE | PORT_FILE_REPLACE);
  if (file == PORT_INVALID_FILE) return false;
  bool ok = true;
  for (int32_t done = 0; ok && done < length;) {
    // A write may take only part of the data, so the loop goes on from what was accepted; a count
    // of 0 or less ends it as a failure.
    const int32_t n = Port_FileWrite(file, data + done, length - done);
    ok = n > 0;
    done += ok ? n : 0;
  }
  // The close stands first in the condition so that it runs after a failed write too, and a failed
  // close also makes the whole write fail.
  return Port_FileClose(file) != 0 && ok;
}

// Bytes of a block little-endian.
uint32_t WordAt(const uint8_t* p) {
  // The bytes 01 02 00 00 give 0x0201, which is 513, whatever the byte order of the machine.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The vector must already hold four bytes from this offset; nothing is grown here.
void PutWord(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The enciphered form of data (the block length), or empty when the
// cipher could not run.
std::vector<uint8_t> Encipher(const uint8_t* data, int32_t length) {
  // The first call has no output buffer and only asks for the size; the second does the work. A
  // result that differs from the announced size empties the vector, so callers test for empty
  // instead of an error code.
  std::vector<uint8_t> out(size_t(Shell_StorageCipher(data, length, 1, nullptr)));
  const int32_t n = Shell_StorageCipher(data, length, 1, out.data());
  if (n != int32_t(out.size())) out.clear();
  return out;
}

std::vector<uint8_t> Decipher(const std::vector<uint8_t>& data) {
  // Same two-call pattern as Encipher, with 0 for the direction. The result keeps the fill bytes
  // of the last cipher block, so each caller has to find the real end itself: cookies by the first
  // zero byte, web data by walking its chunks.
  std::vector<uint8_t> out(size_t(Shell_StorageCipher(data.data(), int32_t(data.size()), 0,
                                                      nullptr)));
  const int32_t n = Shell_StorageCipher(data.data(), int32_t(data.size()), 0, out.data());
  if (n != int32_t(out.size())) out.clear();
  return out;
}

// Reads exactly n bytes: false on a short read.
bool ReadExactly(PortFile file, void* out, int32_t n) {
  auto* p = static_cast<uint8_t*>(out);
  for (int32_t done = 0; done < n;) {
    // A read may return fewer bytes than asked for without being at the end, hence the loop. On
    // failure the output may be partly filled and must not be used.
    const int32_t got = Port_FileRead(file, p + done, n - done);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

// ---- Whole files ----

int Shell_ReadInstallFile(const char16_t* name, std::vector<uint8_t>* out) {
  // The output is emptied first, so after a failure the caller never sees bytes from an earlier
  // read. An empty file also returns 0 and cannot be told from a missing one.
  out->clear();
  const PortFile file = Port_FileOpen(EnginePath(name).c_str(), PORT_FILE_READ | PORT_FILE_OPEN);
  if (file == PORT_INVALID_FILE) return 0;
  bool ok = true;
  for (;;) {
    const size_t at = out->size();
    // The limit is tested before each read, so a file is refused once 64 MiB have been gathered,
    // that is after 1024 full chunks, even if the next read would have met the end.
    if (at >= size_t(kMostFileBytes)) {
      ok = false;
      break;
    }
    out->resize(at + size_t(kReadChunk));
    const int32_t n = Port_FileRead(file, out->data() + at, kReadChunk);
    // The vector was grown by a full chunk for the read and is cut back to what arrived, so short
    // reads leave no gap and the last pass, which reads nothing, adds nothing.
    out->resize(at + size_t(n > 0 ? n : 0));
    if (n <= 0) {
      // A count of 0 is the normal end of the file; a negative one is an error, and the part read
      // so far is then dropped below.
      ok = n == 0;
      break;
    }
  }
  Port_FileClose(file);
  if (!ok) out->clear();
  return out->empty() ? 0 : 1;
}

int Shell_WriteInstallFile(const char16_t* name, const char16_t* backup, const uint8_t* data,
                           int32_t length) {
  // The data first goes completely into a temporary file beside the target, so a write that fails
  // half way leaves the existing file untouched. Returns 1 only when the new data stands under the
  // main name.
  const std::string main = EnginePath(name);
  const std::string temporary = EnginePath(std::u16string(name) + kShellTemporarySuffix);
  if (!WriteNew(temporary, data, length)) {
    Port_FileDelete(temporary.c_str());
    return 0;
  }
  // Without a backup name the temporary file is renamed straight onto the main name; the password,
  // web-data and certificate files are written this way.
  if (!backup) return Port_FileRename(temporary.c_str(), main.c_str()) == 0 ? 1 : 0;
  // The previous file waits under the backup name until the new one is in
  // place, and comes back if it cannot be put there.
  const std::string old = EnginePath(backup);
  // A backup left by an earlier run is removed first so that its name is free for the rename that
  // follows.
  Port_FileDelete(old.c_str());
  // This stays false when there was no previous file or it could not be moved, and then there is
  // nothing to bring back or delete later.
  const bool had = Exists(main) && Port_FileRename(main.c_str(), old.c_str()) == 0;
  if (Port_FileRename(temporary.c_str(), main.c_str()) != 0) {
    if (had) Port_FileRename(old.c_str(), main.c_str());
    Port_FileDelete(temporary.c_str());
    return 0;
  }
  // The backup goes only after the new file is in place. Until then it is the one complete earlier
  // copy, and Shell_ReadCookieFile relies on finding it if the program ends between the renames.
  if (had) Port_FileDelete(old.c_str());
  return 1;
}

// ---- The visited-link file ----

int Shell_ReadVisitedFile(CBrowserCore*, std::vector<uint8_t>* out) {
  return Shell_ReadInstallFile(kShellVisitedFile, out);
}

namespace {

// The cookie and visited-link writers: through the backup, and a failure
// is told.
int WriteTelling(CBrowserCore* core, const char16_t* name, const char16_t* backup,
                 const char16_t* failure, const uint8_t* data, int32_t length) {
  // The box appears only when the file could not be written. Failures before that point, such as a
  // cipher that did not run, return 0 from the callers without a message.
  if (Shell_WriteInstallFile(name, backup, data, length)) return 1;
  Shell_MessageBox(Owner(core), failure, kShellFileWriteErrorCaption, MB_ICONHAND);
  return 0;
}

}  // namespace

int Shell_WriteVisitedFile(CBrowserCore* core, const uint8_t* data, int32_t length) {
  return WriteTelling(core, kShellVisitedFile, kShellVisitedBackup, kShellCannotSaveFileText, data,
                      length);
}

int Shell_LoadVisitedLinks(CBrowserCore* core) {
  // The engine pointer counts only once m_engineMade is set; before that the core is treated as
  // having no engine.
  EngineInstance* engine = core && core->m_engineMade ? core->m_engine : nullptr;
  if (!engine) return 0;
  std::vector<uint8_t> bytes;
  if (!Shell_ReadVisitedFile(core, &bytes)) return 0;
  // A file that was read but from which the engine took nothing also gives 0.
  return Eng_LoadVisited(engine, bytes.data(), int32_t(bytes.size())) > 0 ? 1 : 0;
}

int Shell_SaveVisitedLinks(CBrowserCore* core) {
  EngineInstance* engine = core && core->m_engineMade ? core->m_engine : nullptr;
  if (!engine) return 0;
  // The call without a buffer returns the size needed. With nothing to save the function leaves
  // early, and an existing file stays as it is.
  const int32_t size = Eng_SaveVisited(engine, nullptr, 0);
  if (size <= 0) return 0;
  uint8_t* block = new (std::nothrow) uint8_t[size_t(size)];
  if (!block) return 0;
  const int32_t written = Eng_SaveVisited(engine, block, size);
  // The file is replaced only when the second call filled exactly the announced size, so a block
  // that is only partly filled never reaches the disk.
  const int ok = written == size && Shell_WriteVisitedFile(core, block, written);
  delete[] block;
  return ok;
}

// ---- The cookie file ----

int Shell_ReadCookieFile(CBrowserCore*, std::vector<uint8_t>* out) {
  // A run that ended between the two renames of a write left the last
  // file under the backup name only.
  return Shell_ReadInstallFile(kShellCookieFile, out) ||
         Shell_ReadInstallFile(kShellCookieBackup, out);
}

int Shell_WriteCookieFile(CBrowserCore* core, const uint8_t* data, int32_t length) {
  return WriteTelling(core, kShellCookieFile, kShellCookieBackup, kShellCannotSaveCookieText, data,
                      length);
}

int Shell_LoadCookies(CBrowserCore* core, EngineInstance* engine) {
  std::vector<uint8_t> file;
  if (!engine || !Shell_ReadCookieFile(core, &file)) return 0;
  const std::vector<uint8_t> plain = Decipher(file);
  // This also catches a failed decipher, which returns an empty vector, and keeps the marker loop
  // inside the data.
  if (plain.size() < size_t(kMarkerBytes)) return 0;
  for (int32_t i = 0; i < kMarkerBytes; ++i) {
    const uint8_t c = plain[size_t(i)];
    // Only the file's bytes are folded to upper case, so the marker constant itself must hold no
    // lower-case letters or no file would match.
    const uint8_t upper = c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
    if (upper != uint8_t(kShellCookieMarker[i])) return 0;
  }
  // The text ends at its first zero byte: the bytes that filled the last
  // block are no line.
  const auto* text = reinterpret_cast<const char*>(plain.data()) + kMarkerBytes;
  const size_t rest = plain.size() - size_t(kMarkerBytes);
  const void* zero = std::memchr(text, 0, rest);
  const size_t length = zero ? size_t(static_cast<const char*>(zero) - text) : rest;
  return Eng_ImportCookies(engine, text, int32_t(length));
}

namespace {

// The cookie file's bytes: the marker and the export text, enciphered;
// empty when the text or the cipher could not be had.
std::vector<uint8_t> SealedCookies(EngineInstance* engine) {
  // The export returns its length separately, and exactly that many bytes are copied behind the
  // marker before the buffer is freed.
  int32_t length = 0;
  StrBuf text = engine ? Eng_ExportCookies(engine, &length) : nullptr;
  if (!text) return {};
  std::vector<uint8_t> plain(kShellCookieMarker, kShellCookieMarker + kMarkerBytes);
  const auto* bytes = static_cast<const uint8_t*>(*text);
  plain.insert(plain.end(), bytes, bytes + length);
  Mem_FreeBuffer(text);
  const std::vector<uint8_t> sealed = Encipher(plain.data(), int32_t(plain.size()));
  // The readable copy is overwritten before its memory is given back; the enciphered bytes are all
  // that leaves this function.
  std::fill(plain.begin(), plain.end(), 0);
  return sealed;
}

}  // namespace

int Shell_SaveCookies(CBrowserCore* core, EngineInstance* engine) {
  const std::vector<uint8_t> sealed = SealedCookies(engine);
  // An empty result means no engine, no export text or no cipher. The existing cookie file is then
  // kept, not replaced by an empty one.
  if (sealed.empty()) return 0;
  return Shell_WriteCookieFile(core, sealed.data(), int32_t(sealed.size()));
}

// Writes the same bytes through the same backup as Shell_SaveCookies, but needs no core and shows
// no message box, so the return value is the only sign of a failure.
int Shell_SaveCookiesQuietly(EngineInstance* engine) {
  const std::vector<uint8_t> sealed = SealedCookies(engine);
  if (sealed.empty()) return 0;
  return Shell_WriteInstallFile(kShellCookieFile, kShellCookieBackup, sealed.data(),
                                int32_t(sealed.size()));
}

// ---- The password file ----

int Shell_LoadPasswordStore(EngineInstance* engine) {
  std::vector<uint8_t> file;
  if (!engine || !Shell_ReadInstallFile(kShellPasswordFile, &file)) return 0;
  int32_t rc;
  // Two forms are accepted: a file that begins with the database's own 8-byte magic goes to the
  // engine as it is, and any other is deciphered first. Shell_SavePasswordStore writes only the
  // enciphered form or an empty file.
  if (file.size() >= 8 && std::memcmp(file.data(), kAuthDbMagic, 8) == 0) {
    rc = Eng_LoadPasswords(engine, file.data(), int32_t(file.size()));
  } else {
    std::vector<uint8_t> plain = Decipher(file);
    rc = Eng_LoadPasswords(engine, plain.data(), int32_t(plain.size()));
    std::fill(plain.begin(), plain.end(), 0);
  }
  return rc == AUTH_DB_OK ? 1 : 0;
}

int Shell_SavePasswordStore(EngineInstance* engine) {
  // Without the HTTP side there is no store to speak for: the file stays.
  if (!engine || !engine->http_ready) return 0;
  // No kept log-in: an empty file.
  const int32_t size = Eng_SavePasswords(engine, nullptr, 0);
  // An empty file replaces the old one here, so log-ins that have been removed do not come back at
  // the next load. Loading an empty file returns 0 and adds nothing.
  if (size <= 0) return Shell_WriteInstallFile(kShellPasswordFile, nullptr, nullptr, 0);
  std::vector<uint8_t> blob(static_cast<size_t>(size));
  // A second result that differs from the size asked for means the blob is not complete; the
  // function gives up and the old file remains.
  if (Eng_SavePasswords(engine, blob.data(), size) != size) return 0;
  const std::vector<uint8_t> sealed = Encipher(blob.data(), size);
  std::fill(blob.begin(), blob.end(), 0);
  if (sealed.empty()) return 0;
  return Shell_WriteInstallFile(kShellPasswordFile, nullptr, sealed.data(),
                                int32_t(sealed.size()));
}

// ---- The web-data file ----

namespace {

// The bytes of a packed record stream at the start of a deciphered block:
// its 16-byte head and the whole chunks after it (each a 16-byte header
// with its data length at offset 4, then the data). The zero bytes that
// filled the last cipher block are fewer than a chunk header.
int32_t PackedStreamLength(const std::vector<uint8_t>& bytes) {
  // Example: a 48-byte block whose first chunk states 10 data bytes ends that chunk at 16 + 16 +
  // 10 = 42. The 6 bytes left are too few for another header, so the stream length is 42.
  constexpr size_t kHead = 16;
  if (bytes.size() < kHead) return 0;
  size_t at = kHead;
  while (bytes.size() - at >= kHead) {
    // The sum is made in 64 bits, so a huge length read from a damaged file cannot wrap round to a
    // small offset and pass the check below.
    const uint64_t next = at + kHead + uint64_t(WordAt(&bytes[at + 4]));
    // A chunk that would run past the end is left out together with what follows it, and the whole
    // chunks before it still count.
    if (next > bytes.size()) break;
    at = size_t(next);
  }
  return int32_t(at);
}

}  // namespace

int Shell_LoadWebData(WebDataStore* store) {
  std::vector<uint8_t> file;
  if (!store || !Shell_ReadInstallFile(kShellWebDataFile, &file)) return 0;
  std::vector<uint8_t> plain = Decipher(file);
  const int32_t length = PackedStreamLength(plain);
  // The store gets the exact stream length without the fill bytes. A failed decipher gives length
  // 0, and the store is then not called at all.
  const int32_t n = length > 0 ? Store_LoadWebData(store, plain.data(), length) : 0;
  std::fill(plain.begin(), plain.end(), 0);
  return n > 0 ? 1 : 0;
}

int Shell_SaveWebData(WebDataStore* store) {
  if (!store) return 0;
  const int32_t size = Store_SaveWebData(store, nullptr, 0);
  // A negative size is a failure and leaves the file alone, while 0 means an empty store and
  // empties the file. The two must stay apart, or an error would wipe the saved data.
  if (size < 0) return 0;
  if (size == 0) return Shell_WriteInstallFile(kShellWebDataFile, nullptr, nullptr, 0);
  std::vector<uint8_t> stream(static_cast<size_t>(size));
  if (Store_SaveWebData(store, stream.data(), size) != size) return 0;
  const std::vector<uint8_t> sealed = Encipher(stream.data(), size);
  std::fill(stream.begin(), stream.end(), 0);
  if (sealed.empty()) return 0;
  return Shell_WriteInstallFile(kShellWebDataFile, nullptr, sealed.data(), int32_t(sealed.size()));
}

// ---- The certificate file ----

int32_t Shell_SaveCertStore(EngineInstance* engine) {
  CertList* list = nullptr;
  if (!engine || Eng_GetCertList(engine, &list) != 0) return -1;
  // The file starts with four bytes kept free for the record count, which is known only after the
  // loop and filled in at the end. Each record is a length word in the clear followed by an
  // enciphered block of that length.
  std::vector<uint8_t> file(4, 0);
  int32_t count = 0;
  bool ok = true;
  // One cipher object runs over all records in file order, and the loader does the same, so any
  // state carried from block to block stays in step. A null cipher matters only once there is a
  // record to write.
  BlockModeCipher* cipher = Shell_OpenCertCipher(1);
  const int32_t entries = X509_CertListCount(list);
  for (int32_t i = 0; ok && i < entries; ++i) {
    CertListEntry e;
    X509_GetEntry(list, i, &e);
    // Entries that are not in a store, are marked deleted or belong to another slot are skipped. A
    // certificate the user deleted thus disappears from the file at the next save.
    if (!(e.flags & CERT_ENTRY_STORE) || (e.flags & CERT_ENTRY_DELETED) ||
        e.first != uintptr_t(kUserCertSlot))
      continue;
    CertStoreEntry stored;
    if (X509_StoreGet(list->links, kUserCertSlot, int32_t(e.second), &stored) != 0) continue;
    // A missing name or key gets length 0, so the copy below never touches its null pointer.
    const int32_t lengths[3] = {stored.name ? stored.name_length : 0, stored.der_length,
                                stored.key ? stored.key_length : 0};
    const uint8_t* strings[3] = {reinterpret_cast<const uint8_t*>(stored.name), stored.der,
                                 stored.key};
    const int64_t plain = kCertHeadBytes + int64_t(lengths[0]) + lengths[1] + lengths[2];
    // Rounds up to whole cipher blocks. With a 5-byte name, 700 bytes of DER and no key, 24 + 705
    // = 729 becomes 736, and the last 7 bytes stay zero.
    const int32_t padded = int32_t((plain + kCertBlock - 1) / kCertBlock * kCertBlock);
    std::vector<uint8_t> block(size_t(padded), 0);
    PutWord(&block, 0, stored.use);
    // The store flag is joined to the type in one word; the loader takes the type out again with
    // CERT_ENTRY_TYPE_MASK.
    PutWord(&block, 4, uint32_t(stored.type) | CERT_ENTRY_STORE);
    PutWord(&block, 8, uint32_t(kUserCertSlot));
    size_t at = kCertHeadBytes;
    for (int s = 0; s < 3; ++s) {
      // The three lengths lie at offsets 12, 16 and 20, and the strings follow from offset 24 in
      // the same order: name, DER, key. Shell_LoadCertStore depends on this layout.
      PutWord(&block, 12 + size_t(4 * s), uint32_t(lengths[s]));
      if (lengths[s] > 0) std::memcpy(block.data() + at, strings[s], size_t(lengths[s]));
      at += size_t(lengths[s]);
    }
    // The entry's strings are released only after they have been copied into the block; the
    // pointers taken above must not be used past this call.
    X509_StoreRelease(list->links, kUserCertSlot, int32_t(e.second), &stored);
    const size_t head = file.size();
    file.resize(head + 4 + size_t(padded));
    PutWord(&file, head, uint32_t(padded));
    // A missing cipher or a short result ends the loop, and the function then returns -1 without
    // writing, so the previous file stays.
    ok = cipher && Crypt_BlockModeUpdate(cipher, block.data(), uint32_t(padded),
                                         file.data() + head + 4) == uint32_t(padded);
    std::fill(block.begin(), block.end(), 0);
    ++count;
  }
  Shell_CloseCertCipher(cipher);
  // The list taken from Eng_GetCertList is given back before the failure return, so both outcomes
  // pass through this call.
  Eng_SetCertList(engine, list);
  if (!ok) return -1;
  PutWord(&file, 0, uint32_t(count));
  if (count == 0) file.clear();  // no certificate of the user's: an empty file
  return Shell_WriteInstallFile(kShellCertFile, nullptr, file.data(), int32_t(file.size()))
             ? count
             : -1;
}

int32_t Shell_LoadCertStore(EngineInstance* engine) {
  CertList* list = nullptr;
  // Returns -1 only when there is no engine or no list. A missing, empty or unreadable file is no
  // error and gives 0 certificates added.
  if (!engine || Eng_GetCertList(engine, &list) != 0) return -1;
  int32_t added = 0;
  const PortFile file =
      Port_FileOpen(EnginePath(kShellCertFile).c_str(), PORT_FILE_READ | PORT_FILE_OPEN);
  uint8_t word[4];
  BlockModeCipher* cipher = nullptr;
  // The cipher is opened only after the count word was read; without it the count is 0 and the
  // loop does not run.
  if (file != PORT_INVALID_FILE && ReadExactly(file, word, 4))
    cipher = Shell_OpenCertCipher(0);
  const uint32_t count = cipher ? WordAt(word) : 0;
  for (uint32_t r = 0; r < count; ++r) {
    // The count comes from the file and is not relied on alone: the first short read ends the
    // loop, and certificates added before it stay.
    if (!ReadExactly(file, word, 4)) break;
    const uint32_t length = WordAt(word);
    if (length == 0) continue;
    // Blocks are whole cipher blocks; anything else is no file of ours.
    if (length % kCertBlock != 0 || length > uint32_t(kMostFileBytes)) break;
    std::vector<uint8_t> block(length);
    if (!ReadExactly(file, block.data(), int32_t(length))) break;
    // Deciphers in place, and does so before the record is judged, so records that are passed over
    // still go through the cipher in order.
    Crypt_BlockModeUpdate(cipher, block.data(), length, block.data());
    // Lengths are multiples of 8 by now, so this stops blocks of 8 or 16 bytes, which are too
    // short for the head words read next.
    if (length < uint32_t(kCertHeadBytes)) break;
    const uint32_t use = WordAt(&block[0]), flags = WordAt(&block[4]), slot = WordAt(&block[8]);
    const uint32_t n1 = WordAt(&block[12]), n2 = WordAt(&block[16]), n3 = WordAt(&block[20]);
    // The lengths are added in 64 bits so that they cannot wrap. In a 736-byte block the strings
    // may take up to 712 bytes; 5 + 700 fits and leaves the 7 fill bytes.
    if (uint64_t(n1) + n2 + n3 > length - uint64_t(kCertHeadBytes)) break;
    const int32_t type = int32_t(flags & CERT_ENTRY_TYPE_MASK);
    // Only the user's store is kept in the file; a record naming another
    // store (or no known type) is passed over.
    if (slot == uint32_t(kUserCertSlot) && type >= STORE_TYPE_ROOT && type <= STORE_TYPE_CRL &&
        n2 > 0) {
      const uint8_t* strings = block.data() + kCertHeadBytes;
      // Copied into a string because the record needs a name that ends in a zero, and in the block
      // the DER bytes follow the name directly.
      const std::string name(reinterpret_cast<const char*>(strings), n1);
      const AddCertRecord record = {kUserCertSlot,
                                    type,
                                    use,
                                    name.empty() ? nullptr : name.c_str(),
                                    strings + n1,
                                    int32_t(n2),
                                    n3 ? strings + n1 + n2 : nullptr,
                                    int32_t(n3)};
      // A certificate the list refuses is just not counted, and the loop goes on with the next
      // record.
      if (X509_AddCertDer(list, &record, 1) >= 0) ++added;
    }
    std::fill(block.begin(), block.end(), 0);
  }
  Shell_CloseCertCipher(cipher);
  if (file != PORT_INVALID_FILE) Port_FileClose(file);
  Eng_SetCertList(engine, list);
  return added;
}

// ---- Search-engine descriptions ----

int32_t Shell_FindTranslateSlot(const int32_t* engines, int32_t k) {
  // Free slots hold -1, so a search for -1 would find the first free slot; callers pass record
  // numbers, which start at 0.
  for (int32_t i = 0; i < kShellTranslateSlots; ++i) {
    if (engines[i] == k) return i;
  }
  return -1;
}

void Shell_SortTranslateSlots(int32_t* engines, CString* names) {
  // Used slots lie together at the front and the first -1 ends them; only that part is sorted.
  int32_t filled = 0;
  while (filled < kShellTranslateSlots && engines[filled] != -1) ++filled;
  for (int32_t i = 1; i < filled; ++i) {
    // An insertion sort that moves both arrays together, so a name stays with its engine. Names C,
    // A, B with engines 4, 7, 2 become A, B, C with 7, 2, 4. Equal names keep their order because
    // only a strictly smaller one moves.
    for (int32_t j = i; j > 0 && names[j].Str() < names[j - 1].Str(); --j) {
      std::swap(engines[j], engines[j - 1]);
      std::swap(names[j], names[j - 1]);
    }
  }
}

namespace {

struct SearchListing {
  std::vector<std::string> names;
};

int CollectName(void* context, const char* name) {
  // The name is copied into the listing, so the files can be read after the folder has been
  // listed.
  static_cast<SearchListing*>(context)->names.emplace_back(name);
  return 0;
}

int32_t CountRecords(SavedFormList* list) {
  int32_t n = 0;
  SavedFormIter* iter = Store_FirstSavedForm(list);
  // The iterator already stands on the first record when it is made, so the count goes up before
  // each step; an empty list gives a null iterator and 0.
  for (bool more = iter != nullptr; more; more = Store_NextSavedForm(iter) != 0) ++n;
  Store_FreeSavedFormIter(iter);
  return n;
}

}  // namespace

int32_t Shell_LoadSearchEngines(SavedFormList* list, CMainFrame* frame) {
  int32_t engines[kShellTranslateSlots];
  std::fill(engines, engines + kShellTranslateSlots, -1);
  CString names[kShellTranslateSlots];
  if (!list) return 0;
  SearchListing listing;
  const std::string folder = EnginePath(kShellSearchFolder);
  Port_ListFiles((folder + "/*.src").c_str(), CollectName, &listing);
  int32_t read = 0, translations = 0;
  for (const std::string& name : listing.names) {
    const std::u16string file = std::u16string(kShellSearchFolder) + u"\\" + Dev_Utf8ToUtf16(name);
    std::vector<uint8_t> text;
    if (!Shell_ReadInstallFile(file.c_str(), &text)) continue;
    ++read;
    // The engine number is the record the file's site becomes.
    const int32_t first = CountRecords(list);
    Store_ParseSearchEngineFile(list, reinterpret_cast<const char*>(text.data()),
                                int32_t(text.size()), 0);
    // The prefix is matched with its letter case. A file takes a slot only if parsing really added
    // a record, since its number would otherwise point at nothing or at a later file's record.
    // Once the slots are full, further such files are treated as ordinary engines.
    if (name.rfind("PageTrans", 0) == 0 && translations < kShellTranslateSlots &&
        CountRecords(list) > first)
      engines[translations++] = first;
  }
  if (frame) {
    // Numbers and names of an earlier load are all replaced, so unused slots end up as -1 with an
    // empty name.
    for (int32_t i = 0; i < kShellTranslateSlots; ++i) {
      frame->m_translateEngines[i] = engines[i];
      frame->m_translateNames[i] = CString();
    }
    CComboBox& selector = frame->m_searchEngineList;
    SavedFormIter* iter = Store_FirstSavedForm(list);
    int32_t k = 0;
    // Here k counts along with the iterator and so matches the record numbers stored in the slots;
    // it has to advance for every record, whether shown or not.
    for (bool more = iter != nullptr; more; more = Store_NextSavedForm(iter) != 0, ++k) {
      StrBuf site = iter->form.name;
      const std::string utf8 =
          site ? std::string(static_cast<const char*>(*site), size_t(Str_BufLength(site))) : "";
      const CString text(Dev_Utf8ToUtf16(utf8));
      const int32_t slot = Shell_FindTranslateSlot(frame->m_translateEngines, k);
      if (slot >= 0) {
        frame->m_translateNames[slot] = text;
      } else if (selector.m_hWnd) {
        const int item = selector.AddString(text);
        // The row carries its record number because translation engines get no row: with records
        // 0, 1, 2 and 1 a translation, the rows hold 0 and 2, so a row's position is not the
        // engine number.
        if (item >= 0) selector.SetItemData(item, DWORD_PTR(k));
      }
    }
    Store_FreeSavedFormIter(iter);
    if (selector.m_hWnd && selector.GetCount() > 0) selector.SetCurSel(0);
    // Sorting comes after the loop, once every slot has its name; before that the names would be
    // empty and the order would mean nothing.
    Shell_SortTranslateSlots(frame->m_translateEngines, frame->m_translateNames);
  }
  // Counts the files that could be read, whether or not parsing added a record from them.
  return read;
}
