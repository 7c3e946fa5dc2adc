// Writes its arguments (not the program name), each followed by a NUL byte,
// to the file named by ZX_ARGS_OUT, and exits with the code in ZX_EXIT_CODE.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* target = std::getenv("ZX_ARGS_OUT");
  if (target == nullptr) return 100;
  std::FILE* out = std::fopen(target, "wb");
  if (out == nullptr) return 101;
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::char_traits<char>::length(argv[i]) + 1, out);
  std::fclose(out);
  const char* code = std::getenv("ZX_EXIT_CODE");
  return code != nullptr ? std::atoi(code) : 0;
}
