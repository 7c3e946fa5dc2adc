/*
 * Loads the provider's line icon for a connection mode from its XPM data and scales it into a
 * square of the given size. A missing icon yields an empty pixmap.
 */
#include "provider_ui/windows/mode_icons.h"

#include <QPixmap>

#include "provider/provider_icons.h"

QPixmap ModePicture(int mode, int size) {
  const ProviderIcon* icon = LoadProviderIcon(IconResourceForMode(mode));
  if (icon == nullptr) return {};
  return QPixmap(icon->xpm).scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
}

QIcon ModeIcon(int mode) {
  return QIcon(ModePicture(mode, 16));
}
