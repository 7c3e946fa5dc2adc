/*
 * Converts UTF-8 std::string to QString and back, turning CRLF into LF, and fetches table texts as
 * QString.
 */
#include "provider_ui/windows/qt_text.h"

QString ToQt(const std::string& text) {
  QString converted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return converted;
}

QString Tr(TextId id) {
  return ToQt(UiText(id));
}

std::string FromQt(const QString& text) {
  return text.toStdString();
}
