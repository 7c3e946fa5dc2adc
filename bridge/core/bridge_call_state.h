#pragma once

// The bridge's view of the phone's call.
enum BridgeCallState : int {
  kCallStandby = 0,
  kCallIncomingRinging = 1,
  kCallIncomingConnected = 2,
  kCallOutgoingDialling = 3,
  kCallOutgoingConnected = 4,
};

inline bool IsCallActive(int state) { return state >= kCallIncomingRinging && state <= kCallOutgoingConnected; }
