#pragma once

#include <filesystem>
#include <string_view>

// Where provider libraries are found: the suite's module folder
// (platform::ModuleFolder: ZENTAVRIX_MODULE_PATH, else the installed
// lib/zentavrix).
namespace telephony {

std::filesystem::path ProviderFolder();

// The library for a provider file name ("quorvanta.tsp"): an exact match in
// the provider folder, else the one entry whose name matches ignoring case.
// Empty when there is none, or when `fileName` is not a plain file name (a
// name with a directory part never leaves the provider folder).
std::filesystem::path FindProviderFile(std::string_view fileName);

// Whether two file names are equal ignoring ASCII case.
bool SameFileName(std::string_view a, std::string_view b);

}  // namespace telephony
