// The feed tests' fixture: the three feed builders over the XML token
// source, the two normalisers, and builds of a feed's source tree or of its
// view from a memory load cut in pieces.
#pragma once

#include <string>
#include <vector>

#include "markup/feed_builder.h"
#include "markup/feed_normalizer.h"
#include "markup/tests/doc_fixture.h"
#include "markup/tests/feed_dump.h"
#include "markup/tokenizer.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

class FeedBuilderTest : public DocLoadFixture {
 protected:
  void InitBuilder() override {
    Xml_TokenizerInitXml(&tokenizer_class_);
    Xml_InitTokenSource(&xml_source_, &tokenizer_class_.base);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Doc_InitFeedBuilder(&builders_[i], 29 + i, &schemes_, &text_options_,
                                    &callbacks_, &vocabularies_, settings_, &xml_source_),
                1);
      const FeedBuilderHooks hooks = {this, PostError};
      Doc_SetFeedBuilderHooks(&builders_[i], &hooks);
      pairs_[i] = {&builders_[i].base, &class_};
    }
    for (int atom = 0; atom < 2; ++atom) {
      Doc_InitFeedNormalizer(&normalizers_[atom], atom, &schemes_, &text_options_, &callbacks_,
                             &vocabularies_, settings_);
      const FeedNormalizerHooks hooks = {this, HasTitle, SetTitle};
      Doc_SetFeedNormalizerHooks(&normalizers_[atom], &hooks);
      source_classes_[atom] = {{Doc_FeedSourceBegin, Doc_FeedSourceNodeSize},
                               {&normalizers_[atom].base, &view_class_}};
    }
    for (int i = 0; i < 3; ++i)
      view_pairs_[i] = {&builders_[i].base, &source_classes_[i == 2 ? 1 : 0].base};
  }
  void TermBuilder() override {
    for (FeedBuilder& b : builders_) Doc_TermFeedBuilder(&b);
    for (FeedNormalizer& n : normalizers_) Doc_TermFeedNormalizer(&n);
  }
  static int HasTitle(void* context, DocumentRecord*) {
    return !static_cast<FeedBuilderTest*>(context)->title_.empty();
  }
  static void SetTitle(void* context, DocumentRecord*, const char* text, int32_t length, int32_t) {
    static_cast<FeedBuilderTest*>(context)->title_.assign(text, size_t(length));
  }

  static int PostError(void* context, DocumentRecord*, const SaxException* exception) {
    auto* self = static_cast<FeedBuilderTest*>(context);
    self->errors_.push_back(exception != nullptr ? exception->id : "(none)");
    return 1;
  }

  // Builds the feed of the type (29, 30, 31), handed in pieces of `piece`
  // bytes (0: at once); the source tree's dump.
  std::string Build(int32_t type, const std::string& text, size_t piece = 0,
                    bool view = false) {
    Doc_ChainClear(&chain_);
    title_.clear();
    LoadHandle h = nullptr;
    EXPECT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/dir/feed.xml"), type, CS_UTF8, 0,
                                   &h),
              0);
    if (h == nullptr) return "";
    handles_.push_back(h);
    if (!Doc_ChainBegin(&chain_, h, view ? &view_pairs_[type - 29] : &pairs_[type - 29]))
      return "(no begin)";
    FeedMemory(h, text, piece == 0 ? std::vector<size_t>{} : std::vector<size_t>{piece});
    EXPECT_EQ(Run(), 1);
    if (!dump_) return "(built)";
    if (!view) return DumpTree(&chain_.first.tree);
    return chain_.first.next != nullptr ? DumpView(&chain_.first.next->tree) : "(no view)";
  }
  // The feed's view, built as Build does.
  std::string BuildView(int32_t type, const std::string& text, size_t piece = 0) {
    return Build(type, text, piece, true);
  }

  MarkupTokenizerClass tokenizer_class_;
  SaxTokenSource xml_source_;
  FeedBuilder builders_[3];
  DocumentClass class_ = {nullptr, Doc_FeedSourceNodeSize};
  DocTypePair pairs_[3];
  std::vector<std::string> errors_;
  FeedNormalizer normalizers_[2];
  DocumentClass view_class_ = {nullptr, Doc_FeedViewNodeSize};
  FeedSourceClass source_classes_[2];
  DocTypePair view_pairs_[3];
  std::string title_;
  bool dump_ = true;  // Build answers the dump (false: "(built)", for trees too deep to print)
};

