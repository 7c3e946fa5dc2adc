#pragma once

// The enumerated member types of the line-sharing messages: a numeric code
// kept as its symbolic name, so the name is what travels in the XML.

#include <cstdint>
#include <span>
#include <string>

#include "common/xml/members.h"

// A code and its name.
struct CEnumeratedName {
  std::int32_t code;
  const char* name;
};

// A member whose text is the name of a code from a fixed table. Setting a
// code missing from the table stores the name of the default code; reading a
// name missing from the table gives code 0.
class CEnumeratedMember : public xmls::MemberBase {
 public:
  // The code of the current text (0 when the text names no code).
  std::int32_t get() const;

  // Stores the name of `code`, or of the default code when it has none.
  void set(std::int32_t code);

  // The name of `code` in this type's table, or nullptr.
  const char* nameOf(std::int32_t code) const;

 protected:
  // `table` must outlive the member (the tables are static).
  CEnumeratedMember(std::span<const CEnumeratedName> table, std::int32_t defaultCode);

 private:
  std::span<const CEnumeratedName> m_table;
  std::int32_t m_defaultCode;
};

// What a client asks the service to do with a call.
class CCallAction : public CEnumeratedMember {
 public:
  enum : std::int32_t {
    CALLACTION_VOID = 0,
    CALLACTION_MAKECALL = 1,
    CALLACTION_DROP = 2,
    CALLACTION_ACCEPT = 3,
    CALLACTION_ANSWER = 4,
    CALLACTION_HOLD = 5,
    CALLACTION_UNHOLD = 6,
    CALLACTION_PICKUP = 7,
    CALLACTION_CLOSECALL = 90,
    CALLACTION_UPDATECALLSTATEINFO = 99,
  };
  CCallAction();
};

// What a client asks of the service as a whole.
class CClientRequest : public CEnumeratedMember {
 public:
  enum : std::int32_t {
    REQUEST_VOID = 0,
    REQUEST_SERVERCONFIG = 1,
    REQUEST_SETDEFAULTADDRESS = 2,
    REQUEST_REFRESHCALLSTATE = 3,
    REQUEST_TAPIRESTART = 4,
  };
  CClientRequest();
};

// A telephony call state bit (LINECALLSTATE_ values), written as the name of
// its constant; codes outside the table are written "LINECALLSTATE_UNKNOWN".
class CCallState : public CEnumeratedMember {
 public:
  CCallState();
};
