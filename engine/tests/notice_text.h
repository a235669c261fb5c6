// Texts the navigation tests compare: an atom's text, and one line per
// engine message naming its type and the word that matters.
#pragma once

#include <string>

#include "base/strings.h"
#include "engine/message.h"
#include "engine/posters.h"

inline std::string Text(StrAtom atom) {
  return atom != nullptr ? std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom))) : "-";
}

inline std::string Describe(const EngineMessage* m) {
  auto word = [m](int32_t n) { return Eng_MessageWord(m, n); };
  switch (m->type) {
    case ENG_MSG_FRAME_LOAD_STATE:
      return "state " + std::to_string(word(ENG_FRAME_STATE_WORD));
    case ENG_MSG_FRAME_LOAD_EVENT:
      return "event " + std::to_string(word(ENG_FRAME_EVENT_WORD));
    case ENG_MSG_LOCATION_CHANGED:
      return "location " + std::to_string(word(ENG_LOCATION_CODE_WORD));
    case ENG_MSG_BUSY_STATE:
      return "busy " + std::to_string(word(6));
    case ENG_MSG_INPUT_NOTICE:
      return "notice " + std::to_string(word(ENG_NOTICE_SUBTYPE));
    case ENG_MSG_PROCESSOR_ANSWER:
      return "processor answer " + std::to_string(word(ENG_PROCESSOR_KIND_WORD)) + " " +
             Text(reinterpret_cast<StrAtom>(word(ENG_PROCESSOR_URL_WORD)));
    default:
      return "type " + std::to_string(m->type);
  }
}

// Takes every queued message: `note` sees each one first, then it gets its
// type's preset answer with `decision` as the host's decision word.
template <typename Note>
void DrainMessages(EngineInstance* engine, intptr_t decision, Note note) {
  while (Eng_GetMessageCount(engine) > 0) {
    EngineMessage* m = Eng_PopMessage(engine, 0);
    if (m == nullptr) return;
    note(m);
    MessageAnswer answer;
    Eng_PresetAnswer(m, &answer);
    answer.words[0] = decision;
    Eng_DefaultHandleMessage(engine, m, &answer);
  }
}

// Gives the queued messages their presets, one by one, until `stop` holds
// or the queue is empty.
template <typename Stop>
void AnswerPresetsUntil(EngineInstance* engine, Stop stop) {
  while (Eng_GetMessageCount(engine) > 0 && !stop()) {
    EngineMessage* m = Eng_PopMessage(engine, 0);
    if (m == nullptr) return;
    MessageAnswer answer;
    Eng_PresetAnswer(m, &answer);
    Eng_DefaultHandleMessage(engine, m, &answer);
  }
}
