/*
 * Checks the registry calls, from making keys to the hive files behind them. Current-user keys are
 * flushed to user.hive and local-machine keys to machine.hive in the root's registry folder, and
 * the hives are read back from there. Names are compared without case. Data sizes count bytes
 * while key and value name sizes count 16-bit units, and a size argument is both input and output,
 * so the tests set it again before a read that fills a buffer.
 */
#include <fstream>
#include <iterator>
#include <vector>

#include "device/registry.h"
#include "device/tests/fixture.h"

namespace {

using Registry = DeviceTest;

// Gives the text as the raw bytes a value stores, two for each unit: "KX210DV" is 14 bytes, or 16
// with its NUL.
std::vector<uint8_t> Bytes(const char16_t* text, bool with_nul) {
  size_t n = Dev_StrLen(text) + (with_nul ? 1 : 0);
  auto p = reinterpret_cast<const uint8_t*>(text);
  return std::vector<uint8_t>(p, p + n * 2);
}

// Asks for index 0, 1, 2 and so on until a call fails. The size is set afresh in the loop because
// the call replaces the buffer size with the name's length.
std::vector<std::u16string> SubkeyNames(DevKey key) {
  std::vector<std::u16string> names;
  char16_t name[256];
  for (uint32_t i = 0;; ++i) {
    uint32_t size = 256;
    if (RegEnumKeyExW(key, i, name, &size) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

// Gives an empty string when the file cannot be opened, so callers check the size or content.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Registry, KeysAndValuesIgnoreCaseAndKeepBytes) {
  DevKey key;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORVANE\\Larkspan33\\UAData1", &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // A string stored without its NUL reads back without it.
  auto ua = Bytes(u"KX210DV", false);
  ASSERT_EQ(RegSetValueExW(key, u"name", REG_SZ, ua.data(), uint32_t(ua.size())), ERROR_SUCCESS);
  uint32_t index = 1;
  ASSERT_EQ(RegSetValueExW(key, u"UAIndex", REG_DWORD, reinterpret_cast<uint8_t*>(&index), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);

  DevKey again;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\orvane\\LARKSPAN33\\uadata1", &again,
                            &disposition),
            ERROR_SUCCESS);
  // Opening the existing key under another spelling of its path shows that case makes no second
  // key.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  uint32_t type = 0, size = 0;
  // With a null buffer the call succeeds and reports just the type and size.
  ASSERT_EQ(RegQueryValueExW(again, u"NAME", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // Seven units of two bytes; no NUL was added when the value was stored or read.
  EXPECT_EQ(size, 14u);
  std::vector<uint8_t> data(4);
  size = 4;
  // A buffer that is too small is an error, but the size comes back as the 14 bytes needed, ready
  // for the resize and second read.
  EXPECT_EQ(RegQueryValueExW(again, u"name", &type, data.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
  data.resize(size);
  ASSERT_EQ(RegQueryValueExW(again, u"name", &type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(data, ua);
  uint32_t read = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExW(again, u"uaindex", &type, reinterpret_cast<uint8_t*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(RegQueryValueExW(again, u"missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The default value has an empty name.
  auto text = Bytes(u"htmlfile_larkspan3", true);
  // A null name here and the empty name in the query below reach the same value.
  ASSERT_EQ(RegSetValueExW(again, nullptr, REG_SZ, text.data(), uint32_t(text.size())), 0u);
  size = 0;
  EXPECT_EQ(RegQueryValueExW(again, u"", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, text.size());
  EXPECT_EQ(RegDeleteValueW(again, u"NAME"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(again, u"name"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  // The path was made under the current user, and the machine hive does not share it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ORVANE", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(0x12345678), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, EnumeratesInOrderOfMaking) {
  DevKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active", &key, nullptr), 0u);
  // The names are out of sorted order, so a sorted listing would fail the comparison below.
  for (const char16_t* name : {u"02", u"10", u"01"}) {
    DevKey child;
    ASSERT_EQ(RegCreateKeyExW(key, name, &child, nullptr), 0u);
    RegCloseKey(child);
  }
  EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"02", u"10", u"01"}));
  char16_t small[3];
  uint32_t size = 3;  // "02" and its NUL
  // Going in, the size counts room for the NUL; coming out, it is the length without it, so 3
  // becomes 2.
  EXPECT_EQ(RegEnumKeyExW(key, 0, small, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  size = 2;
  // Two units would hold "10" but not its NUL.
  EXPECT_EQ(RegEnumKeyExW(key, 1, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 2u);
  // Three keys have the indexes 0 to 2, so 3 is the end of the list.
  EXPECT_EQ(RegEnumKeyExW(key, 3, small, &size), ERROR_NO_MORE_ITEMS);

  uint32_t a = 1, b = 2;
  RegSetValueExW(key, u"Zeta", REG_DWORD, reinterpret_cast<uint8_t*>(&a), 4);
  RegSetValueExW(key, u"Alpha", REG_DWORD, reinterpret_cast<uint8_t*>(&b), 4);
  char16_t name[16];
  uint32_t name_size = 16, type = 0, data = 0, data_size = 4;
  // Values keep the order in which they were set too: Zeta comes before Alpha.
  ASSERT_EQ(
      RegEnumValueW(key, 0, name, &name_size, &type, reinterpret_cast<uint8_t*>(&data), &data_size),
      ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, name_size), u"Zeta");
  EXPECT_EQ(data, 1u);
  name_size = 16;
  EXPECT_EQ(RegEnumValueW(key, 2, name, &name_size, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  uint32_t subkeys = 0, values = 0, longest = 0, longest_value = 0, longest_data = 0;
  // Longest names are counted in units without the NUL, 2 for "02" and 5 for "Alpha"; longest data
  // is in bytes, 4 for a REG_DWORD.
  ASSERT_EQ(RegQueryInfoKeyW(key, &subkeys, &longest, &values, &longest_value, &longest_data), 0u);
  EXPECT_EQ(subkeys, 3u);
  EXPECT_EQ(longest, 2u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(longest_value, 5u);
  EXPECT_EQ(longest_data, 4u);
  RegCloseKey(key);
}

TEST_F(Registry, DeleteIsRecursiveAndOpenHandlesSeeItGone) {
  DevKey deep, top;
  // One call makes the whole path, the keys in between included.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"http\\Shell\\Open\\Command", &deep, nullptr), 0u);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"HTTP", &top), 0u);
  RegCloseKey(top);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Http"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"http\\Shell", &top), ERROR_FILE_NOT_FOUND);
  uint32_t size = 0;
  // The handle outlives its key: calls on it report the deletion, not a bad handle, and it still
  // has to be closed.
  EXPECT_EQ(RegQueryValueExW(deep, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"http"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(deep);
}

TEST_F(Registry, CopyTreeCopiesValuesAndSubkeys) {
  DevKey http, command, copy;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"http", &http, nullptr), 0u);
  ASSERT_EQ(RegCreateKeyExW(http, u"Shell\\Open\\Command", &command, nullptr), 0u);
  auto text = Bytes(u"\"\\Windows\\iexplore.exe\" %1", true);
  RegSetValueExW(command, nullptr, REG_SZ, text.data(), uint32_t(text.size()));
  uint32_t flags = 2;
  RegSetValueExW(http, u"EditFlags", REG_DWORD, reinterpret_cast<uint8_t*>(&flags), 4);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"http.org", &copy, nullptr), 0u);
  ASSERT_EQ(Dev_RegCopyTree(http, copy), ERROR_SUCCESS);
  DevKey copied;
  // The copy is opened in lower case, so it is found without regard to case like its source.
  ASSERT_EQ(RegOpenKeyExW(copy, u"shell\\open\\command", &copied), 0u);
  std::vector<uint8_t> data(text.size());
  uint32_t size = uint32_t(data.size()), type = 0;
  ASSERT_EQ(RegQueryValueExW(copied, u"", &type, data.data(), &size), 0u);
  EXPECT_EQ(data, text);
  // Copying a key into its own subkey ends.
  DevKey inner;
  // Inner lies within the source, so the copy adds keys to the tree it is reading. A copy that
  // also followed the keys it had just added would go on without end.
  ASSERT_EQ(RegCreateKeyExW(http, u"Inner", &inner, nullptr), 0u);
  EXPECT_EQ(Dev_RegCopyTree(http, inner), ERROR_SUCCESS);
  for (DevKey k : {http, command, copy, copied, inner}) RegCloseKey(k);
}

TEST_F(Registry, FlushWritesAFileAnotherProcessReads) {
  InstallHelper();
  DevKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", &key, nullptr), 0u);
  uint32_t mine = 7;
  // Not flushed yet, so at this point the value is in this process's memory and not in the file.
  RegSetValueExW(key, u"Mine", REG_DWORD, reinterpret_cast<uint8_t*>(&mine), 4);
  // The other process sets its value and flushes at its end; our unflushed
  // value must survive the merge of both.
  EXPECT_EQ(RunHelper(u"reg-set \"from the helper\""), 0u);
  uint32_t size = 0, type = 0;
  // The key opened before the helper ran sees the helper's value without being opened again.
  ASSERT_EQ(RegQueryValueExW(key, u"Shared", &type, nullptr, &size), ERROR_SUCCESS);
  // "from the helper" is 15 units, 16 with the NUL, so 32 bytes.
  EXPECT_EQ(size, 32u);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  std::string image = FileBytes(root_ + "/registry/user.hive");
  EXPECT_EQ(Dev_CheckHiveImage(reinterpret_cast<const uint8_t*>(image.data()), image.size()), 1);
  uint32_t read = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExW(key, u"Mine", &type, reinterpret_cast<uint8_t*>(&read), &size), 0u);
  EXPECT_EQ(read, 7u);
  RegCloseKey(key);

  // A fresh start on the same root reads both from the file.
  ASSERT_EQ(Dev_SetRoot(root_ + "/other"), 1);
  ASSERT_EQ(Dev_SetRoot(root_), 1);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", &key), 0u);
  EXPECT_EQ(RegQueryValueExW(key, u"Mine", &type, nullptr, &size), 0u);
  EXPECT_EQ(RegQueryValueExW(key, u"Shared", &type, nullptr, &size), 0u);
  RegCloseKey(key);
}

TEST_F(Registry, DamagedHiveIsKeptAsideAndTheHiveStartsEmpty) {
  DevKey key;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps\\ORVANE Larkspan33", &key, nullptr), 0u);
  auto dir = Bytes(u"\\Program Files\\Larkspan33", true);
  RegSetValueExW(key, u"InstallDir", REG_SZ, dir.data(), uint32_t(dir.size()));
  // Without this flush there would be no file to damage.
  ASSERT_EQ(RegFlushKey(key), 0u);
  RegCloseKey(key);
  std::string path = root_ + "/registry/machine.hive";
  std::string image = FileBytes(path);
  // Keeps the loops below from passing on an empty or missing file.
  ASSERT_GT(image.size(), 30u);
  // Every cut and every flipped byte is refused by the reader.
  for (size_t cut = 0; cut < image.size(); ++cut)
    EXPECT_EQ(Dev_CheckHiveImage(reinterpret_cast<const uint8_t*>(image.data()), cut), 0);
  // Flips one bit in one byte at a time, so a change at any position, header or data, must be
  // noticed.
  for (size_t i = 0; i < image.size(); ++i) {
    std::string bad = image;
    bad[i] = char(bad[i] ^ 0x40);
    EXPECT_EQ(Dev_CheckHiveImage(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()), 0) << i;
  }
  image[image.size() / 2] ^= 1;
  // Writes behind the registry's back; the next open has to notice the changed file, read it again
  // and refuse it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
  // The key was there before the damage, so not finding it shows that the hive now starts empty.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps", &key), ERROR_FILE_NOT_FOUND);
  // The refused bytes are kept unchanged beside the hive.
  EXPECT_EQ(FileBytes(path + ".damaged"), image);
}

TEST_F(Registry, ReadsAHiveWrittenByAnotherTool) {
  // The seed of the hive fuzz target was written by a Python script from the
  // file layout, not by this code.
  std::string image =
      FileBytes(std::string(DEVICE_SOURCE_DIR) + "/fuzz/corpus/hive_fuzz/user.hive");
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(Dev_CheckHiveImage(reinterpret_cast<const uint8_t*>(image.data()), image.size()), 1);
  // Put in place before the test's first use of a current-user key, so that the open below reads
  // this file.
  std::ofstream(root_ + "/registry/user.hive", std::ios::binary) << image;
  DevKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\orvane\\larkspan33", &key), 0u);
  uint32_t index = 0, size = 4, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"UAIndex", &type, reinterpret_cast<uint8_t*>(&index), &size),
            0u);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(SubkeyNames(key), std::vector<std::u16string>{u"UAData1"});
  RegCloseKey(key);
}

}  // namespace
