/*
 * Loads the built corvith module with dlopen and checks it from outside: the three C functions
 * work through the pointers dlsym finds, and nm lists no other defined dynamic symbol. The module
 * comes from the folder in ZENTAVRIX_MODULE_PATH when set, otherwise from the build-time
 * CORVITH_MODULE_FILE.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::filesystem::path ModulePath() {
  const char* folder = std::getenv("ZENTAVRIX_MODULE_PATH");
  return folder ? std::filesystem::path(folder) / "corvith.so" : std::filesystem::path(CORVITH_MODULE_FILE);
}

using TextFunction = char* (*)(const char*, const char*);
using FreeFunction = void (*)(char*);

class CorvithModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here in SetUp;
    // RTLD_LOCAL keeps the module's symbols to this handle.
    m_handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    m_encrypt = reinterpret_cast<TextFunction>(dlsym(m_handle, "Encrypt"));
    m_decrypt = reinterpret_cast<TextFunction>(dlsym(m_handle, "Decrypt"));
    m_free = reinterpret_cast<FreeFunction>(dlsym(m_handle, "CorvithFreeText"));
    ASSERT_NE(m_encrypt, nullptr);
    ASSERT_NE(m_decrypt, nullptr);
    ASSERT_NE(m_free, nullptr);
  }
  void TearDown() override {
    if (m_handle) dlclose(m_handle);
  }

  // The result is copied before it is freed through the module's own free function; a null result
  // is recorded as a failure, read as empty and still passed to m_free.
  std::string Call(TextFunction function, const char* text, const char* passphrase) {
    char* result = function(text, passphrase);
    EXPECT_NE(result, nullptr);
    std::string copy = result ? result : "";
    m_free(result);
    return copy;
  }

  void* m_handle = nullptr;
  TextFunction m_encrypt = nullptr;
  TextFunction m_decrypt = nullptr;
  FreeFunction m_free = nullptr;
};

TEST_F(CorvithModule, LoadedModuleEnciphersAndDeciphersTexts) {
  // The text is under 28 bytes even in UTF-8, so it fits one block of 71 characters.
  const std::string hex = Call(m_encrypt, "Gr\u00fc\u00dfe, 12 Stra\u00dfen", "geheim");
  EXPECT_EQ(hex.size(), 71u);
  EXPECT_EQ(Call(m_decrypt, hex.c_str(), "geheim"), "Gr\u00fc\u00dfe, 12 Stra\u00dfen");
  // "zz" is not hexadecimal, so the text is malformed and comes back empty.
  EXPECT_EQ(Call(m_decrypt, "12-34-zz", "geheim"), "");
  EXPECT_EQ(Call(m_encrypt, "", "geheim"), "");
}

TEST_F(CorvithModule, ExportsOnlyTheCInterface) {
  // nm -D --defined-only lists the module's defined dynamic symbols as address, type and name;
  // lines of type "A" are left out of the comparison.
  const std::string command = "nm -D --defined-only " + ModulePath().string() + " 2>/dev/null";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name && type != "A") exported.insert(name);
  }
  EXPECT_EQ(exported, (std::set<std::string>{"CorvithFreeText", "Decrypt", "Encrypt"}));
}

}  // namespace
