#include "components/files/handles/handle_list.h"

#include <iterator>

namespace Quillbay::Components::Files {

HandleList& HandleList::operator=(HandleList&& other) noexcept {
  if (this != &other) {
    Clear();
    handles = std::move(other.handles);
  }
  return *this;
}

void HandleList::Append(HandleList&& other) {
  if (this == &other) return;
  handles.insert(handles.end(), std::make_move_iterator(other.handles.begin()),
                 std::make_move_iterator(other.handles.end()));
  other.Clear();
}

void HandleList::Clear() noexcept {
  // The vector alone does not promise an order of destruction.
  for (UniqueHandle& handle : handles) handle.Close();
  handles.clear();
  handles.shrink_to_fit();
}

}  // namespace Quillbay::Components::Files
