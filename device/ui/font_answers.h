// Answers of the host's font configuration kept across starts: reading the
// configuration costs more than the rest of a start together, and a start
// asks the same few questions every time (the enumeration, the faces of the
// fonts the start page draws with). The answers are kept in a file of the
// device root with the state of everything the configuration was read
// from: its files and folders, the font folders, the places a user's own
// configuration would be, the variables that steer it and its version. A
// start that finds all of that unchanged answers from the file and reads
// no configuration; anything changed (a font installed or removed, a
// configuration edited) throws every kept answer away.
//
// Internal to the device's fonts; the font lock is held by every caller.
#pragma once

#include <string>

namespace font_answers {

// The kept answer to the question, or null (then the caller asks the
// configuration, starting it first).
const std::string* Find(const std::string& key);
// The configuration has just been read: what it was read from becomes the
// state later answers are kept under, unless the kept ones were current.
void ConfigurationRead();
// Keeps a fresh answer (the configuration has been read) and writes the
// file. A key or answer holding a line break or a separator is not kept.
void Keep(const std::string& key, const std::string& value);
// Whether a text can be part of a kept key or answer.
bool Storable(const std::string& text);

// The file's host path.
std::string FilePath();
// For tests: the next question reads the file again, as a new start would.
void ForgetForTest();

}  // namespace font_answers
