#pragma once

// Field types of XML records. Each holds its value only as text; typed
// access converts on every read and write, so what is written to XML is
// exactly what the field holds.

#include <cstdint>
#include <string>
#include <utility>

namespace xmls {

// Base of every field type, including the enumerated types of the message
// records. A record registers its fields by pointer, so a field must live
// as long as the record that registered it.
class MemberBase {
public:
  virtual ~MemberBase() = default;

  // The raw text, as written to and read from XML.
  const std::string& getText() const { return m_text; }
  void setText(std::string text) { m_text = std::move(text); }
  // Keeps the text's buffer when it is large enough: reading a record into
  // the same fields again allocates nothing.
  void setText(const char* text) { m_text.assign(text); }

protected:
  explicit MemberBase(std::string text = {}) : m_text(std::move(text)) {}

private:
  std::string m_text;
};

class xString : public MemberBase {
public:
  explicit xString(std::string text = {}) : MemberBase(std::move(text)) {}

  const std::string& get() const { return getText(); }
  void set(std::string text) { setText(std::move(text)); }
};

// A signed 32-bit number. Text that does not start with a number (after
// leading white space) reads as 0; numbers beyond the range read as the
// nearest limit.
class xInt : public MemberBase {
public:
  explicit xInt(std::int32_t value = 0);

  std::int32_t get() const;
  void set(std::int32_t value);
};

// A flag written as "true" or "false". Only a case-insensitive "TRUE" reads
// as true; every other text, "1" and "yes" included, reads as false.
class xBool : public MemberBase {
public:
  // The default differs from field to field, so the record always names it.
  explicit xBool(bool value);

  bool get() const;
  void set(bool value);
};

// A signed 64-bit time value in seconds; read like xInt.
class xTime_t : public MemberBase {
public:
  explicit xTime_t(std::int64_t value = 0);

  std::int64_t get() const;
  void set(std::int64_t value);
};

}  // namespace xmls
