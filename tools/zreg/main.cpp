// zreg: lists, reads and edits the registry store from the command line.
// Operators use it to inspect settings and to switch trace levels
// (Software\Zentavrix\log\<trace name>).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/standard_options.h"
#include "platform/error_text.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"

namespace {

// Usage errors return through cli::UsageError, not through these two codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// Program name, usage synopsis and notes, shared by the help output and every usage error.
constexpr cli::ProgramText kProgram{
    "zreg",
    "Usage:\n"
    "  zreg list [KEY]                      keys and values below KEY (default: all)\n"
    "  zreg get KEY NAME                    print one value\n"
    "  zreg set KEY NAME --string TEXT      write a string value (creates KEY)\n"
    "  zreg set KEY NAME --dword NUMBER     write a DWORD value, decimal or 0x hex (creates KEY)\n"
    "  zreg delete-value KEY NAME           remove one value\n"
    "  zreg delete-key KEY                  remove KEY with its subkeys and values\n",
    "KEY is a path below the local-machine hive written with \\, for example\n"
    "Software\\Zentavrix\\log\\Brackwen. Names are case-insensitive; \"\" names a\n"
    "key's default value. Exit status: 0 done, 1 not found or failed, 2 usage.\n"};

int Usage(const std::string& problem) {
  return cli::UsageError(kProgram, problem);
}

// Reports a store error code as text after the subject it concerns, then returns exit status 1.
int Failed(uint32_t error, const std::string& what) {
  std::cerr << "zreg: " << what << ": " << platform::ErrorMessageText(error) << "\n";
  return kExitFailed;
}

// Parses a DWORD given in decimal or as 0x hex; false when it is not a whole
// number in 0..4294967295.
bool ParseDword(const std::string& text, uint32_t* value) {
  // Without this check, strtoull would skip leading spaces and accept a sign, turning "-0" or " 5"
  // into numbers.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // A "0x" followed by at least one more character selects base 16, so "0x1F" gives 31. A bare
  // "0x" is read as decimal, stops at 'x' and is rejected by the end check below.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  char* end = nullptr;
  unsigned long long number = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  // errno catches values beyond unsigned long long, end == start catches no digits, *end catches
  // trailing text such as "12a", and the bound rejects 4294967296 and above.
  if (errno != 0 || end == text.c_str() || *end != '\0' || number > 0xffffffffULL) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// An empty name is the key's default value.
std::string DisplayName(const std::string& name) {
  return name.empty() ? "(Default)" : name;
}

std::string DataText(const platform::RegistryValue& value) {
  if (value.type == platform::RegistryValueType::Dword) return std::to_string(value.dword);
  return value.text;
}

// A DWORD is shown both ways, so 31 prints as "REG_DWORD    0x1f (31)". Every other type is
// printed as REG_SZ text.
void PrintValue(const platform::RegistryValue& value) {
  std::cout << "    " << DisplayName(value.name) << "    ";
  if (value.type == platform::RegistryValueType::Dword) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(value.dword));
    std::cout << "REG_DWORD    " << hex << " (" << value.dword << ")\n";
  } else {
    std::cout << "REG_SZ    " << value.text << "\n";
  }
}

// At the root (empty parent), the child's name stands alone, so paths never start with a
// separator.
std::string ChildPath(const std::string& parent, const std::string& child) {
  return parent.empty() ? child : parent + "\\" + child;
}

// Prints `key` with its values, then every subkey the same way.
uint32_t ListTree(platform::RegistryStore& store, const std::string& key) {
  // Both enumerations finish before anything is printed, so a key that fails produces no partial
  // output. The root key ("") gets no heading line.
  std::vector<platform::RegistryValue> values;
  uint32_t error = store.EnumValues(key, &values);
  if (error != platform::kErrorSuccess) return error;
  std::vector<std::string> subkeys;
  error = store.EnumSubKeys(key, &subkeys);
  if (error != platform::kErrorSuccess) return error;
  if (!key.empty()) std::cout << key << "\n";
  for (const platform::RegistryValue& value : values) PrintValue(value);
  if (!key.empty()) std::cout << "\n";
  for (const std::string& child : subkeys) {
    error = ListTree(store, ChildPath(key, child));
    // A subkey deleted by another process meanwhile is simply gone.
    if (error != platform::kErrorSuccess && error != platform::kErrorFileNotFound) return error;
  }
  return platform::kErrorSuccess;
}

