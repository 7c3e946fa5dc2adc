#pragma once

#include <cstdint>
#include <map>

#include "telephony/tapi_contract.h"

// The runtime's handles. Applications get 32-bit handles (HLINEAPP, HLINE,
// HCALL); providers get pointer-sized ones (HTAPILINE, HTAPICALL, HPROVIDER,
// HTAPIDIALOGINSTANCE) that carry a table key rather than an address, so an
// event a provider thread raises after a close finds nothing instead of
// freed memory. Numbers come from one counter and are not reused while the
// runtime lives; 0 is never a handle. Not thread-safe: the runtime's lock
// guards its tables.
namespace telephony {

class HandleCounter {
 public:
  DWORD Next() {
    if (++m_last == 0) {
      m_last = 1;
    }
    return m_last;
  }

 private:
  DWORD m_last = 0;
};

template <typename Value>
class HandleTable {
 public:
  void Add(DWORD handle, Value value) { m_items[handle] = std::move(value); }
  Value* Find(DWORD handle) {
    auto it = m_items.find(handle);
    return it == m_items.end() ? nullptr : &it->second;
  }
  bool Remove(DWORD handle) { return m_items.erase(handle) != 0; }
  bool Empty() const { return m_items.empty(); }
  auto begin() { return m_items.begin(); }
  auto end() { return m_items.end(); }

 private:
  std::map<DWORD, Value> m_items;  // ordered: iteration follows creation
};

// A provider-side handle from a table key and back.
template <typename Handle>
Handle KeyToHandle(DWORD key) {
  return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(key));
}
template <typename Handle>
DWORD HandleToKey(Handle handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  return value > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(value);
}

}  // namespace telephony
