// Shared pieces of the certificate list, store and verification tests: the
// test chains made by data/chains/make_chains.sh, and a fixture with the two
// in-memory stores installed in slots 0 and 1 and a link set open on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/cert_verify.h"
#include "crypto/der.h"
#include "crypto/x509.h"

using Bytes = std::vector<uint8_t>;

inline std::string SourceDir() {
  const char* source = getenv("LARK_SOURCE_DIR");
  return std::string(source ? source : ".");
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A test chain file by its name without ".der"; fails the test when missing.
inline const Bytes& Chain(const std::string& name) {
  static std::vector<std::pair<std::string, Bytes>> cache;
  for (const auto& [n, b] : cache)
    if (n == name) return b;
  Bytes bytes = ReadBytes(SourceDir() + "/crypto/tests/data/chains/" + name + ".der");
  EXPECT_FALSE(bytes.empty()) << name;
  cache.emplace_back(name, std::move(bytes));
  return cache.back().second;
}

// 2030-06-01, inside the test chains' validity.
inline TimeValue Now2030() {
  return {X509_DaysFromCivil(2030, 6, 1), 0};
}

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(X509_InitRefStore(&ref_, 32));
    ASSERT_TRUE(X509_InitCopyStore(&copy_, 32));
    X509_ClearStoreSlots(&slots_);
    ASSERT_EQ(X509_SetStoreSlot(&slots_, 0, &ref_.base), 0);
    ASSERT_EQ(X509_SetStoreSlot(&slots_, 1, &copy_.base), 0);
    X509_InitLinkSet(&links_, &slots_);
    ASSERT_EQ(X509_OpenLinkSet(&links_, STORE_READ_WRITE), 0);
  }
  void TearDown() override {
    X509_CloseLinkSet(&links_);
    X509_TermMemStore(&ref_);
    X509_TermMemStore(&copy_);
  }

  // Adds a test chain file to a store; answers the store index.
  int32_t Add(const std::string& name, int32_t type, uint32_t use, int32_t slot = 1,
              const char* display = nullptr) {
    const Bytes& der = Chain(name);
    const AddCertRecord r = {slot, type, use, display, der.data(), int32_t(der.size()), nullptr, 0};
    int32_t index, ds, di;
    const int32_t rc = X509_StoreAdd(&links_, &r, 0, &index, &ds, &di);
    EXPECT_EQ(rc, 0) << name;
    return rc == 0 ? index : -1;
  }

  MemCertStore ref_;
  MemCertStore copy_;
  StoreSlots slots_;
  StoreLinkSet links_;
};

struct ListDeleter {
  void operator()(CertList* l) const { X509_FreeCertList(l); }
};
using ListPtr = std::unique_ptr<CertList, ListDeleter>;

// A list of the given kind holding copies of the named chain files.
inline ListPtr MakeList(int32_t kind, std::initializer_list<const char*> names) {
  ListPtr list(X509_NewCertList(kind));
  for (const char* n : names) {
    const Bytes& der = Chain(n);
    EXPECT_GE(X509_AddCertCopy(list.get(), der.data(), int32_t(der.size()), 0), 0);
  }
  return list;
}
