#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/phone_wire_peer.h"
#include "support/run_program.h"

namespace desktoptest {

inline constexpr const char* kDeskPhonePin = "4711";
inline constexpr const char* kDeskPhoneName = "Desk phone";
// The name the line shows: the provider puts its own in front.
inline constexpr const char* kDeskLineName = "Zentavrix Quorvanta - Desk phone";

// The phone of a WiFi line, played in the test from the wire format, and
// the line to it in the current system root: quorvanta.tsp in the provider
// list, a location in country 1 (area 212), line 0 named kDeskPhoneName.
class WifiDeskPhone {
 public:
  // The phone listens at once; Configure writes the line.
  WifiDeskPhone() : m_phone(std::make_unique<testsupport::PhoneWirePeer>(kDeskPhonePin)) {}

  // Empty on success, else what failed.
  std::string Configure();

  testsupport::PhoneWirePeer& phone() { return *m_phone; }
  // The phone goes away; the line keeps pointing at its old port.
  void Remove() { m_phone.reset(); }

 private:
  std::unique_ptr<testsupport::PhoneWirePeer> m_phone;
};

// `cmake --install` of the build tree into `prefix`; empty on success, else what failed.
std::string InstallBuildInto(const std::filesystem::path& prefix);

}  // namespace desktoptest
