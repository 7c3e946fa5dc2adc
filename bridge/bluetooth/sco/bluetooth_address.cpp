/*
 * Converts between the colon-separated address text and the kernel's byte array, whose first byte
 * holds the text's last pair.
 */
#include "bridge/bluetooth/sco/bluetooth_address.h"

#include <QStringList>

namespace sco {

namespace {
bool IsHexDigit(QChar c) { return c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')); }
}  // namespace

std::optional<DeviceAddress> ParseDeviceAddress(const QString& text) {
  DeviceAddress address{};
  if (text.isEmpty()) return address;
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 6) return std::nullopt;
  for (int i = 0; i < 6; ++i) {
    // Each part must be exactly two hex digits.
    if (parts[i].size() != 2 || !IsHexDigit(parts[i][0]) || !IsHexDigit(parts[i][1])) return std::nullopt;
    const uint value = parts[i].toUInt(nullptr, 16);
    // The order is reversed: "01:02:03:04:05:06" gives Bytes[5] = 0x01 down to Bytes[0] = 0x06.
    address.Bytes[5 - i] = static_cast<uint8_t>(value);
  }
  return address;
}

QString FormatDeviceAddress(const DeviceAddress& address) {
  QStringList parts;
  // Reads from Bytes[5] down, which undoes the parse, with zero padding and upper case.
  for (int i = 5; i >= 0; --i) parts << QStringLiteral("%1").arg(address.Bytes[i], 2, 16, QLatin1Char('0')).toUpper();
  return parts.join(QLatin1Char(':'));
}

}  // namespace sco
