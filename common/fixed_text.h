#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// A text of at most N - 1 bytes held inside the object: no heap and a
// trivial destructor. For state that static storage keeps for the whole life
// of the code using it and that must go with a module when it is unloaded
// (see common/trace_log.cpp). A longer text is cut to fit.
template <std::size_t N>
class FixedText {
  static_assert(N > 0, "room for the terminating NUL");

 public:
  constexpr FixedText() = default;

  // Holds `text`, or as much of it as fits; false when it was cut.
  constexpr bool Assign(std::string_view text) {
    m_size = std::min(text.size(), N - 1);
    std::copy_n(text.data(), m_size, m_data);
    m_data[m_size] = '\0';
    return m_size == text.size();
  }

  constexpr void Clear() { Assign({}); }
  constexpr bool Empty() const { return m_size == 0; }
  constexpr std::string_view View() const { return {m_data, m_size}; }
  std::string Str() const { return std::string(m_data, m_size); }
  constexpr const char* CStr() const { return m_data; }

  static constexpr std::size_t Capacity() { return N - 1; }

 private:
  char m_data[N] = {};
  std::size_t m_size = 0;
};
