#pragma once

#include <string>

namespace agent {

// What the Windows build shows in a message box: here one line
// "kestavon.tsp: CAPTION: TEXT" on standard error of the program that
// loaded the agent (a terminal, or the journal of the telephony host).
// Any thread.
void ShowUserMessage(const std::string& caption, const std::string& text);

}  // namespace agent
