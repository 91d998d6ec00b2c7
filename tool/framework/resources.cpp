/*
 * Looks up resources by id with a linear search of the program's table, returning pointers into
 * that table rather than copies.
 */
#include "tool/framework/resources.h"

namespace {

// With duplicate ids the first entry wins.
template <typename Entry>
const Entry* FindById(std::span<const Entry> entries, UINT id) {
  for (const Entry& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(UINT id) {
  return FindById(AfxGetResourceTable().dialogs, id);
}

const char* FindStringResource(UINT id) {
  const StringResource* entry = FindById(AfxGetResourceTable().strings, id);
  return entry != nullptr ? entry->text : nullptr;
}

const IconResource* FindIconResource(UINT id) { return FindById(AfxGetResourceTable().icons, id); }
