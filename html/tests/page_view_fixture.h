// A page view on the headless screen with the whole page pipeline under the
// engine (page_hooks.h) and the frame documents on the instance: documents
// loaded into frame_ are parsed, built into boxes, formatted and painted.
// The page is reset (its form store with its native controls) before the
// view goes. A test adds its own hooks before calling SetUp.
#pragma once

#include "engine/page.h"
#include "engine/tests/headless_view.h"
#include "html/frame_documents.h"
#include "html/html_engine.h"
#include "html/tests/page_hooks.h"

class HtmlPageViewTest : public HeadlessViewTest {
 protected:
  // The engine's hooks go in before the instance is made; the frame
  // documents on the instance.
  void SetUp() override {
    HtmlTest_InstallPageHooks();
    HeadlessViewTest::SetUp();
  }
  void InstallHooks() override { Html_InstallFrameDocuments(&e_); }
  void RemoveHooks() override {
    Html_RemoveFrameDocuments(&e_);
    Html_RemoveEngineHooks();
  }
  void TearDown() override {
    Page_Reset(&frame_->page, 0);
    HeadlessViewTest::TearDown();
  }
};
