// Script alert, confirm and prompt messages through the browser's listener
// with the real dialogs answering, driven by keys queued before each one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "device/framework/resources.h"
#include "engine/message_words.h"
#include "engine/messages.list.h"
#include "shell/browser_app.h"
#include "shell/browser_listener.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/engine_host.h"
#include "shell/resources.h"
#include "shell/tests/fixture.h"

namespace {

using namespace eng_words;

// Stands in for the browser's listener and keeps what each message reaching Default was answered,
// so a test can check it after Run has returned. The two vectors grow together: the same index
// means the same message.
class Recorder : public CBrowserRequestListener {
 public:
  intptr_t Default(EngineMessage* message, MessageAnswer* answer) override {
    answers.push_back(*answer);
    // The second answer word is read as a text pointer only for a prompt, and only when nonzero;
    // otherwise an empty string is kept. Copying into std::string means the checks don't depend on
    // the pointer's lifetime.
    texts.push_back(message->type == ENG_MSG_SCRIPT_PROMPT && answer->words[1]
                        ? reinterpret_cast<const char*>(answer->words[1])
                        : "");
    return 1;
  }
  std::vector<MessageAnswer> answers;
  std::vector<std::string> texts;  // the prompt's answer text
};

class ScriptMessages : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Afx_SetProgramResources(Shell_Resources());
    Shell_InstallPromptDialogs();
    core_ = std::make_unique<CBrowserCore>();
    listener_.Attach(core_.get());
  }
  // The dialogs are uninstalled first and the program resources cleared only after the core is
  // gone, with the base fixture torn down last.
  void TearDown() override {
    Shell_SetPromptDialogs(nullptr);
    core_.reset();
    Afx_SetProgramResources(nullptr);
    ShellTest::TearDown();
  }
  static intptr_t Buf(const std::string& text) {
    return reinterpret_cast<intptr_t>(Str_BufFromBytes(text.data(), int32_t(text.size())));
  }
  // Sends one message through the listener synchronously. The answer is preset before dispatch, so
  // the listener starts from the engine's preset and not from zeros. Run frees no text buffer
  // itself; Eng_ReleaseMessage is its only cleanup. A null value leaves the default word as
  // Eng_InitMessage set it.
  void Run(intptr_t type, const char* text, const char* value = nullptr) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = type;
    Eng_SetMessageWord(&m, W_SCRIPT_TEXT, Buf(text));
    if (value) Eng_SetMessageWord(&m, W_PROMPT_DEFAULT, Buf(value));
    MessageAnswer answer{};
    Eng_PresetAnswer(&m, &answer);
    Shell_DispatchToListener(&listener_, &m, &answer);
    Eng_ReleaseMessage(&m);
  }
  std::unique_ptr<CBrowserCore> core_;
  Recorder listener_;
};

TEST_F(ScriptMessages, AnsweredByTheDialogs) {
  const struct {
    const char* what;
    intptr_t type;
    std::vector<uint32_t> keys;  // queued before the message
    // In the typed case End puts the caret after the default "hi ", so "yo" gives "hi yo".
    const char16_t* typed;       // after the keys, then Enter
    intptr_t answer;
    const char* text;
  } cases[] = {
      {"confirm, Enter is OK", ENG_MSG_SCRIPT_CONFIRM, {VK_RETURN}, nullptr, 1, ""},
      {"confirm, Escape is Cancel", ENG_MSG_SCRIPT_CONFIRM, {VK_ESCAPE}, nullptr, 0, ""},
      {"confirm, nobody answers", ENG_MSG_SCRIPT_CONFIRM, {}, nullptr, 0, ""},
      {"prompt, typed and OK", ENG_MSG_SCRIPT_PROMPT, {VK_TAB, VK_END}, u"yo", 1, "hi yo"},
      {"prompt, Escape", ENG_MSG_SCRIPT_PROMPT, {VK_ESCAPE}, nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t key : c.keys) Drv_Key(key);
    if (c.typed) {
      Drv_Type(c.typed);
      Drv_Key(VK_RETURN);
    }
    Run(c.type, "a\nb", c.type == ENG_MSG_SCRIPT_PROMPT ? "hi " : nullptr);
    // Calling back() on an empty vector is undefined, so this must stop the test.
    ASSERT_FALSE(listener_.answers.empty());
    EXPECT_EQ(listener_.answers.back().words[0], c.answer);
    EXPECT_EQ(listener_.texts.back(), c.text);
  }
  // An alert always lets the script go on.
  Drv_Key(VK_RETURN);
  // Counts the answers instead of reading one: five cases before, six after the alert.
  const size_t before = listener_.answers.size();
  Run(ENG_MSG_SCRIPT_ALERT, "hello");
  EXPECT_EQ(listener_.answers.size(), before + 1);
}

}  // namespace
