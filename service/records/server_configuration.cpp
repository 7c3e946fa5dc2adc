/*
 * The constructor registers the configuration's members with the serialization base under these
 * names, which is how fromXML and toXML find them. It also caps the line collection at kMaxLines.
 * The remaining methods find line records by index or by name, or create a missing one. The traced
 * getters wrap the quiet forms, which do the actual searches.
 */
#include "service/records/server_configuration.h"

#include "common/trace_log.h"

CServerConfiguration::CServerConfiguration() {
  setClassName("CServerConfiguration");
  addMember("StandbyDetection", &StandbyDetection);
  addMember("DefaultAddressName", &DefaultAddressName);
  addMember("TapiLayerStartDelay", &TapiLayerStartDelay);
  addMember("SocketBindingAddress", &SocketBindingAddress);
  addMember("SocketBindingPort", &SocketBindingPort);
  addCollection("TAPIAddresses", &TAPIAddresses);
  // A read of text that toXML did not write runs into this cap instead of allocating without
  // bound.
  TAPIAddresses.setMaxSize(kMaxLines);
}

void CServerConfiguration::InitAddressList() {
  FunctionTrace trace("CServerConfiguration::InitAddressList()");
  for (std::size_t i = 0; i < TAPIAddresses.size(); ++i) {
    // Records are only flagged, not removed, so the settings of a line that is absent now stay in
    // the configuration.
    TAPIAddresses.at(i).AddressCurrentlyInstalled.set(false);
  }
}

CAddressSettings& CServerConfiguration::registerAddress(const std::string& name) {
  FunctionTrace trace("CServerConfiguration::registerAddress()");
  TraceStream(DEBUG) << "AddressName: " << name << std::endl;
  // An existing record is returned, so registering the same name twice creates only one record.
  if (CAddressSettings* existing = getAddressQuiet(name)) {
    TraceStream(DEBUG) << "Address already existing: " << name << std::endl;
    return *existing;
  }
  TraceStream(DEBUG) << "Creating new address object: " << name << std::endl;
  CAddressSettings* created = TAPIAddresses.newElement();
  created->AddressName.set(name);
  return *created;
}

CAddressSettings* CServerConfiguration::getAddress(std::size_t index) {
  CAddressSettings* address = getAddressQuiet(index);
  if (address != nullptr) {
    TraceStream(DEBUG) << "Address: " << address->AddressName.get() << std::endl;
  } else {
    TraceStream(DEBUG) << "Address not existing" << std::endl;
  }
  return address;
}

CAddressSettings* CServerConfiguration::getAddress(const std::string& name) {
  CAddressSettings* address = getAddressQuiet(name);
  if (address != nullptr) {
    TraceStream(DEBUG) << "Address found:" << name << std::endl;
  }
  return address;
}

CAddressSettings* CServerConfiguration::getAddressQuiet(std::size_t index) {
  // An index at or past the size gives nullptr, so at() is never called out of range.
  return index < TAPIAddresses.size() ? &TAPIAddresses.at(index) : nullptr;
}

CAddressSettings* CServerConfiguration::getAddressQuiet(const std::string& name) {
  // This is a linear, case-sensitive search, and the first record whose name matches exactly wins.
  for (std::size_t i = 0; i < TAPIAddresses.size(); ++i) {
    if (TAPIAddresses.at(i).AddressName.get() == name) {
      return &TAPIAddresses.at(i);
    }
  }
  return nullptr;
}
