/*
 * Builds a tree of a folder's contents in memory and then visits it, with the deleter as a visitor
 * that removes what it meets. Walk fills the tree through Expand, and Restart sends the visit
 * through the nodes' Accept back to the walker's virtual methods. Both passes share the current
 * path, which each level extends on entry and restores on exit. Walk has to come before Restart,
 * which otherwise sees only the root.
 */
#include "shell/dialogs/common/folder_walker.h"

#include "device/files.h"

namespace {

bool IsDot(const char16_t* name) {
  return (name[0] == u'.' && name[1] == 0) || (name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

// Calls found(data) for every entry that a pattern lists, "." and ".." left out.
template <class Found>
void List(const CString& pattern, Found found) {
  DevFindData data;
  DevHandle search = FindFirstFileW(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!IsDot(data.name)) found(data);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace

void CFileNode::Accept(CFolderWalker& walker) {
  walker.VisitFile(*this);
}

void CFolderNode::Accept(CFolderWalker& walker) {
  walker.VisitEntry(*this);
}
void CFolderNode::Expand(CFolderWalker& walker) {
  walker.Expand(*this);
}
// Deleting a folder node runs its destructor, which clears that node in turn, so the whole subtree
// goes.
void CFolderNode::Clear() {
  while (!files_.IsEmpty()) delete files_.RemoveHead();
  while (!folders_.IsEmpty()) delete folders_.RemoveHead();
}

CFolderWalker::CFolderWalker(const CString& root_path)
    : root_path_(root_path), pattern_(u"*.*"), root_(root_path) {}

CString CFolderWalker::Below(const CString& name) const {
  return current_path_.IsEmpty() ? name : current_path_ + u"\\" + name;
}

// Relies on an empty current path, as at the start or after a finished visit, because Expand puts
// the root's name below it.
void CFolderWalker::Walk(const CString& extension) {
  pattern_ = extension.IsEmpty() ? CString(u"\\*.*") : u"\\*." + extension;
  Expand(root_);
}

void CFolderWalker::Restart() {
  current_path_.Empty();
  depth_ = index_ = 0;
  VisitEntry(root_);
}

void CFolderWalker::Expand(CFolderNode& node) {
  CString saved = current_path_;
  current_path_ = Below(node.Name());
  // Expanding a node again replaces its children instead of adding them twice.
  node.Clear();
  // Folders are always all listed; files only those of the pattern.
  List(current_path_ + u"\\*.*", [&](const DevFindData& data) {
    if (data.attributes & FILE_ATTRIBUTE_DIRECTORY) OnFolder(node, data.name);
  });
  List(current_path_ + pattern_, [&](const DevFindData& data) {
    if (!(data.attributes & FILE_ATTRIBUTE_DIRECTORY)) OnFile(node, data.name);
  });
  // Subfolders are entered only after both searches have closed, so nested levels hold no search
  // handles open.
  for (POSITION pos = node.Folders().GetHeadPosition(); pos;)
    node.Folders().GetNext(pos)->Expand(*this);
  current_path_ = saved;
}

void CFolderWalker::VisitEntry(CFolderNode& node) {
  CString saved_path = current_path_;
  int32_t saved_depth = depth_, saved_index = index_;
  current_path_ = Below(node.Name());
  index_ = 0;
  for (POSITION pos = node.Files().GetHeadPosition(); pos; ++index_) {
    node.Files().GetNext(pos)->Accept(*this);
  }
  // Raised after the files, so the root's files are visited at depth 0 and those of its subfolders
  // at depth 1.
  ++depth_;
  for (POSITION pos = node.Folders().GetHeadPosition(); pos;) {
    node.Folders().GetNext(pos)->Accept(*this);
  }
  current_path_ = saved_path;
  depth_ = saved_depth;
  index_ = saved_index;
}

int CFolderWalker::OnFile(CFolderNode& node, const CString& name) {
  node.Files().AddTail(new CFileNode(name));
  return 1;
}
int CFolderWalker::OnFolder(CFolderNode& node, const CString& name) {
  node.Folders().AddTail(new CFolderNode(name));
  return 1;
}

void CFolderDeleter::Run() {
  Walk(CString());
  Restart();
}

void CFolderDeleter::VisitEntry(CFolderNode& node) {
  CFolderWalker::VisitEntry(node);  // everything inside first
  // The base visit has put the current path back to the parent's, so Below gives this folder's own
  // path. The folder must be empty by now, since RemoveDirectoryW refuses a filled one.
  RemoveDirectoryW(Below(node.Name()));
}

void CFolderDeleter::VisitFile(CFileNode& node) {
  DeleteFileW(Below(node.Name()));
}
