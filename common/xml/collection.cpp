/*
 * Manages the list behind every collection, where each entry pairs a record pointer with an owned
 * flag. clear, eraseAt and the destructor delete only owned entries, and every index check
 * compares against the vector size.
 */
#include "common/xml/collection.h"

#include <stdexcept>
#include <utility>

#include "common/xml/serializable.h"

namespace xmls {

// Calling clear here frees owned elements before the vector itself is destroyed.
CollectionBase::~CollectionBase() { clear(); }

void CollectionBase::clear() {
  for (const Entry& entry : m_elements) {
    if (entry.owned) {
      delete entry.element;
    }
  }
  m_elements.clear();
}

bool CollectionBase::eraseAt(std::size_t index) {
  if (index >= m_elements.size()) {
    return false;
  }
  if (m_elements[index].owned) {
    delete m_elements[index].element;
  }
  // Later elements shift down by one, so their indices drop.
  m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool CollectionBase::swapElements(std::size_t first, std::size_t second) {
  if (first >= m_elements.size() || second >= m_elements.size()) {
    return false;
  }
  // Whole entries are swapped, so the owned flag moves with its element.
  std::swap(m_elements[first], m_elements[second]);
  return true;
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
  // Null pointers were turned away above, so elementAt can always dereference an entry.
  m_elements.push_back(Entry{element, owned});
}

}  // namespace xmls
