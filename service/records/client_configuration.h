#pragma once

#include <filesystem>

#include "common/xml/serializable.h"

// Where a client of the line-sharing service (the agent and the console)
// finds the service: ClientConfiguration.xml in
// <common application data>/Zentavrix/Quorvanta, one per machine. No
// failure reaches the caller: a missing or unreadable file leaves the values
// in place and is only traced. A record is used by one thread at a time.
class CClientConfiguration : public xmls::Serializable {
 public:
  // Sets the defaults and runs InitConfiguration(), so a machine without
  // the file gets one that points at the local machine.
  CClientConfiguration();

  // Creates the folder chain and, when there is no file (or a directory of
  // that name), writes the current values.
  void InitConfiguration();

  // Reads the file; members missing from it keep their values. An empty,
  // unreadable or malformed file changes nothing.
  void LoadConfiguration();

  // Replaces the file's content with the record's text (old or new content
  // survives a crash); a failure is traced at level ERROR.
  void SaveConfiguration();

  static std::filesystem::path ConfigFilePath();

  const std::string& getServerAddress() const { return ServerAddress.get(); }
  const std::string& getServerPort() const { return ServerPort.get(); }

  xmls::xString ServerAddress{"127.0.0.1"};
  xmls::xString ServerPort{"2000"};
};
