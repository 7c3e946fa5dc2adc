#pragma once

#include <cstddef>
#include <string>

#include "common/xml/serializable.h"
#include "service/records/address_settings.h"

// The service's configuration: network binding, start delay, standby
// detection, default line and one record per line ever seen. The service
// keeps its one copy in a CServerConfigurationStore; the console receives
// and sends whole copies of it. A record is used by one thread at a time.
class CServerConfiguration : public xmls::Serializable {
 public:
  // The most lines a received or stored configuration may hold; far more
  // than a telephony host has, small enough that one message cannot make
  // the service allocate without end.
  static constexpr std::size_t kMaxLines = 1000;

  CServerConfiguration();

  // Marks every line as not installed, before the lines are looked up again.
  void InitAddressList();

  // The record of the line `name`, created (with defaults) when missing.
  CAddressSettings& registerAddress(const std::string& name);

  // The record at `index` or of `name` (exact match), or nullptr. The
  // pointer is valid until the line list is replaced. The quiet forms do
  // not trace.
  CAddressSettings* getAddress(std::size_t index);
  CAddressSettings* getAddress(const std::string& name);
  CAddressSettings* getAddressQuiet(std::size_t index);
  CAddressSettings* getAddressQuiet(const std::string& name);

  xmls::xBool StandbyDetection{true};
  xmls::xString DefaultAddressName;
  xmls::xInt TapiLayerStartDelay;  // milliseconds
  xmls::xString SocketBindingAddress{"0.0.0.0"};
  xmls::xString SocketBindingPort{"2000"};
  xmls::Collection<CAddressSettings> TAPIAddresses;
};
