#pragma once

// Lists of records inside a record.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace xmls {

class Serializable;

// An ordered list of records under one XML name. Elements made by
// newElement() belong to the collection and are deleted by clear() and by
// the destructor; elements added with Collection<T>::add() stay the
// caller's and must outlive their place in the list.
class CollectionBase {
public:
  CollectionBase() = default;
  virtual ~CollectionBase();

  // The owning record holds the collection by pointer.
  CollectionBase(const CollectionBase&) = delete;
  CollectionBase& operator=(const CollectionBase&) = delete;

  // Creates a default element, appends it and returns it (owned).
  virtual Serializable* newElement() = 0;

  // A default element that is not part of the list, to look at the shape
  // of the elements (their own collections and bounds).
  virtual std::unique_ptr<Serializable> makeElement() const = 0;

  // The most elements a text may bring in for this collection (see
  // Serializable::fromXML); unbounded by default. Elements added by code
  // are not limited.
  void setMaxSize(std::size_t maxSize) { m_maxSize = maxSize; }
  std::size_t maxSize() const { return m_maxSize; }

  // Deletes every owned element and empties the list.
  void clear();

  // Takes the element at index out of the list (deleting it when owned);
  // false past the end.
  bool eraseAt(std::size_t index);

  // Exchanges the places of two elements; false when either is past the end.
  bool swapElements(std::size_t first, std::size_t second);

  std::size_t size() const { return m_elements.size(); }
  bool empty() const { return m_elements.empty(); }

  // The element at index in insertion order; throws std::out_of_range
  // past the end.
  Serializable& elementAt(std::size_t index) const;

  const std::string& getName() const { return m_name; }
  void setName(std::string name) { m_name = std::move(name); }

protected:
  void append(Serializable* element, bool owned);

private:
  struct Entry {
    Serializable* element;
    bool owned;  // made by newElement(), so deleted by clear()
  };

  std::string m_name;
  std::vector<Entry> m_elements;
  std::size_t m_maxSize = static_cast<std::size_t>(-1);
};

// A collection of records of class T (derived from Serializable).
template <typename T>
class Collection : public CollectionBase {
public:
  ~Collection() override = default;

  T* newElement() override {
    auto element = std::make_unique<T>();
    append(element.get(), true);
    return element.release();
  }

  std::unique_ptr<Serializable> makeElement() const override { return std::make_unique<T>(); }

  // Appends an element the caller keeps owning; a null element is ignored.
  void add(T* element) { append(element, false); }

  T& at(std::size_t index) const { return static_cast<T&>(elementAt(index)); }
};

}  // namespace xmls
