// Recent lists: bounded lists of texts the user typed, newest first,
// without duplicates, with a prefix filter whose result (the match list)
// fills a drop-down list. Two kinds keep their texts between runs in the
// install folder: the address list in a registry-style store file
// ("\QZ3.his"), the search and form texts as a string-list archive
// ("\QZ3.fnd", "\QZ3.frm").
//
// Does not: save while the program runs, report a failed load or save to
// the user, or check the capacity of an archive file it loads (a file
// written by another tool with more entries loads whole).
#pragma once

#include "device/framework/afx.h"

class CMRUList : public CStringList {
  DECLARE_SERIAL(CMRUList)

 public:
  CMRUList();
  explicit CMRUList(int capacity);
  ~CMRUList() override;

  // The kinds below keep their entries in a file; a plain list keeps none.
  virtual int Save() { return 1; }
  virtual int Load() { return 1; }

  int Contains(const char16_t* text) const;
  // The new head entry, or null when the text is present (the list is then
  // left exactly as it was) or missing. A full list drops its oldest entry
  // to make room.
  POSITION Add(const char16_t* text);
  // Rebuilds the match list from the entries, newest first; the count.
  int Filter(const char16_t* text, int ignore_case, int all);
  int GetMatchCount() const { return matches_.GetCount(); }
  POSITION GetFirstMatchPosition() const { return matches_.GetHeadPosition(); }
  POSITION GetLastMatchPosition() const { return matches_.GetTailPosition(); }
  CString GetNextMatch(POSITION& match);
  CString GetPrevMatch(POSITION& match);
  CString GetMatchAt(POSITION match);
  POSITION GetMatchEntry(POSITION match);
  int MoveMatchToFront(POSITION match);
  int MoveMatchToFrontByIndex(int index);
  void RemoveAllEntries();
  // The string list through a framework archive (4096-byte buffer): 0 when
  // the archive failed; 1 otherwise, also when the file does not open.
  int SaveArchive(const char16_t* path);
  int LoadArchive(const char16_t* path);
  int GetCapacity() const { return capacity_; }

 private:
  void RemoveEntry(POSITION entry);  // and every match that refers to it

  int capacity_ = 0;  // most entries kept; 0 in a default-made list
  CPtrList matches_;  // entry positions, in the entries' order
};

// The location bar's addresses (30), kept in "\QZ3.his" as an item list of
// one UTF-8 field, oldest at index 0.
class CBrowserURLList : public CMRUList {
  DECLARE_SERIAL(CBrowserURLList)

 public:
  CBrowserURLList();
  int Save() override;
  int Load() override;
};

// The search boxes' texts (20), kept in "\QZ3.fnd".
class CBrowserSearchTextList : public CMRUList {
  DECLARE_SERIAL(CBrowserSearchTextList)

 public:
  CBrowserSearchTextList();
  int Save() override;
  int Load() override;
};

// Form texts (100), kept in "\QZ3.frm"; registered, made by no one.
class CBrowserFormList : public CMRUList {
  DECLARE_SERIAL(CBrowserFormList)

 public:
  CBrowserFormList();
  int Save() override;
  int Load() override;
};

// The install folder's engine path of a data file named "\NAME".
CString Shell_DataFilePath(const char16_t* name);
