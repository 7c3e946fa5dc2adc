#include "support/random_splits.h"

#include <cstdint>
#include <random>

namespace fuzzsupport {

namespace {

// FNV-1a: any change of the input gives other cuts.
uint32_t SeedOf(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

}  // namespace

std::vector<std::string_view> RandomSplits(std::string_view bytes, std::size_t maxPiece) {
  std::vector<std::string_view> pieces;
  std::minstd_rand generator(SeedOf(bytes));
  // Short pieces most of the time, so that cuts fall inside every element.
  std::uniform_int_distribution<std::size_t> size(1, maxPiece < 1 ? 1 : maxPiece);
  while (!bytes.empty()) {
    std::size_t take = size(generator);
    if (generator() % 4 != 0) take = 1 + take % 16;
    if (take > bytes.size()) take = bytes.size();
    pieces.push_back(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  return pieces;
}

}  // namespace fuzzsupport
