#include "agent/user_message.h"

#include <iostream>

namespace agent {

void ShowUserMessage(const std::string& caption, const std::string& text) {
  std::cerr << "kestavon.tsp: " << caption << ": " << text << std::endl;
}

}  // namespace agent
