#pragma once

#include <string>

// Folders for files that other users must neither read nor replace (trace
// files carry phone messages and dialled numbers).
namespace platform {

// This user's private folder of the suite, always ending in "/":
// <root>/tmp/zentavrix-<uid>/ under a set ZENTAVRIX_ROOT; else
// $XDG_RUNTIME_DIR/zentavrix/ when that variable names a usable folder;
// else <temporary folder>zentavrix-<uid>/. A missing folder is created and
// given mode 0700 whatever the umask. An existing one is used only when it
// is a real folder (not a symbolic link) owned by this user, and is closed
// to others; one that is not is refused. Empty when no such folder can be
// had.
std::string PrivateFolder();

}  // namespace platform
