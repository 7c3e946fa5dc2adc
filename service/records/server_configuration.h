#pragma once

#include <cstddef>
#include <string>

#include "common/xml/serializable.h"
#include "service/records/address_settings.h"
#include "service/records/message_limit.h"

// The service's configuration: network binding, start delay, standby
// detection, default line and one record per line ever seen. The service
// keeps its one copy in a CServerConfigurationStore; the console receives
// and sends whole copies of it. A record is used by one thread at a time.
class CServerConfiguration : public xmls::Serializable {
 public:
  // A configuration travels whole as one message, so what bounds it is the
  // length of its XML text: at most kMaxMessageBytes (FitsOneMessage).
  // The count of lines follows from that: toXML writes no line in fewer
  // than kMinLineBytes, so a configuration that fits a message never has
  // more than kMaxLines. The count still bounds what a reader allocates
  // for a text that toXML did not write (a file, a hand-made message).
  static constexpr std::size_t kMinLineBytes = 1400;
  static constexpr std::size_t kMaxLines = kMaxMessageBytes / kMinLineBytes;

  // Whether a configuration whose XML text has `textSize` bytes can be sent.
  static constexpr bool FitsOneMessage(std::size_t textSize) { return textSize <= kMaxMessageBytes; }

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
