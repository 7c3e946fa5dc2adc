#pragma once

#include <QString>

#include "console/state/text_set.h"

// The text `id` in the language chosen now, for a widget. Windows read it
// as they are built, so a changed choice applies to the next window opened.
inline QString WindowText(TextId id) {
  return QString::fromStdString(Text(id, CurrentTextSet()));
}
