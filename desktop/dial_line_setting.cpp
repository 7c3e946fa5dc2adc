/*
 * Reads the DialLine setting from the registry store and resolves it against the listed lines,
 * first by name and then by device number.
 */
#include "desktop/dial_line_setting.h"

#include <algorithm>

#include "platform/registry_store.h"
#include "platform/win_errors.h"

namespace desktop {

std::string ReadDialLineSetting() {
  platform::RegistryStore store(platform::RegistryAccess::kReadOnly);
  platform::RegistryValue value;
  if (store.GetValue(kDesktopSettingsKey, kDialLineValue, &value) != platform::kErrorSuccess) return "";
  // A string value is used as it is, and any other type as the decimal of its DWORD, e.g. 2 gives
  // "2".
  return value.type == platform::RegistryValueType::String ? value.text : std::to_string(value.dword);
}

LineChoice ChooseDialLine(const std::vector<LineDescription>& lines, const std::string& setting) {
  LineChoice choice;
  if (lines.empty()) {
    choice.problem = "no telephone line is set up";
    return choice;
  }
  if (setting.empty()) {
    choice.found = true;
    choice.line = lines.front();
    return choice;
  }
  auto named =
      std::find_if(lines.begin(), lines.end(), [&](const LineDescription& l) { return l.name == setting; });
  // A name match wins. Only a setting of 1 to 9 digits is tried as a device number, which keeps
  // stoul within range. For example, "2" picks device 2 unless some line is named "2".
  if (named == lines.end() && !setting.empty() && setting.size() < 10 &&
      std::all_of(setting.begin(), setting.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const unsigned long device = std::stoul(setting);
    named = std::find_if(lines.begin(), lines.end(),
                         [&](const LineDescription& l) { return l.device == device; });
  }
  // Neither a name nor a device matched, so found stays false.
  if (named == lines.end()) {
    choice.problem = "the line \"" + setting + "\" chosen in the settings does not exist";
    return choice;
  }
  choice.found = true;
  choice.line = *named;
  return choice;
}

}  // namespace desktop
