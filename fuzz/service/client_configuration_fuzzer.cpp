// The client configuration file as the agent's line and the console read
// it: the input is the content of ClientConfiguration.xml, loaded by
// CClientConfiguration::LoadConfiguration() over earlier values.
//
// Oracles: a file that is not a client configuration leaves the earlier
// values; whatever was read writes a text that reads back to the same text,
// and, saved, loads into a fresh record as the same values.
//
// Seeds: CClientConfiguration::toXML() of the defaults, a host name with
// another port, and an IPv6 address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/xml/serializable.h"
#include "service/records/client_configuration.h"
#include "service/records/file_replace.h"
#include "support/quiet_trace.h"
#include "support/record_round_trip.h"
#include "support/temporary_root.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietTrace();
  fuzzsupport::UseTemporaryRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CClientConfiguration configuration;
  configuration.ServerAddress.set("earlier.example");
  configuration.ServerPort.set("2999");
  const std::string before = configuration.toXML();
  const std::string file(reinterpret_cast<const char*>(data), size);
  if (!ReplaceFileContent(CClientConfiguration::ConfigFilePath(), file)) __builtin_trap();

  configuration.LoadConfiguration();
  if (xmls::Serializable::getXMLClassName(file) != "CClientConfiguration" && configuration.toXML() != before) {
    __builtin_trap();
  }
  fuzzsupport::ExpectRoundTrip(configuration);
  const std::string taken = configuration.toXML();
  configuration.SaveConfiguration();
  CClientConfiguration reread;
  reread.LoadConfiguration();
  if (reread.toXML() != taken) __builtin_trap();
  return 0;
}
