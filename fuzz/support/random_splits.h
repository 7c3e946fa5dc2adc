#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace fuzzsupport {

// Cuts `bytes` into consecutive pieces of 1 to `maxPiece` bytes, as reads
// from a socket or a port would deliver them. The sizes are drawn from a
// generator seeded with the bytes themselves, so one input always gives the
// same cuts and a saved finding replays exactly. The pieces view `bytes`.
std::vector<std::string_view> RandomSplits(std::string_view bytes, std::size_t maxPiece);

}  // namespace fuzzsupport
