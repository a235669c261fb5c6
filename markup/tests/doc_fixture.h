// The set-up the parse-driver tests share: registries, a loader with the
// file: handler, the markup vocabularies, the document sniffers in the
// resolver, and a record pool with its chain. A derived fixture makes its
// builder in InitBuilder and frees it in TermBuilder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cs_names.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
#include "net/builtin_handlers.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "port/tests/device_root.h"

class DocLoadFixture : public PortDeviceTest {
 protected:
  virtual void InitBuilder() = 0;
  virtual void TermBuilder() = 0;

  void SetUp() override {
    PortDeviceTest::SetUp();
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mimes_, &store_), 1);
    ASSERT_EQ(Load_InitLoader(&loader_, 0, 0, &mimes_, &schemes_), 1);
    ASSERT_EQ(Load_InitFileHandler(&files_, 0, 0), 1);
    ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_FILE, &files_.base), 1);
    Doc_InitVocabRegistry(&vocabularies_);
    Doc_RegisterMarkupVocabularies(&vocabularies_);
    Doc_InitDomSettings(&dom_settings_, &vocabularies_);
    Cs_InitTextOptions(&text_options_, nullptr);
    Load_InitResolverCallbacks(&callbacks_, &group_, &mimes_);
    callbacks_.markup_sniff = Doc_SniffRootType;
    callbacks_.custom_charset = Doc_SniffMetaCharset;
    InitBuilder();
    if (HasFatalFailure()) return;
    Doc_InitRecordPool(&pool_, slots_, DOC_POOL_RECORDS, nullptr, &dom_settings_, &loader_,
                       &callbacks_);
    Doc_SetRecordPool(&pool_word_, &pool_);
    Doc_InitChain(&chain_, &pool_word_);
  }
  void TearDown() override {
    Doc_ChainClear(&chain_);
    for (LoadHandle h : handles_) Load_ReleaseHandle(h);
    TermBuilder();
    Cs_TermTextOptions(&text_options_);
    Load_TermLoader(&loader_);
    Mime_TermRegistry(&mimes_);
    Url_TermSchemeRegistry(&schemes_);
    Coll_TreeTerm(&store_);
    for (StrAtom a : atoms_) Str_AtomRelease(a);
    PortDeviceTest::TearDown();
  }
  StrAtom Atom(const std::string& text) {
    atoms_.push_back(Str_AtomFromBytes(text.data(), static_cast<int32_t>(text.size())));
    return atoms_.back();
  }
  // Appends the bytes to a memory load in pieces (sizes cycle through
  // `pieces`; empty: at once), servicing the chain after each, and
  // finishes the load.
  void FeedMemory(LoadHandle h, const std::string& bytes, const std::vector<size_t>& pieces) {
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
      size_t n = pieces.empty() ? bytes.size() : pieces[i % pieces.size()];
      if (n > bytes.size() - at) n = bytes.size() - at;
      Load_AppendMemoryData(h, bytes.data() + at, static_cast<int32_t>(n));
      at += n;
      int32_t wake = 0x7FFFFFFF;
      Doc_ChainService(&chain_, &wake);
    }
    Load_FinishMemoryData(h);
  }
  // Services the loader and the chain until every document ended.
  int Run(int passes = 10000) {
    for (int i = 0; i < passes; i++) {
      Load_Service(&loader_, nullptr);
      int32_t wake = 0x7FFFFFFF;
      if (Doc_ChainService(&chain_, &wake)) return 1;
    }
    return 0;
  }

  TreeStore store_;
  SchemeRegistry schemes_;
  MimeRegistry mimes_;
  LoaderContext loader_;
  FileHandler files_;
  VocabularyRegistry vocabularies_;
  DomSettings dom_settings_;
  TextOptions text_options_;
  int32_t group_ = CS_GROUP_WESTERN;
  ResolverCallbacks callbacks_;
  intptr_t settings_[1] = {-1};  // parse budget: no limit
  DocumentRecord slots_[DOC_POOL_RECORDS];
  DocumentRecordPool pool_;
  DocumentRecordPool* pool_word_ = nullptr;
  DocumentChain chain_;
  std::vector<LoadHandle> handles_;
  std::vector<StrAtom> atoms_;
};
