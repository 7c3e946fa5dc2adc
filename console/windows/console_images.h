#pragma once

#include <QIcon>
#include <QPixmap>

#include "console/state/lines_page_state.h"

// The console's small images, drawn rather than loaded so they scale with
// the screen: the four line-list images and the status mark.
QIcon LineImageIcon(LineImage image);
QPixmap StatusPixmap();
// The program's icon, the picture of the installed desktop icon.
QIcon ConsoleIcon();
