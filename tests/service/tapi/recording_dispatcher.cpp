/*
 * Counts line opens and appends copies of each state and result in arrival order, without locking.
 */
#include "recording_dispatcher.h"

void RecordingDispatcher::OnLineOpen(Address&) {
  ++m_opens;
}

void RecordingDispatcher::OnCallStateEvent(Address&, CTapiCall& call) {
  m_states.emplace_back().copyFrom(call.stateInfo);
}

void RecordingDispatcher::OnCallActionResultEvent(Address&, CCallActionResultInfo& result) {
  m_results.emplace_back().copyFrom(result);
}
