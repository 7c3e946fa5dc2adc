#include "common/xml/collection.h"

#include <stdexcept>

#include "common/xml/serializable.h"

namespace xmls {

CollectionBase::~CollectionBase() { clear(); }

void CollectionBase::clear() {
  for (const Entry& entry : m_elements) {
    if (entry.owned) {
      delete entry.element;
    }
  }
  m_elements.clear();
}

Serializable& CollectionBase::elementAt(std::size_t index) const {
  if (index >= m_elements.size()) {
    throw std::out_of_range("collection index out of range");
  }
  return *m_elements[index].element;
}

void CollectionBase::append(Serializable* element, bool owned) {
  if (element == nullptr) {
    return;
  }
  m_elements.push_back(Entry{element, owned});
}

}  // namespace xmls
