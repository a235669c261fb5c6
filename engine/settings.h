// The engine settings record: everything the host configures travels in one
// record of 150 values and 150 changed words (engine/settings.list names
// them, with their types, defaults and where each goes).
//
// Does not: validate what a component does with its values, or push to a
// component that is not built (its values stay in the applied copy; see the
// list). Values are pointer-sized so a text or atom value holds its handle.
//
// The host starts a record with Eng_InitSettings, sets the values it means
// and their changed words, hands it to Eng_ApplySettings and frees it with
// Eng_FreeSettings. Applying copies every changed value into the instance's
// applied copy (texts duplicated, atoms with a reference of their own) and
// runs the pushes of the changed values, in the list's order.
#pragma once

#include <cstdint>

#include "engine/settings.list.h"

struct EngineInstance;

struct EngineSettings {
  intptr_t values[ENG_SETTING_COUNT];  // int, StrBuf or StrAtom by the list's type
  int32_t changed[ENG_SETTING_COUNT];  // nonzero: apply the value
};

void Eng_InitSettings(EngineSettings* settings, int changed);
void Eng_ClearSettingValues(EngineSettings* settings);
void Eng_SetDefaultSettings(EngineSettings* settings);
void Eng_FreeSettings(EngineSettings* settings);
inline void Eng_FreeSettingsAlias(EngineSettings* settings) {
  Eng_FreeSettings(settings);
}

// Sets a text value: a new buffer holding a copy (1), or 0 when out of
// memory (the value is left as it was). Marks it changed.
int Eng_SetSettingText(EngineSettings* settings, int32_t index, const char* text);
// Sets an atom value with a reference of its own. Marks it changed.
int Eng_SetSettingAtom(EngineSettings* settings, int32_t index, const char* text);
void Eng_SetSettingInt(EngineSettings* settings, int32_t index, int32_t value);

// `unused` is kept for callers that pass a third word.
void Eng_ApplySettings(EngineInstance* instance, EngineSettings* settings, intptr_t unused);
void Eng_ApplyDefaultSettings(EngineInstance* instance);
void Eng_ClearAppliedSettings(EngineInstance* instance);
void Eng_FreeAppliedSettings(EngineInstance* instance);

// The browser's identity: a copy of the text becomes the applied user
// agent, the User-Agent line of later requests and the scripts'
// navigator text 0. 1, or 0 for a null text or without memory (the old
// value stays).
int Eng_SetUserAgent(EngineInstance* instance, const char* text);
// Navigator text 1-5 (the values of settings 99-103) for every page
// module; 0 for another index, a null text or without memory.
int Eng_SetNavigatorText(EngineInstance* instance, int32_t index, const char* text);

// The screen size page scripts are told of, and the part of it available
// to pages (pixels; 0 for a word: the device's own).
void Eng_SetScreenWords(EngineInstance* instance, int32_t width, int32_t height,
                        int32_t available_width, int32_t available_height);

// The layout mode new views take; ignored outside 0-3.
void Eng_SetDefaultLayoutMode(EngineInstance* instance, int32_t mode);
