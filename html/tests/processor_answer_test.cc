// The host's answer to a content processor reaches the document or the page
// it was asked for: the one asked stops waiting and takes the answer, the
// other is left as it was.
#include <gtest/gtest.h>

#include "engine/message.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "html/frame_documents.h"
#include "html/tests/page_view_fixture.h"
#include "markup/doc_driver.h"

namespace {

class ProcessorAnswer : public HtmlPageViewTest {
 protected:
  // Posts the answer message of the kind and hands the host's answer word
  // to the default handling.
  void Answer(intptr_t kind, intptr_t word) {
    ASSERT_EQ(Eng_PostProcessorAnswer(&e_, kind, frame_, 0, nullptr, 0), 1);
    EngineMessage* m = Eng_PopMessage(&e_, Eng_GetMessageCount(&e_) - 1);  // the newest
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->type, ENG_MSG_PROCESSOR_ANSWER);
    const MessageAnswer answer = {{word}};
    EXPECT_EQ(Eng_DefaultHandleMessage(&e_, m, &answer), 1);
  }
};

TEST_F(ProcessorAnswer, TheAnswerReachesTheDocumentOrThePageAsked) {
  ASSERT_TRUE(LoadPage("<html><body><p>text</p></body></html>"));
  DocumentRecord* record = Html_FrameDocumentRecord(frame_);
  ASSERT_NE(record, nullptr);
  struct Case {
    const char* what;
    intptr_t kind, word;
    uint32_t document_after;  // processor state bits of the document
    bool page_waits;          // the page still waits for its answer
  };
  const Case cases[] = {
      {"the document is declined", 0, DOC_ANSWER_DECLINED, DOC_PROC_DECLINED, true},
      {"the document is accepted", 0, 1, 0, true},
      {"the page is answered", 1, 1, DOC_PROC_AWAITED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    record->processorState = DOC_PROC_AWAITED;
    frame_->page.processor_flags |= PROCESSOR_ANSWER_WAITING;
    Answer(c.kind, c.word);
    EXPECT_EQ(record->processorState, c.document_after);
    EXPECT_EQ((frame_->page.processor_flags & PROCESSOR_ANSWER_WAITING) != 0, c.page_waits);
  }
  record->processorState = 0;
  frame_->page.processor_flags &= ~PROCESSOR_ANSWER_WAITING;
}

}  // namespace
