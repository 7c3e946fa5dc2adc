#include "console/windows/console_images.h"

#include <QPainter>

namespace {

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
  return QIcon(QStringLiteral(":/tolmerin/tolmerin.svg"));
}
