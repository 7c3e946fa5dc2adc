#pragma once

#include <filesystem>

namespace fuzzsupport {

// Points ZENTAVRIX_ROOT at a fresh, empty system root that lasts as long as
// the process, so the configuration files and the registry store a target
// touches are its own. Made on /dev/shm where there is one: the code under
// test syncs every file it writes, and millions of syncs to a disk would
// make the run crawl. Call once, from LLVMFuzzerInitialize; returns the
// root's path.
std::filesystem::path UseTemporaryRoot();

}  // namespace fuzzsupport
