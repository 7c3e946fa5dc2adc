#pragma once

#include <QString>

// Result codes of the Bluetooth backend: 0 is success. The bridge tests two
// of them by value (no device connected, device not reachable); the others
// only travel to the user as their text.
namespace bluetooth {

inline constexpr int kSuccess = 0;
inline constexpr int kErrorNotLoaded = 1;          // Load was not called or failed
inline constexpr int kErrorNoStack = 2;            // no Bluetooth service (BlueZ) answers
inline constexpr int kErrorInvalidArgument = 3;    // an empty address, an unknown service
inline constexpr int kErrorBusy = 4;               // a search or a connection is in progress
inline constexpr int kErrorNoRadio = 5;            // the adapter is gone
inline constexpr int kErrorNoSystemBus = 6;        // the system's message bus cannot be reached
inline constexpr int kErrorNotConnected = 40;      // no device connected
inline constexpr int kErrorNotReachable = 44;      // device not reachable
inline constexpr int kErrorTimeout = 45;           // the phone did not answer in time
inline constexpr int kErrorRefused = 46;           // the phone answered ERROR
inline constexpr int kErrorQueueFull = 47;         // too many commands waiting
inline constexpr int kErrorAudioUnavailable = 48;  // the audio link could not be made
inline constexpr int kErrorSearchFailed = 49;      // the adapter refused the search
inline constexpr int kErrorAudioNotSupported = 50;  // the system has no Bluetooth audio sockets
inline constexpr int kErrorProfileTaken = 51;       // another program serves the hands-free profile

// The user-facing text of a code ("Kein BT Gerät verbunden" style, German
// like the rest of the window); a code of its own for unknown ones.
QString ErrorMessage(int code);

}  // namespace bluetooth
