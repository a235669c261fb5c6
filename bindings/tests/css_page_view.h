// A page of the headless screen built through the whole pipeline, with the
// script host and the natives of css_page.h on every window: the fixture of
// the bindings tests that read styles, boxes and controls of a loaded page.
#pragma once

#include <string>

#include "bindings/tests/css_page.h"
#include "html/tests/page_view_fixture.h"

class CssPageViewTest : public HtmlPageViewTest {
 protected:
  void SetUp() override {
    csspage::Records().clear();
    Bind_SetEnvironmentObserver(csspage::OnEnvironment);
    Bind_InstallScriptHost();
    HtmlPageViewTest::SetUp();
  }
  // The script host goes after the instance, whose end it takes part in.
  void TearDown() override {
    HtmlPageViewTest::TearDown();
    Bind_RemoveScriptHost();
    Bind_SetEnvironmentObserver(nullptr);
  }
  bool LoadHtml(const std::string& html) { return csspage::LoadPage(&e_, frame_, html); }
  // Runs the statements as one script; the page settles before a second
  // script records the expression's value as text.
  std::string EvalAfter(const std::string& statements, const std::string& expression) {
    csspage::Records().clear();
    if (!csspage::RunScript(&e_, frame_, statements)) return "(did not run)";
    if (!csspage::RunScript(&e_, frame_, "record(String(" + expression + "))"))
      return "(did not run)";
    return csspage::Records().size() == 1 ? csspage::Records()[0] : "(no record)";
  }
};