// Drops the separators an operator may add around a key path.
std::string NormalisedKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  // The program name is dropped, so args[0] is the command and the argument counts below include
  // the command word.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("missing command");
  const std::string command = args[0];
  if (command == "help") return cli::ShowHelp(kProgram);

  struct Shape {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
  };
  // Counts include the command word, so "set KEY NAME --string TEXT" is exactly 5, and list takes
  // 1 or 2 for its optional KEY.
  static constexpr Shape kCommands[] = {
      {"list", 1, 2}, {"get", 3, 3}, {"set", 5, 5}, {"delete-value", 3, 3}, {"delete-key", 2, 2},
  };
  const Shape* shape = nullptr;
  for (const Shape& candidate : kCommands) {
    if (command == candidate.name) shape = &candidate;
  }
  if (shape == nullptr) return Usage("unknown command \"" + command + "\"");
  if (args.size() < shape->minArgs || args.size() > shape->maxArgs) {
    return Usage("wrong number of arguments for " + command);
  }

  // Without a KEY, list starts at the root "".
  const std::string key = args.size() > 1 ? NormalisedKey(args[1]) : std::string();
  // A KEY of only separators normalises to "", which would otherwise delete the whole hive.
  if (command == "delete-key" && key.empty()) return Usage("delete-key needs a key below the hive");

  uint32_t dword = 0;
  if (command == "set") {
    // The option and the DWORD text are checked before the store is opened, so a bad argument
    // never creates a store.
    if (args[3] != "--string" && args[3] != "--dword") return Usage("set needs --string or --dword");
    if (args[3] == "--dword" && !ParseDword(args[4], &dword)) {
      return Usage("not a DWORD: \"" + args[4] + "\"");
    }
  }

  // Names beyond the store's bounds are refused before anything is opened.
  std::string problem = platform::RegistryStore::KeyPathProblem(key);
  // args[2] is NAME for get, set and delete-value. list and delete-key have at most two arguments
  // and skip this check.
  if (problem.empty() && args.size() > 2) problem = platform::RegistryStore::ValueNameProblem(args[2]);
  if (!problem.empty()) {
    std::cerr << "zreg: " << problem << "\n";
    return kExitFailed;
  }

  // Reading never creates a store, and works where the store may only be read.
  const bool reading = command == "list" || command == "get";
  platform::RegistryStore store(reading ? platform::RegistryAccess::kReadOnly
                                        : platform::RegistryAccess::kReadWrite);
  if (!store.IsOpen()) {
    std::cerr << "zreg: cannot open the " << store.OpenProblem() << "\n";
    return kExitFailed;
  }

  if (command == "list") {
    uint32_t error = ListTree(store, key);
    // A missing or unreadable key exits 1 with the key named.
    return error == platform::kErrorSuccess ? kExitOk : Failed(error, "key " + key);
  }
  if (command == "get") {
    platform::RegistryValue value;
    uint32_t error = store.GetValue(key, args[2], &value);
    if (error != platform::kErrorSuccess) return Failed(error, key + " " + DisplayName(args[2]));
    std::cout << DataText(value) << "\n";
    return kExitOk;
  }
  if (command == "set") {
    // Missing keys along the path are created first, as the usage text promises for set.
    uint32_t error = store.CreateKeyPath(key);
    if (error != platform::kErrorSuccess) return Failed(error, "key " + key);
    error =
        args[3] == "--dword" ? store.SetDword(key, args[2], dword) : store.SetString(key, args[2], args[4]);
    return error == platform::kErrorSuccess ? kExitOk : Failed(error, key + " " + DisplayName(args[2]));
  }
  if (command == "delete-value") {
    uint32_t error = store.DeleteValue(key, args[2]);
    return error == platform::kErrorSuccess ? kExitOk : Failed(error, key + " " + DisplayName(args[2]));
  }
  // Only delete-key can reach here, because the command was matched against kCommands and every
  // other command returned above.
  uint32_t error = store.DeleteKeyTree(key);
  return error == platform::kErrorSuccess ? kExitOk : Failed(error, "key " + key);
}
