// Where each engine message type keeps its payload: the word numbers the
// posters fill and the host reads. Words are pointer-sized (see
// engine/message.h); a word named for an atom holds a StrAtom, one named
// for a text a StrBuf, one named for a request the first of the 26 words of
// a LoadRequest.
//
// Does not: say who owns what (engine/messages.list does) or read a word.
#pragma once

#include <cstdint>

#include "engine/message.h"
#include "engine/posters.h"

namespace eng_words {

enum : int32_t {
  // Types 0-2: the drop handler finds the instance in the record's last
  // word, which none of them uses otherwise.
  W_DROP_INSTANCE = ENG_MESSAGE_WORDS - 1,
  // Type 0.
  W_LOAD_MARKED = 1,
  W_LOAD_PROCESSOR_HIT = 38,
  W_LOAD_PROCESSOR_RESULT = 39,
  // Type 2.
  W_HISTORY_STEP = 5,
  W_HISTORY_FLAG = 6,
  W_HISTORY_POSITION = 7,
  W_HISTORY_ORIGIN = 8,
  W_HISTORY_COUNT = 11,
  W_HISTORY_LIST = 12,
  W_HISTORY_CACHE = 13,
  W_HISTORY_URL = 14,
  W_HISTORY_SECOND = 15,
  // Type 1.
  W_RESOURCE_REQUEST = 5,
  W_RESOURCE_RECORD = ENG_RESOURCE_RECORD_WORD,
  W_RESOURCE_VALUE = 32,
  W_RESOURCE_ORIGIN = 34,
  // Types 4-7.
  W_HTTP_URL = 5,
  W_HTTP_VALUE = 6,
  W_HTTP_BODY = 7,
  W_CONFIRM_BODY = 6,
  W_REDIRECT_STATUS = 5,
  W_REDIRECT_VALUE = 6,
  W_REDIRECT_METHOD = 7,
  W_REDIRECT_URL = 8,
  W_REDIRECT_LOCATION = 9,
  W_REDIRECT_PROCESSOR_HIT = 10,
  W_REDIRECT_PROCESSOR_RESULT = 11,
  W_AUTH_VALUE_5 = 5,
  W_AUTH_VALUE_6 = 6,
  W_AUTH_CHALLENGE = 7,
  W_AUTH_REALM = 8,
  W_AUTH_USER = 9,
  W_AUTH_PASSWORD = 10,
  W_AUTH_URL = 11,
  W_AUTH_PROXY = 12,
  W_AUTH_PORT = 13,
  W_AUTH_WORD_14 = 14,
  W_AUTH_WORD_15 = 15,
  // Types 8 and 9.
  W_CERT_REASON = 5,
  W_CERT_CHAIN = 6,
  W_CERT_SET = 5,
  // Type 13.
  W_OPEN_NAME = 5,
  W_OPEN_FEATURES = 6,
  W_OPEN_BY = 7,
  W_OPEN_HAS_REQUEST = 8,
  W_OPEN_REQUEST = 9,
  W_OPEN_VALUE = 35,
  W_OPEN_ORIGIN = 37,
  W_OPEN_SCRIPT = 40,
  // Type 15.
  W_PLUGIN_KIND = 5,
  W_PLUGIN_REQUEST = 6,
  W_PLUGIN_FRAME = 7,
  W_PLUGIN_VALUE = 8,
  W_PLUGIN_TEXTS = 9,
  W_PLUGIN_ATOM = 12,
  // Types 22, 23.
  W_FRAME_HOST_ID = 5,
  W_FRAME_VIEW = 6,
  W_FRAME_FRAME = 7,
  W_FRAME_URL = 8,
  W_FRAME_STATE = ENG_FRAME_STATE_WORD,
  W_FRAME_EVENT = ENG_FRAME_EVENT_WORD,
  // Types 25, 26.
  W_LOCATION_FRAME = 5,
  W_LOCATION_VALUE = ENG_LOCATION_CODE_WORD,
  W_LOCATION_ORIGIN = 7,
  W_PROGRESS = 5,
  PROGRESS_WORDS = 9,
  // Types 32-37.
  W_SUMMARY = 4,
  SUMMARY_WORDS = 7,
  W_SUMMARY_URL = 5,
  W_SUMMARY_SECOND = 6,
  W_SUMMARY_BODY = 8,
  W_ELEMENT_URL = 5,
  W_PROCESSOR_VALUE = ENG_PROCESSOR_KIND_WORD,
  W_PROCESSOR_ATOM = ENG_PROCESSOR_URL_WORD,
  W_PROCESSOR_VALUE_6 = 6,
  W_PROCESSOR_VALUE_7 = 7,
  W_PROCESSOR_RESULT = 6,
  W_PROCESSOR_ERROR_ATOM = 7,
  W_SETTINGS_VALUE = 5,
  // Types 3 and 10-12.
  W_COOKIE_URL = 5,
  W_COOKIE_TEXT = 6,
  W_SCRIPT_FRAME = 5,
  W_SCRIPT_TEXT = 6,
  W_SCRIPT_ORIGIN = 7,
  W_PROMPT_DEFAULT = 7,
  W_PROMPT_ORIGIN = 8,
  // Type 14.
  W_CLOSE_FRAME = 5,
  W_CLOSE_VALUE = 6,
  W_CLOSE_ORIGIN = 7,
  // Type 16.
  W_OPTION = 5,
  // Type 19.
  W_DOWNLOAD_RECEIVED = 5,
  W_DOWNLOAD_TOTAL = 6,
  // Types 20, 21, 24.
  W_NOTICE_VIEW = 5,
  W_STATUS_TEXT = 6,
  W_STATUS_BIT = 7,
  W_BUSY_STATE = 6,
  // Type 27.
  W_ERROR_VALUE = 5,
  W_ERROR_HOST = 6,
  W_ERROR_HOST_ID = 7,
  W_ERROR_VIEW = 8,
  W_ERROR_FRAME = 9,
  W_ERROR_URL = 10,
  W_ERROR_FLAGS = 11,
  W_ERROR_VALUE_12 = 12,
  W_ERROR_MARK = 13,
  // Type 31.
  W_FORM_HOST = 5,
  W_FORM_VIEW = 6,
  W_FORM_FRAME = 7,
  W_FORM_FIRST = 8,
  W_FORM_SECOND = 9,
};

}  // namespace eng_words
