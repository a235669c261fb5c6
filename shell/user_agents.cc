/*
 * Keeps eight browser identities in a table, moves them between registry and memory, and turns the
 * selected one into engine settings. A new table is filled from the built-in identity, Load
 * replaces that with the registry's texts, and FillSettings passes the selected record to the
 * engine. Text(i), kUserAgentValueNames and kSettingOfText share one numbering, so the loops pair
 * field, registry name and setting by index alone. The screen-size function at the end stands
 * apart and uses no table.
 */
#include "shell/user_agents.h"

#include "engine/settings.h"
#include "port/text_convert.h"

namespace {

constexpr char16_t kSectionUA[] = u"UA";
constexpr char16_t kIndexValue[] = u"UAIndex";
constexpr char16_t kUnnamed[] = u"---";  // name of an unfilled record
constexpr int32_t kBaseWidth = 240;      // screen words of a small screen
constexpr int32_t kBaseHeight = 320;
constexpr int32_t kWideFrame = 480;  // from this frame width on, both doubled

UserAgentEntry MakeBuiltin() {
  UserAgentEntry e;
  e.name = u"Larkspan v3.3 Standard";
  e.UA = u"Mozilla/4.08 (PDA; QZ33PPC3AR/1.0) Larkspan/3.3";
  e.AppCodeName = u"Mozilla";
  e.AppName = u"ORVANE Larkspan";
  e.AppVersion = u"3.3";
  e.Language = u"en";
  e.Platform = u"Pocket PC";
  return e;
}

// Load and Save both get their section names here, so each finds what the other wrote: record 3
// gives "UAData3".
CString SectionOf(int32_t record) {
  CString section;
  section.Format(u"UAData%d", int(record));
  return section;
}

// The engine setting of each text (the name has none).
constexpr int32_t kSettingOfText[UA_TEXTS] = {
    -1,
    ENG_SET_USER_AGENT,
    ENG_SET_NAVIGATOR_TEXT_1,
    ENG_SET_NAVIGATOR_TEXT_2,
    ENG_SET_NAVIGATOR_TEXT_3,
    ENG_SET_NAVIGATOR_TEXT_4,
    ENG_SET_NAVIGATOR_TEXT_5,
};

}  // namespace

const char16_t* const kUserAgentValueNames[UA_TEXTS] = {
    u"name", u"UA", u"AppCodeName", u"AppName", u"AppVersion", u"Language", u"Platform"};

// The order must match the name and setting tables; i is not checked, so callers keep it within 0
// to UA_TEXTS - 1.
CString& UserAgentEntry::Text(int32_t i) {
  CString* const texts[UA_TEXTS] = {&name,       &UA,       &AppCodeName, &AppName,
                                    &AppVersion, &Language, &Platform};
  return *texts[i];
}
// The cast only lets both forms share one array; the result is const again.
const CString& UserAgentEntry::Text(int32_t i) const {
  return const_cast<UserAgentEntry*>(this)->Text(i);
}

const UserAgentEntry& Shell_BuiltinUserAgent() {
  static const UserAgentEntry builtin = MakeBuiltin();
  return builtin;
}

// Records 1 to 7 copy the built-in texts under the name "---", so one selected before Load still
// has a full identity.
UserAgentTable::UserAgentTable() {
  for (UserAgentEntry& e : entries) e = Shell_BuiltinUserAgent();
  for (int32_t d = 1; d < UA_RECORDS; ++d) entries[d].name = kUnnamed;
}

void UserAgentTable::Load(CWinApp* app) {
  const int32_t index = int32_t(app->GetProfileInt(kSectionUA, kIndexValue, 0));
  // A stored index of 8 or -1 selects record 0.
  selected = index >= 0 && index < UA_RECORDS ? index : 0;
  const UserAgentEntry& builtin = Shell_BuiltinUserAgent();
  // Record 0 is the built-in identity, written back over whatever is there.
  const CString section0 = SectionOf(0);
  for (int32_t i = 0; i < UA_TEXTS; ++i)
    app->WriteProfileString(section0, kUserAgentValueNames[i], builtin.Text(i));
  entries[0] = builtin;
  for (int32_t d = 1; d < UA_RECORDS; ++d) {
    const CString section = SectionOf(d);
    for (int32_t i = 0; i < UA_TEXTS; ++i) {
      // Both branches give a temporary copy, which the const reference keeps alive through the
      // call below.
      const CString& fallback = i == 0 ? CString(kUnnamed) : builtin.Text(i);
      entries[d].Text(i) = app->GetProfileString(section, kUserAgentValueNames[i], fallback);
    }
  }
}

void UserAgentTable::Save(CWinApp* app) const {
  app->WriteProfileInt(kSectionUA, kIndexValue, selected);
  for (int32_t d = 0; d < UA_RECORDS; ++d) {
    const CString section = SectionOf(d);
    for (int32_t i = 0; i < UA_TEXTS; ++i)
      app->WriteProfileString(section, kUserAgentValueNames[i], entries[d].Text(i));
  }
}

void UserAgentTable::FillSettings(EngineSettings* settings) const {
  // Checked again here because selected is public and can be set without Load.
  const UserAgentEntry& e = entries[selected >= 0 && selected < UA_RECORDS ? selected : 0];
  CTextConvList conv;
  // Starts at 1: the name's table entry is -1, which is no index into the settings.
  for (int32_t i = 1; i < UA_TEXTS; ++i) {
    const char* text = conv.ToUtf8(e.Text(i));
    // A text that cannot be converted or made goes as no string.
    if (!text || !Eng_SetSettingText(settings, kSettingOfText[i], text)) {
      settings->values[kSettingOfText[i]] = 0;
      settings->changed[kSettingOfText[i]] = 1;
    }
  }
}

// A frame 479 wide gives 240 x 320, one 480 wide gives 480 x 640.
ShellScreenWords Shell_ScreenWordsForFrame(int32_t frame_width) {
  const int32_t scale = frame_width >= kWideFrame ? 2 : 1;
  return {kBaseWidth * scale, kBaseHeight * scale, kBaseWidth * scale, kBaseHeight * scale};
}
