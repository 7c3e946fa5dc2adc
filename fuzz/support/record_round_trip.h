#pragma once

#include <string>

namespace fuzzsupport {

// A record that was read must write a text that reads back into the same
// record: the written text, read into a fresh record of the class and
// written again, is the same text. Anything else means a value is lost or
// changed on its way through a save or a send: the run stops there.
template <class Record>
void ExpectRoundTrip(const Record& read) {
  const std::string text = read.toXML();
  Record again;
  if (!again.fromXML(text) || again.toXML() != text) __builtin_trap();
}

}  // namespace fuzzsupport
