#pragma once

#include <cstdint>

// The line icons the provider hands TAPI (TSPI_lineGetIcon), one per
// connection mode. An icon is a small image in XPM form compiled into the
// library; its address is the HICON, valid as long as the library is loaded.
struct ProviderIcon {
  int resourceId;
  int width;
  int height;
  // "width height colours 1", one "c color" line per colour, then one text
  // row per pixel row: the XPM image, readable by common image tools.
  const char* const* xpm;
  int xpmLines;
};

// The icon resources of the modes.
inline constexpr int kIconBluetooth = 125;    // Bluetooth and BluetoothHFP
inline constexpr int kIconWiFi = 126;
inline constexpr int kIconCloud = 127;
inline constexpr int kIconApplication = 152;  // Application and any other value

// The icon resource for a line of connection mode `mode`.
int IconResourceForMode(int mode);

// The icon of a resource identifier; nullptr for one the library lacks.
const ProviderIcon* LoadProviderIcon(int resourceId);
