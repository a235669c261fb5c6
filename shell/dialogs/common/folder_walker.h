// The folder walker: first builds a tree of a folder's contents (every
// subfolder, and the files that match a pattern), then visits it, files of
// a folder before its subfolders. A subclass sees each file with the full
// path of its folder, its position in the folder and the folder's depth.
// The deleter is built on it.
//
// Does not: follow symbolic links (the device never lists them), notice
// changes made after the tree was built, or stop on a failed call.
#pragma once

#include <cstdint>

#include "device/framework/afx.h"

class CFolderWalker;
class CFolderNode;

// A node of the tree: a file or a folder, named by its own name (the root
// folder by the root path).
class CFolderEntry {
 public:
  explicit CFolderEntry(const CString& name) : name_(name) {}
  virtual ~CFolderEntry() = default;
  CFolderEntry(const CFolderEntry&) = delete;
  CFolderEntry& operator=(const CFolderEntry&) = delete;
  // Hands the node to the walker's visit for its kind.
  virtual void Accept(CFolderWalker& walker) = 0;
  // Lists the node's children (folders only).
  virtual void Expand(CFolderWalker& walker) = 0;
  const CString& Name() const { return name_; }

 private:
  CString name_;  // own name; the root path for the root node
};

class CFileNode : public CFolderEntry {
 public:
  using CFolderEntry::CFolderEntry;
  void Accept(CFolderWalker& walker) override;
  void Expand(CFolderWalker&) override {}
};

class CFolderNode : public CFolderEntry {
 public:
  using CFolderEntry::CFolderEntry;
  ~CFolderNode() override { Clear(); }
  void Accept(CFolderWalker& walker) override;
  void Expand(CFolderWalker& walker) override;
  // Deletes every child.
  void Clear();
  CTypedList<CFileNode*, CFileNode*>& Files() { return files_; }
  CTypedList<CFolderNode*, CFolderNode*>& Folders() { return folders_; }

 private:
  CTypedList<CFileNode*, CFileNode*> files_{10};        // owned, in listing order
  CTypedList<CFolderNode*, CFolderNode*> folders_{10};  // owned, in listing order
};

class CFolderWalker {
 public:
  explicit CFolderWalker(const CString& root_path);
  virtual ~CFolderWalker() = default;
  CFolderWalker(const CFolderWalker&) = delete;
  CFolderWalker& operator=(const CFolderWalker&) = delete;

  // Builds the tree below the root: every folder, and the files with the
  // extension (all files when it is empty).
  void Walk(const CString& extension);
  // Visits the tree from the root.
  void Restart();
  // Lists one folder's children and expands its subfolders in turn.
  void Expand(CFolderNode& node);

  // A folder: its files in order, then its subfolders one level deeper.
  virtual void VisitEntry(CFolderNode& node);
  // A file; the current path is its folder's full path.
  virtual void VisitFile(CFileNode& node) { (void)node; }
  // A file or folder found while building: appended to the node. 1.
  virtual int OnFile(CFolderNode& node, const CString& name);
  virtual int OnFolder(CFolderNode& node, const CString& name);

  CFolderNode& Root() { return root_; }
  const CString& CurrentPath() const { return current_path_; }
  int32_t Depth() const { return depth_; }  // 0 for the root's own entries
  int32_t Index() const { return index_; }  // the file's position in its folder

 protected:
  // Current path + "\" + name, or the name alone at the start.
  CString Below(const CString& name) const;

  CString root_path_;     // the folder walked, as given
  CString current_path_;  // full path of the folder being listed or visited
  CString pattern_;       // "\*.*" or "\*.<extension>": the files listed
  CFolderNode root_;      // the tree, named by the root path
  int32_t depth_ = 0;     // folders below the root of the one visited
  int32_t index_ = 0;     // position of the file visited in its folder
};

// Deletes a folder with everything below it: each folder's files, then its
// subfolders, then the folder; the root last.
class CFolderDeleter : public CFolderWalker {
 public:
  using CFolderWalker::CFolderWalker;
  void Run();
  void VisitEntry(CFolderNode& node) override;
  void VisitFile(CFileNode& node) override;
};
