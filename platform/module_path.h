#pragma once

#include <filesystem>
#include <string_view>

// Where the suite's loadable modules (providers, launcher entry libraries)
// and programs are found.
namespace platform {

// The module folder: ZENTAVRIX_MODULE_PATH when set (tests point it at the
// build tree's lib/zentavrix), else the installed lib/zentavrix: the folder
// of the binary holding this code when that is itself a module there,
// otherwise <folder of the binary>/../lib/zentavrix. The binary's path is
// never taken relative to the current folder; when it cannot be found at
// all, the install prefix's lib/zentavrix is used.
std::filesystem::path ModuleFolder();

// A module by file name in the module folder. A name with a '/' is a path
// and is returned as it is.
std::filesystem::path ModulePath(std::string_view fileName);

// Whether `address` (of code or data) lies in a shared library rather than
// in the program itself.
bool IsInSharedLibrary(const void* address);

// The file of the executable or shared library this code is linked into
// (a module linking the platform library names itself). dladdr names a
// library by the path it was loaded from, but the program itself only by
// the name it was started with: a bare "tapictl" found on PATH would resolve
// against the current folder. Only an absolute answer is trusted; otherwise
// the kernel's /proc/self/exe names the program. Empty when neither is
// available.
std::filesystem::path ContainingBinary();

// The loader's handle of that binary while it is loaded, looked up without
// raising its load count; null when it cannot be found.
void* ContainingModuleHandle();

// The suite's program folder beside the module folder: <X>/bin for a module
// folder <X>/lib/zentavrix.
std::filesystem::path ProgramFolder();

}  // namespace platform
