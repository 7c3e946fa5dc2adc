// rundll32 LIBRARY, ENTRY [rest of line]
//
// Loads LIBRARY from the suite's module folder and calls
//   void ENTRY(void* window, void* instance, const char* commandLine, int show)
// with no window, the library handle, the rest of the line and the show
// flag of a normal window. Only modules of the suite's folder are loaded (a
// name with '/' is taken as a path), never one found in the current folder.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/standard_options.h"
#include "platform/command_line.h"
#include "platform/module_path.h"

namespace {

constexpr cli::ProgramText kProgram{
    "rundll32", "usage: rundll32 LIBRARY, ENTRY [arguments]\n",
    "Loads LIBRARY from the module folder (ZENTAVRIX_MODULE_PATH, else the installed\n"
    "lib/zentavrix; a LIBRARY containing / is a path) and calls its entry\n"
    "  void ENTRY(void* window, void* instance, const char* commandLine, int show)\n"
    "with the rest of the line, e.g. rundll32 quorvanta.tsp, ProviderConfig /add\n"
    "Exit status: 0 after the entry returned, 1 library or entry missing, 2 usage.\n"};

using EntryPoint = void (*)(void* window, void* instance, const char* commandLine, int show);
constexpr int kShowNormal = 1;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

struct Request {
  std::string library;
  std::string entry;
  std::string rest;
};

// "LIBRARY, ENTRY rest", "LIBRARY,ENTRY rest" or "LIBRARY ENTRY rest".
bool ParseRequest(std::string_view line, Request* request) {
  std::size_t pos = 0;
  auto skip = [&](std::string_view separators) {
    while (pos < line.size() && separators.find(line[pos]) != std::string_view::npos) ++pos;
  };
  auto take = [&](std::string_view stops) {
    const std::size_t start = pos;
    while (pos < line.size() && stops.find(line[pos]) == std::string_view::npos) ++pos;
    return std::string(line.substr(start, pos - start));
  };
  skip(" \t");
  request->library = take(", \t");
  skip(", \t");
  request->entry = take(" \t");
  if (pos < line.size() && IsBlank(line[pos])) ++pos;
  request->rest = std::string(line.substr(pos));
  return !request->library.empty() && !request->entry.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  // The arguments were split from a Windows command line; join them back so
  // the entry sees the line as it was written.
  std::vector<std::string> arguments{"rundll32"};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const std::string line = platform::JoinCommandLine(arguments).substr(std::string_view("rundll32").size());

  Request request;
  if (!ParseRequest(line, &request)) {
    return cli::UsageError(kProgram, "a library and an entry are needed");
  }
  const std::string path = platform::ModulePath(request.library).string();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "rundll32: cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, request.entry.c_str()));
  if (entry == nullptr) {
    std::fprintf(stderr, "rundll32: %s has no entry %s\n", path.c_str(), request.entry.c_str());
    dlclose(library);
    return 1;
  }
  entry(nullptr, library, request.rest.c_str(), kShowNormal);
  dlclose(library);
  return 0;
}
