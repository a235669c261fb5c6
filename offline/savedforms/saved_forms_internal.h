// Node payloads of the saved-form list, read and written as copies: a
// payload's address is only good until the heap next allocates.
#pragma once

#include <cstring>

#include "offline/savedforms/saved_forms.h"

template <typename T>
T SavedForms_ReadNode(const SavedFormList* list, CellRef node) {
  T out;
  std::memcpy(&out, Coll_TreePayload(&list->tree, node), sizeof out);
  return out;
}
template <typename T>
void SavedForms_WriteNode(SavedFormList* list, CellRef node, const T& value) {
  std::memcpy(Coll_TreePayload(&list->tree, node), &value, sizeof value);
}
