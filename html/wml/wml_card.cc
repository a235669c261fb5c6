#include "html/wml/wml_card.h"

#include <algorithm>
#include <cstring>

#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"

namespace {

const TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }
CellRef FirstChild(DomTree* tree, CellRef node) { return Links(tree, node)->first_child; }
CellRef Next(DomTree* tree, CellRef node) { return Links(tree, node)->next; }

int32_t Kind(DomTree* tree, CellRef node) { return Wml_ElementKindOf(tree, node); }
bool Attr(DomTree* tree, CellRef node, int32_t kind, std::string* out) {
  return Wml_AttrString(tree, node, kind, out);
}
bool AttrIs(DomTree* tree, CellRef node, int32_t kind, const char* word) {
  std::string value;
  return Attr(tree, node, kind, &value) && value == word;
}
bool HasAttribute(DomTree* tree, CellRef node, int32_t kind) {
  std::string value;
  return Attr(tree, node, kind, &value);
}

CellRef WmlElement(DomTree* tree) {
  for (CellRef c = FirstChild(tree, tree->store.root); c; c = Next(tree, c))
    if (Kind(tree, c) == WML_EL_WML) return c;
  return 0;
}

// The first element of one of the kinds in document order below `node`.
CellRef FirstOfKinds(DomTree* tree, CellRef node, const int32_t* kinds, int32_t count,
                     int32_t* found) {
  for (CellRef c = FirstChild(tree, node); c; c = Wml_NextBelow(tree, c, node, true)) {
    const int32_t kind = Kind(tree, c);
    for (int32_t i = 0; i < count; ++i) {
      if (kind == kinds[i]) {
        *found = kind;
        return c;
      }
    }
  }
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t Wml_ElementKindOf(DomTree* tree, CellRef node) {
  return Doc_NodeType(tree, node)->kind == DOM_KIND_ELEMENT ? Wml_NodeKind(tree, node)
                                                            : WML_KIND_UNKNOWN;
}

bool Wml_AttrString(DomTree* tree, CellRef node, int32_t attr_kind, std::string* out) {
  const char* value = nullptr;
  int32_t length = 0;
  if (!Wml_GetAttr(tree, node, attr_kind, &value, &length)) return false;
  out->assign(value, size_t(length));
  return true;
}

CellRef Wml_SelectCard(DomTree* tree, const char* wanted, int32_t length) {
  const CellRef wml = WmlElement(tree);
  if (wml == 0) return 0;
  CellRef first = 0;
  for (CellRef c = FirstChild(tree, wml); c; c = Next(tree, c)) {
    if (Kind(tree, c) != WML_EL_CARD) continue;
    if (first == 0) first = c;
    if (wanted == nullptr) return first;
    std::string id;
    if (Attr(tree, c, WML_ATTR_ID, &id) && id == std::string(wanted, size_t(length))) return c;
  }
  return first;
}

CellRef Wml_FindTemplate(DomTree* tree) {
  const CellRef wml = WmlElement(tree);
  for (CellRef c = wml ? FirstChild(tree, wml) : 0; c; c = Next(tree, c))
    if (Kind(tree, c) == WML_EL_TEMPLATE) return c;
  return 0;
}

void Wml_FindTask(DomTree* tree, CellRef holder, int32_t trigger, WmlTask* task) {
  *task = WmlTask{};
  task->trigger = trigger;
  task->holder = holder;
  if (holder == 0) return;
  const int32_t kind = Kind(tree, holder);
  if (kind == WML_EL_A || kind == WML_EL_CARD || kind == WML_EL_TEMPLATE ||
      ((kind == WML_EL_OPTION || kind == WML_EL_RADIOOPT) &&
       HasAttribute(tree, holder, WML_ATTR_ONPICK))) {
    task->type = WML_TASK_GO;
    task->element = holder;
  } else {
    static const int32_t kTasks[] = {WML_EL_GO, WML_EL_PREV, WML_EL_REFRESH, WML_EL_NOOP};
    int32_t found = -1;
    task->element = FirstOfKinds(tree, holder, kTasks, 4, &found);
    task->type = found == WML_EL_GO        ? WML_TASK_GO
                 : found == WML_EL_PREV    ? WML_TASK_PREV
                 : found == WML_EL_REFRESH ? WML_TASK_REFRESH
                 : found == WML_EL_NOOP    ? WML_TASK_NOOP
                                           : WML_TASK_NONE;
  }
  if (task->type != WML_TASK_GO || Kind(tree, task->element) != WML_EL_GO) return;
  // Only the exact words count: a method in capitals sends a GET.
  const CellRef go = task->element;
  if (AttrIs(tree, go, WML_ATTR_METHOD, "post")) task->go_flags |= WML_GO_POST;
  if (AttrIs(tree, go, WML_ATTR_SENDREFERER, "false")) task->go_flags |= WML_GO_NO_REFERRER;
  if (AttrIs(tree, go, WML_ATTR_ENCTYPE, "multipart/form-data")) task->go_flags |= WML_GO_MULTIPART;
  if (AttrIs(tree, go, WML_ATTR_CACHE_CONTROL, "no-cache")) task->go_flags |= WML_GO_NO_CACHE;
  task->has_accept_charset = Attr(tree, go, WML_ATTR_ACCEPT_CHARSET, &task->accept_charset);
}

int32_t Wml_TaskUrlAttribute(DomTree* tree, const WmlTask* task) {
  if (task->element == 0) return -1;
  switch (Kind(tree, task->element)) {
    case WML_EL_A:
    case WML_EL_GO:
      return WML_ATTR_HREF;
    case WML_EL_CARD:
    case WML_EL_TEMPLATE:
      return task->trigger == WML_TRIGGER_ENTER_FORWARD    ? int32_t{WML_ATTR_ONENTERFORWARD}
             : task->trigger == WML_TRIGGER_ENTER_BACKWARD ? int32_t{WML_ATTR_ONENTERBACKWARD}
             : task->trigger == WML_TRIGGER_TIMER          ? int32_t{WML_ATTR_ONTIMER}
                                                           : -1;
    case WML_EL_OPTION:
    case WML_EL_RADIOOPT:
      return WML_ATTR_ONPICK;
    default:
      return -1;
  }
}

int Wml_TaskHasPostFields(DomTree* tree, CellRef element) {
  for (CellRef c = element ? FirstChild(tree, element) : 0; c;
       c = Wml_NextBelow(tree, c, element, true)) {
    if (Kind(tree, c) == WML_EL_POSTFIELD) {
      std::string ignored;
      if (Attr(tree, c, WML_ATTR_NAME, &ignored) && Attr(tree, c, WML_ATTR_VALUE, &ignored))
        return 1;
    }
  }
  return 0;
}

int32_t Wml_SoftKeyTypeCode(const char* type, int32_t length) {
  const std::string t(type, size_t(length));
  static const char* const kNames[] = {"accept", "prev", "help", "reset", "options", "delete"};
  for (int32_t i = 0; i < 6; ++i)
    if (t == kNames[i]) return i + 1;
  auto starts = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (t.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (starts("vnd.")) return 7;
  if (starts("x-")) return 8;
  return 0;
}

namespace {

// The `do` elements below `node`, through paragraphs and field sets.
void CollectDo(DomTree* tree, CellRef node, std::vector<WmlSoftKey>* out) {
  for (CellRef c = FirstChild(tree, node), next = 0; c; c = next) {
    const int32_t kind = Doc_NodeType(tree, c)->kind == DOM_KIND_ELEMENT ? Kind(tree, c) : -1;
    next = Wml_NextBelow(tree, c, node,
                         kind == WML_EL_P || kind == WML_EL_PRE || kind == WML_EL_FIELDSET);
    if (kind == WML_EL_DO) {
      std::string type;
      if (!Attr(tree, c, WML_ATTR_TYPE, &type)) continue;
      WmlSoftKey key{c, Wml_SoftKeyTypeCode(type.data(), int32_t(type.size())),
                     AttrIs(tree, c, WML_ATTR_OPTIONAL, "true") ? 1 : 0, type, type};
      std::string text;
      if (Attr(tree, c, WML_ATTR_LABEL, &text) && !text.empty()) key.label = text;
      if (Attr(tree, c, WML_ATTR_NAME, &text) && !text.empty()) key.name = text;
      out->push_back(key);
    }
  }
}

bool IsNoop(DomTree* tree, CellRef holder) {
  WmlTask task;
  Wml_FindTask(tree, holder, WML_TRIGGER_SOFT_KEY, &task);
  return task.type == WML_TASK_NOOP;
}

}  // namespace

std::vector<WmlSoftKey> Wml_CollectSoftKeys(DomTree* tree, CellRef card, CellRef templ) {
  std::vector<WmlSoftKey> keys, from_template;
  if (card) CollectDo(tree, card, &keys);
  if (templ) CollectDo(tree, templ, &from_template);
  for (const WmlSoftKey& key : from_template) {
    bool named = false;
    for (const WmlSoftKey& k : keys) named = named || k.name == key.name;
    if (!named) keys.push_back(key);
  }
  std::vector<WmlSoftKey> shown;
  for (const WmlSoftKey& key : keys)
    if (!IsNoop(tree, key.holder)) shown.push_back(key);
  return shown;
}

namespace {

void HoldersOf(DomTree* tree, CellRef element, WmlEventHolders* out) {
  if (element == 0) return;
  std::string ignored;
  if (Attr(tree, element, WML_ATTR_ONENTERFORWARD, &ignored)) out->enter_forward = element;
  if (Attr(tree, element, WML_ATTR_ONENTERBACKWARD, &ignored)) out->enter_backward = element;
  if (Attr(tree, element, WML_ATTR_ONTIMER, &ignored)) out->timer = element;
  for (CellRef c = FirstChild(tree, element); c; c = Next(tree, c)) {
    if (Kind(tree, c) != WML_EL_ONEVENT) continue;
    std::string type;
    if (!Attr(tree, c, WML_ATTR_TYPE, &type)) continue;
    if (type == "onenterforward" && !out->enter_forward) out->enter_forward = c;
    if (type == "onenterbackward" && !out->enter_backward) out->enter_backward = c;
    if (type == "ontimer" && !out->timer) out->timer = c;
  }
}

}  // namespace

WmlEventHolders Wml_CollectEventHolders(DomTree* tree, CellRef card, CellRef templ) {
  WmlEventHolders from_card, from_template;
  HoldersOf(tree, card, &from_card);
  HoldersOf(tree, templ, &from_template);
  if (!from_card.enter_forward) from_card.enter_forward = from_template.enter_forward;
  if (!from_card.enter_backward) from_card.enter_backward = from_template.enter_backward;
  if (!from_card.timer) from_card.timer = from_template.timer;
  return from_card;
}

CellRef Wml_CardTimer(DomTree* tree, CellRef card) {
  for (CellRef c = card ? FirstChild(tree, card) : 0; c; c = Next(tree, c))
    if (Kind(tree, c) == WML_EL_TIMER) return c;
  return 0;
}

int32_t Wml_TimerStartValue(const char* variable, int32_t variable_length, const char* value,
                            int32_t value_length) {
  constexpr int32_t kLimit = 0x7FFFFFFF / 100;  // tenths that still fit in milliseconds
  auto number = [&](const char* p, int32_t n, bool whole, int32_t* out) {
    int32_t i = 0, v = 0;
    while (i < n && IsDigit(p[i])) {
      v = v > (kLimit - (p[i] - '0')) / 10 ? kLimit : v * 10 + (p[i] - '0');
      ++i;
    }
    if (i == 0 || (whole && i != n)) return false;
    *out = v;
    return true;
  };
  if (variable != nullptr) {
    int32_t start = 0, end = variable_length;
    while (start < end && (variable[start] == ' ' || variable[start] == '\t' ||
                           variable[start] == '\n' || variable[start] == '\r'))
      ++start;
    while (end > start && (variable[end - 1] == ' ' || variable[end - 1] == '\t' ||
                           variable[end - 1] == '\n' || variable[end - 1] == '\r'))
      --end;
    int32_t v = 0;
    if (end > start && number(variable + start, end - start, true, &v)) return v;
  }
  int32_t v = 0;
  return value != nullptr && number(value, value_length, false, &v) ? v : 0;
}

// ---- Tables ----

namespace {

CellRef NewElement(DomTree* tree, const Vocabulary* vocabulary, int32_t kind) {
  return Wml_NewElementOfKind(tree, vocabulary, Wml_ElementDescriptor(kind), 0, -1);
}

// The cell gets only `align` with one letter, or no attributes at all.
int SetCellAlign(DomTree* tree, const Vocabulary* vocabulary, CellRef cell, char letter) {
  auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(tree, cell));
  CellRef list = 0;
  if (letter != 0) {
    list = Doc_NewAttrList(tree, 1);
    if (list == 0) return 0;
    const char value[1] = {letter};
    if (!Wml_PutAttribute(Doc_AttrListAt(tree, list), tree, vocabulary,
                          Wml_AttrDescriptor(WML_ATTR_ALIGN), value, 1))
      return 0;
  }
  payload = static_cast<DomElementPayload*>(Doc_NodePayload(tree, cell));
  payload->attrs = list;
  // Substitution reads the list as it now stands.
  payload->builderWord = -1;
  return 1;
}

}  // namespace

namespace {
constexpr int32_t kMaxPaddedColumns = 256;
}  // namespace

int Wml_PrepareTable(DomTree* tree, const Vocabulary* vocabulary, CellRef table) {
  if (vocabulary == nullptr) vocabulary = Wml_Vocabulary(nullptr);
  for (CellRef c = FirstChild(tree, table); c; c = Next(tree, c))
    if (Kind(tree, c) == WML_EL_TBODY) return 1;  // normalised before
  std::string text;
  if (!Attr(tree, table, WML_ATTR_COLUMNS, &text) || text.empty()) return 0;
  const int32_t columns = Wml_ParseColumns(text.data(), int32_t(text.size()));
  if (columns < 1) return 0;
  // Rows are padded with empty cells to at most this many columns: a few
  // bytes of deck must not make millions of boxes. Cells the deck holds
  // itself are kept up to `columns` as they are.
  const int32_t padded = std::min(columns, kMaxPaddedColumns);
  std::string align;
  const bool has_align = Attr(tree, table, WML_ATTR_ALIGN, &align);
  std::string title;
  const bool has_title = Attr(tree, table, WML_ATTR_TITLE, &title);

  const CellRef body = NewElement(tree, vocabulary, WML_EL_TBODY);
  if (body == 0) return 0;
  while (CellRef child = FirstChild(tree, table)) {
    Coll_TreeDetach(&tree->store, child);
    if (!Coll_TreeInsertBefore(&tree->store, body, 0, child)) return 0;
  }
  if (!Coll_TreeInsertBefore(&tree->store, table, 0, body)) return 0;
  if (has_title) {
    const CellRef caption = NewElement(tree, vocabulary, WML_EL_CAPTION);
    if (caption == 0 || !Coll_TreeInsertBefore(&tree->store, table, body, caption) ||
        Doc_AppendText(tree, caption, title.data(), int32_t(title.size()), DOM_STORE_KEEP) == 0)
      return 0;
  }
  for (CellRef row = FirstChild(tree, body); row; row = Next(tree, row)) {
    if (Kind(tree, row) != WML_EL_TR) continue;
    int32_t count = 0;
    CellRef last_kept = 0;
    for (CellRef cell = FirstChild(tree, row); cell;) {
      const CellRef next = Next(tree, cell);
      if (Kind(tree, cell) != WML_EL_TD) {
        cell = next;
        continue;
      }
      if (count < columns) {
        const char letter =
            has_align && size_t(count) < align.size() ? align[size_t(count)] : char(0);
        if (!SetCellAlign(tree, vocabulary, cell, letter)) return 0;
        last_kept = cell;
      } else {
        // Cells past the count give their content to the last kept cell.
        if (Doc_AppendText(tree, last_kept, " ", 1, DOM_STORE_KEEP) == 0) return 0;
        while (CellRef inner = FirstChild(tree, cell)) {
          Coll_TreeDetach(&tree->store, inner);
          if (!Coll_TreeInsertBefore(&tree->store, last_kept, 0, inner)) return 0;
        }
        Coll_TreeDetach(&tree->store, cell);
        Doc_FreeNode(tree, cell);
      }
      ++count;
      cell = next;
    }
    for (; count < padded; ++count) {
      const CellRef cell = NewElement(tree, vocabulary, WML_EL_TD);
      if (cell == 0 || !Coll_TreeInsertBefore(&tree->store, row, 0, cell)) return 0;
    }
  }
  return 1;
}
