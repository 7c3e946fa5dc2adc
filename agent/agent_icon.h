#pragma once

// The icon of the agent's line (resource 101), a small XPM image compiled
// into the library; its address is the HICON, valid while it is loaded.
namespace agent {

struct LineIcon {
  int resourceId;
  const char* const* xpm;  // "width height colours 1", colours, then the rows
  int xpmLines;
};

inline constexpr int kLineIconResource = 101;

// The icon of a resource identifier; nullptr for one the library lacks.
const LineIcon* LoadLineIcon(int resourceId);

}  // namespace agent
