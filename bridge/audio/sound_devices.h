#pragma once

#include <string>

// Where a call's sound goes on the desktop. Empty names mean the sound
// server's defaults (the server PULSE_SERVER names, the default sink and
// source).
struct SoundDevices {
  std::string Server;
  std::string Sink;
  std::string Source;
};
