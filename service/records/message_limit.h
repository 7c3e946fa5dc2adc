#pragma once

#include <cstddef>

// The longest message any peer of the line-sharing protocol takes: the
// service, the agent and the console all frame what they receive with this
// bound (CMessageFramer), so nothing longer may be sent. A configuration
// travels as one message and is bounded by it (CServerConfiguration).
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
