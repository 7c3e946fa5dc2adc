/*
 * Paints all of the console's small images in code with QPainter on transparent pixmaps, keeping
 * no state between calls. One shared dot routine serves the four line images, a separate routine
 * paints the status mark, and the program icon is painted at three sizes into one QIcon so Qt can
 * choose the nearest size.
 */
#include "console/windows/console_images.h"

#include <QPainter>

namespace {

// A 16×16 dot whose 1.5-pixel ring is inset by 2 pixels so the antialiased edge stays inside the
// pixmap; `star` adds a 4-pixel white centre, which only the primary-line image requests.
QPixmap Dot(const QColor& fill, const QColor& ring, bool star) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring, 1.5));
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(2, 2, 12, 12));
  if (star) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(6, 6, 4, 4));
  }
  return pixmap;
}

}  // namespace

QIcon LineImageIcon(LineImage image) {
  switch (image) {
    case LineImage::Open:
      return QIcon(Dot(QColor(80, 170, 80), QColor(40, 110, 40), false));
    case LineImage::Primary:
      return QIcon(Dot(QColor(65, 130, 157), QColor(30, 80, 110), true));
    case LineImage::NotConnected:
      return QIcon(Dot(QColor(200, 60, 50), QColor(130, 30, 20), false));
    case LineImage::NotOpen:
    // Any value not named above gets the grey not-open image.
    default:
      return QIcon(Dot(QColor(190, 190, 190), QColor(120, 120, 120), false));
  }
}

QPixmap StatusPixmap() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(65, 130, 157));
  painter.drawEllipse(QRectF(1, 1, 14, 14));
  painter.setPen(QPen(Qt::white, 2));
  painter.drawLine(QPointF(8, 7), QPointF(8, 12));
  painter.drawPoint(QPointF(8, 4.5));
  return pixmap;
}

QIcon ConsoleIcon() {
  // The same picture as the installed desktop icon: a handset on the
  // product's blue, drawn so that no image plugin is needed.
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are given in a 64-unit square; the scale maps them to the target size, e.g.
    // a factor of 0.25 for 16 pixels.
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(65, 130, 157));
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree, so this arc starts at 120° and spans 150°.
    painter.drawArc(QRectF(14, 14, 36, 36), 120 * 16, 150 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(13, 13, 13, 13));
    painter.drawEllipse(QRectF(38, 38, 13, 13));
    icon.addPixmap(pixmap);
  }
  return icon;
}
