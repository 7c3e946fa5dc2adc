#pragma once

// Where the agent keeps its settings: the key Software\Zentavrix\Kestavon,
// shared with the console, with "Language" and "TolmerinFilePath".
inline constexpr const char* kZentavrixKey = "Software\\Zentavrix";
inline constexpr const char* kKestavonKeyName = "Kestavon";
inline constexpr const char* kKestavonKey = "Software\\Zentavrix\\Kestavon";
