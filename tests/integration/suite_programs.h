#pragma once

#include <sstream>
#include <string>
#include <vector>

// The programs of the suite as the build lists them (every target made with
// zentavrix_program), and the version line each answers to --version.
// ZENTAVRIX_PROGRAM_FILES ("a,b,...") and ZENTAVRIX_VERSION_TEXT come from
// the build.
namespace suite_programs {

inline std::vector<std::string> Names() {
  std::vector<std::string> names;
  std::istringstream list(ZENTAVRIX_PROGRAM_FILES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

inline std::string VersionLine(const std::string& name) {
  return name + " (Zentavrix) " + ZENTAVRIX_VERSION_TEXT + "\n";
}

}  // namespace suite_programs
