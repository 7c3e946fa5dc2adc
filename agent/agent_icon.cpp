/*
 * Holds the agent's single built-in line icon as a static XPM string table and hands out its
 * address for the matching resource identifier. The stored line count lets a reader walk the
 * table, which has no terminating entry.
 */
#include "agent/agent_icon.h"

#include <iterator>

namespace agent {

namespace {

// 16 x 16: a handset on a network line.
constexpr const char* kLineXpm[] = {
    "16 16 3 1",        "  c None",         ". c #1E5AA8",      "o c #5A6E82",
    "                ", "  ...      ...  ", " ....      .... ", " ....      .... ",
    "  ...      ...  ", "   ...    ...   ", "    ........    ", "      ....      ",
    "       oo       ", "       oo       ", "       oo       ", " oooooooooooooo ",
    " o     oo     o ", " o            o ", "                ", "                ",
};

constexpr LineIcon kLineIcon{kLineIconResource, kLineXpm, static_cast<int>(std::size(kLineXpm))};

}  // namespace

const LineIcon* LoadLineIcon(int resourceId) { return resourceId == kLineIconResource ? &kLineIcon : nullptr; }

}  // namespace agent
