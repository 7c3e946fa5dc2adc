#pragma once

#include <QIcon>

// The icon of a line of connection mode `mode`: the provider's own line
// icons, shown at `size` pixels.
QIcon ModeIcon(int mode);
QPixmap ModePicture(int mode, int size);
