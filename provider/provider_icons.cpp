/*
 * Holds the built-in XPM pictograms of the provider, maps a connection mode to an icon resource id
 * and looks that id up in a fixed table.
 */
#include "provider/provider_icons.h"

#include <iterator>

#include "provider/connection_mode.h"

namespace {

// 16 x 16, two colours on transparent; one pictogram per way to the phone.
constexpr const char* kWiFiXpm[] = {
    "16 16 3 1", "  c None", ". c #1E5AA8", "o c #FFFFFF",
    "                ", "                ", "    ........    ", "  ............  ",
    " ...        ... ", "..   ......   ..", "   ..........   ", "  ...      ...  ",
    "     ......     ", "    ........    ", "       ..       ", "      ....      ",
    "      ....      ", "       ..       ", "                ", "                ",
};
constexpr const char* kBluetoothXpm[] = {
    "16 16 3 1", "  c None", ". c #1E5AA8", "o c #FFFFFF",
    "     ......     ", "    ...oo...    ", "   ....o.o...   ", "   ....o..o..   ",
    "   .o..o.o...   ", "   ..o.oo....   ", "   ...oo.....   ", "   ....o.....   ",
    "   ...oo.....   ", "   ..o.oo....   ", "   .o..o.o...   ", "   ....o..o..   ",
    "   ....o.o...   ", "    ...oo...    ", "     ......     ", "                ",
};
constexpr const char* kCloudXpm[] = {
    "16 16 3 1", "  c None", ". c #5A6E82", "o c #FFFFFF",
    "                ", "                ", "                ", "      ....      ",
    "     ......     ", "   ..........   ", "  ............  ", " .............. ",
    " .............. ", " .............. ", "  ............  ", "                ",
    "                ", "                ", "                ", "                ",
};
// Also the icon for any connection mode IconResourceForMode does not know.
constexpr const char* kApplicationXpm[] = {
    "16 16 3 1", "  c None", ". c #3C3C3C", "o c #FFFFFF",
    "                ", " .............. ", " .............. ", " .oooooooooooo. ",
    " .o..ooooooooo. ", " .oo..oooooooo. ", " .ooo..ooooooo. ", " .oo..oooooooo. ",
    " .o..oo....ooo. ", " .oooooooooooo. ", " .oooooooooooo. ", " .............. ",
    "                ", "                ", "                ", "                ",
};

// Counts all strings of an XPM array, not just the pixel rows: kWiFiXpm gives 20 (4 leading
// strings and 16 rows).
constexpr int Lines(const auto& xpm) { return static_cast<int>(std::size(xpm)); }

// The lookup table for LoadProviderIcon; each entry pairs a resource id with its 16 x 16 image and
// the string count Lines computed at compile time.
constexpr ProviderIcon kIcons[] = {
    {kIconBluetooth, 16, 16, kBluetoothXpm, Lines(kBluetoothXpm)},
    {kIconWiFi, 16, 16, kWiFiXpm, Lines(kWiFiXpm)},
    {kIconCloud, 16, 16, kCloudXpm, Lines(kCloudXpm)},
    {kIconApplication, 16, 16, kApplicationXpm, Lines(kApplicationXpm)},
};

}  // namespace

// Both Bluetooth modes share one icon; any other mode, including an unknown value, falls back to
// the application icon.
int IconResourceForMode(int mode) {
  switch (mode) {
    case kConnectionModeCloud:
      return kIconCloud;
    case kConnectionModeWiFi:
      return kIconWiFi;
    case kConnectionModeBluetooth:
    case kConnectionModeBluetoothHFP:
      return kIconBluetooth;
    default:
      return kIconApplication;
  }
}

// Linear search of kIcons; an id not in the table gives nullptr, so callers must check it. The
// returned pointer refers to static storage.
const ProviderIcon* LoadProviderIcon(int resourceId) {
  for (const ProviderIcon& icon : kIcons) {
    if (icon.resourceId == resourceId) return &icon;
  }
  return nullptr;
}
