/*
 * Provides the name tables and lookups for the enumerated message members. A member stores only
 * its text. set() turns a code into the table name through nameOf. get() turns the text back into
 * a code by a linear search of the same table. The call-state table is built at compile time from
 * the shared state names, so message texts and trace texts cannot drift apart.
 */
#include "service/records/enumerated_members.h"

#include <array>

#include "service/records/call_state_names.h"

namespace {

constexpr CEnumeratedName kCallActionNames[] = {
    {CCallAction::CALLACTION_VOID, "CALLACTION_VOID"},
    {CCallAction::CALLACTION_MAKECALL, "CALLACTION_MAKECALL"},
    {CCallAction::CALLACTION_DROP, "CALLACTION_DROP"},
    {CCallAction::CALLACTION_ACCEPT, "CALLACTION_ACCEPT"},
    {CCallAction::CALLACTION_ANSWER, "CALLACTION_ANSWER"},
    {CCallAction::CALLACTION_HOLD, "CALLACTION_HOLD"},
    {CCallAction::CALLACTION_UNHOLD, "CALLACTION_UNHOLD"},
    {CCallAction::CALLACTION_PICKUP, "CALLACTION_PICKUP"},
    {CCallAction::CALLACTION_CLOSECALL, "CALLACTION_CLOSECALL"},
    {CCallAction::CALLACTION_UPDATECALLSTATEINFO, "CALLACTION_UPDATECALLSTATEINFO"},
};

constexpr CEnumeratedName kClientRequestNames[] = {
    {CClientRequest::REQUEST_VOID, "REQUEST_VOID"},
    {CClientRequest::REQUEST_SERVERCONFIG, "REQUEST_SERVERCONFIG"},
    {CClientRequest::REQUEST_SETDEFAULTADDRESS, "REQUEST_SETDEFAULTADDRESS"},
    {CClientRequest::REQUEST_REFRESHCALLSTATE, "REQUEST_REFRESHCALLSTATE"},
    {CClientRequest::REQUEST_TAPIRESTART, "REQUEST_TAPIRESTART"},
};

// One entry per state bit, built from the shared state names.
constexpr auto kCallStateNames = [] {
  // Entry 0 of the shared names ("0") is skipped, so the table has one entry per state bit; entry
  // i gets code 1 << (i - 1), e.g. i = 9 gives 0x100 for LINECALLSTATE_CONNECTED and i = 16 gives
  // 0x8000 for LINECALLSTATE_UNKNOWN.
  std::array<CEnumeratedName, records::kLineCallStateNameCount - 1> table{};
  for (unsigned i = 1; i < records::kLineCallStateNameCount; ++i) {
    table[i - 1] = {static_cast<std::int32_t>(1u << (i - 1)), records::kLineCallStateNames[i]};
  }
  return table;
}();

// The call-state default: a code with no entry, such as 0 or two bits combined, is stored as
// LINECALLSTATE_UNKNOWN and reads back as 0x8000.
constexpr std::int32_t kCallStateUnknown = 0x8000;

}  // namespace

// Setting the default at once means a fresh member already carries a valid name.
CEnumeratedMember::CEnumeratedMember(std::span<const CEnumeratedName> table, std::int32_t defaultCode)
    : m_table(table), m_defaultCode(defaultCode) {
  set(defaultCode);
}

const char* CEnumeratedMember::nameOf(std::int32_t code) const {
  for (const CEnumeratedName& entry : m_table) {
    if (entry.code == code) {
      return entry.name;
    }
  }
  return nullptr;
}

// The text is compared with each name in turn, so an unknown name yields 0; for CCallState that is
// no state at all, while for the other two types it is the VOID code.
std::int32_t CEnumeratedMember::get() const {
  for (const CEnumeratedName& entry : m_table) {
    if (getText() == entry.name) {
      return entry.code;
    }
  }
  return 0;
}

void CEnumeratedMember::set(std::int32_t code) {
  const char* name = nameOf(code);
  // Each of the three types here has its default code in its table, so the fallback lookup finds a
  // name for them.
  setText(name != nullptr ? name : nameOf(m_defaultCode));
}

CCallAction::CCallAction() : CEnumeratedMember(kCallActionNames, CALLACTION_VOID) {}

CClientRequest::CClientRequest() : CEnumeratedMember(kClientRequestNames, REQUEST_VOID) {}

CCallState::CCallState() : CEnumeratedMember(kCallStateNames, kCallStateUnknown) {}
