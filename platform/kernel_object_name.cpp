#include "platform/kernel_object_name.h"

#include <cstdint>
#include <cstdio>

#include "platform/system_root.h"

namespace platform {

namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
// NAME_MAX is 255; leave room for the prefix, the scope and the hash.
constexpr std::size_t kMaxEscapedLength = 180;

const char* KindTag(KernelObjectKind kind) {
  switch (kind) {
    case KernelObjectKind::kEvent: return "ev";
    case KernelObjectKind::kMutex: return "mx";
    case KernelObjectKind::kSharedMemory: return "sm";
  }
  return "xx";
}

// FNV-1a: stable across builds and processes, unlike std::hash.
uint64_t StableHash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool IsPlain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string_view KernelObjectBaseName(std::string_view name) {
  // Only the exact, case-sensitive prefix is removed, and only once; "global\X" stays as it is.
  if (name.substr(0, kGlobalPrefix.size()) == kGlobalPrefix) name.remove_prefix(kGlobalPrefix.size());
  return name;
}

std::string KernelObjectShmName(KernelObjectKind kind, std::string_view name) {
  const std::string_view base = KernelObjectBaseName(name);
  std::string escaped;
  for (unsigned char c : base) {
    if (IsPlain(c)) {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  if (escaped.size() > kMaxEscapedLength) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(StableHash(base)));
    // Cutting to 163 characters lets "~" plus sixteen hex digits bring the escaped part to exactly
    // 180. The hash covers the whole unescaped base name, so names sharing their first part get
    // different suffixes unless their hashes collide.
    escaped.resize(kMaxEscapedLength - 17);
    escaped += hash;
  }
  return "/zx." + SystemRootScope() + "." + KindTag(kind) + "." + escaped;
}

}  // namespace platform
