#pragma once

#include <string>

namespace agent {

// What the Windows build shows in a message box. Here one line
// "kestavon.tsp: CAPTION: TEXT" on standard error of the program that
// loaded the agent (a terminal, or the journal of the telephony host) and,
// when that program has the user's session bus, a desktop notification.
// The telephony host runs without a session: a connection problem reaches
// the user there through the line's device status (see
// CProviderTapiLine::OnConnectionProblemChanged). Any thread; waits for the
// notification server up to its reply timeout.
void ShowUserMessage(const std::string& caption, const std::string& text);

}  // namespace agent
