#pragma once

#include <QIcon>

// The program's icon (a phone), drawn so it needs no image plug-in; the
// desktop entry installs the same picture as hollisand.svg.
QIcon AppIcon();
