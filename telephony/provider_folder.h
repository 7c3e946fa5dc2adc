#pragma once

#include <filesystem>
#include <string_view>

// Where provider libraries are found: the installed module folder
// (lib/zentavrix below the install prefix), or the folder named by
// ZENTAVRIX_MODULE_PATH (read on every call).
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
