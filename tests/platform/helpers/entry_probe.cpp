// A module with a launcher entry that records what it was called with in
// the file named by ZX_ENTRY_OUT: the command-line text, the show flag and
// whether window and instance were given, one per line.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void RecordCall(void* window, void* instance,
                                                                  const char* commandLine, int show) {
  const char* target = std::getenv("ZX_ENTRY_OUT");
  if (target == nullptr) return;
  std::FILE* out = std::fopen(target, "wb");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n%d\n%s\n%s\n", commandLine, show, window == nullptr ? "no window" : "window",
               instance == nullptr ? "no instance" : "instance");
  std::fclose(out);
}
