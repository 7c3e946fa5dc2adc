#pragma once

#include <string>
#include <vector>

#include "desktop/line_catalogue.h"

// Which line the desktop dials on: the value "DialLine" of the key
// "Software\Zentavrix\Desktop" in the registry store names it (the line's
// name, or its device number); without it, the first line.
namespace desktop {

inline constexpr const char* kDesktopSettingsKey = "Software\\Zentavrix\\Desktop";
inline constexpr const char* kDialLineValue = "DialLine";

// The setting's text; empty when it is not set or the store cannot be read.
std::string ReadDialLineSetting();

struct LineChoice {
  bool found = false;
  LineDescription line;  // when found
  std::string problem;   // why none, in words, when not found
};

// The line `setting` names among `lines` (a name matches exactly, else a
// device number); the first line when `setting` is empty.
LineChoice ChooseDialLine(const std::vector<LineDescription>& lines, const std::string& setting);

}  // namespace desktop
