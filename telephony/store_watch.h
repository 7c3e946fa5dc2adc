#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

// Watches the folder of the registry store with inotify and calls
// `changed` on its own thread once writes to the store's files have come to
// rest (a burst of writes, as one transaction makes, gives one call) and
// the files' sizes and times differ from the last call's: merely reading
// the store (as the callback does) creates and removes its write-ahead log,
// which must not count as a change. The store itself is not read here: the
// callback re-reads what it needs.
// Start and Stop are called by the owner's thread; Stop ends the thread
// promptly, also while `changed` is waited for.
namespace telephony {

class StoreWatch {
 public:
  using Changed = std::function<void()>;

  // `database` is the store's file; its folder is watched.
  StoreWatch(std::filesystem::path database, Changed changed);
  // Stops as Stop does.
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  // False when the folder cannot be watched (the host then sees changes
  // only after a restart).
  bool Start();
  void Stop();

 private:
  void Run();
  // Whether an event for `name` in the folder concerns the store.
  bool IsStoreFile(const char* name) const;
  // Sizes and modification times of the database and its write-ahead log.
  std::vector<int64_t> Version() const;

  std::filesystem::path m_database;
  Changed m_changed;
  int m_inotifyFd = -1;
  int m_stopFd = -1;  // eventfd that ends the thread
  std::vector<int64_t> m_version;  // at the last call (or the start); the thread's own
  std::thread m_thread;
};

}  // namespace telephony
