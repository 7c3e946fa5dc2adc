/*
 * Paints a dark rounded phone body with a light screen and a round button onto a transparent 64×64
 * pixmap.
 */
#include "bridge/window/app_icon.h"

#include <QPainter>
#include <QPixmap>

QIcon AppIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x2b, 0x4e, 0x8a));
  painter.drawRoundedRect(18, 4, 28, 56, 5, 5);
  painter.setBrush(QColor(0xdf, 0xe8, 0xf5));
  painter.drawRect(22, 10, 20, 36);
  painter.drawEllipse(QPoint(32, 53), 3, 3);
  return QIcon(pixmap);
}
