/*
 * Draws the 32×16 battery pictures: a grey outline with a knob, filled with bars, or pale and
 * crossed out when there is no phone.
 */
#include "bridge/window/battery_picture.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap Outline(const QColor& colour) {
  QPixmap pixmap(32, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QPen(colour, 2));
  painter.drawRect(1, 1, 26, 13);
  painter.fillRect(28, 5, 3, 6, colour);
  return pixmap;
}

}  // namespace

QIcon BatteryPicture(int level) {
  QPixmap pixmap = Outline(QColor(60, 60, 60));
  QPainter painter(&pixmap);
  // Level 1 or below draws its bars in red, higher levels in green.
  const QColor fill = level <= 1 ? QColor(200, 40, 40) : QColor(43, 152, 14);
  // Each bar is 4 px wide on a 5 px pitch; level 3 draws bars at x 4, 9 and 14, and levels above 5
  // stop at five bars.
  for (int bar = 0; bar < level && bar < 5; ++bar) painter.fillRect(4 + bar * 5, 4, 4, 8, fill);
  return QIcon(pixmap);
}

QIcon NoPhonePicture() {
  QPixmap pixmap = Outline(QColor(172, 172, 172));
  QPainter painter(&pixmap);
  painter.setPen(QPen(QColor(172, 172, 172), 2));
  painter.drawLine(8, 4, 20, 12);
  painter.drawLine(8, 12, 20, 4);
  return QIcon(pixmap);
}
