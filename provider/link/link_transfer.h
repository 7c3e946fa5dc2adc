#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/thread.h"

// How a message crosses the hands-free link, the same for both ends: the
// writer takes the write mutex, fills the shared buffer, signals its
// direction's start event and keeps the mutex until the reader has signalled
// the done event (or a second has passed), so a reader always sees a whole
// message and writers of both processes never mix.
namespace handsfree_link {

inline constexpr uint32_t kWriteMutexTimeoutMs = 500;
inline constexpr uint32_t kAcknowledgeTimeoutMs = 1000;
// Readers poll so that they notice their stop signal.
inline constexpr uint32_t kReaderPollMs = 10;
inline constexpr std::chrono::milliseconds kReaderStopTimeout{1000};

// One direction of the link; both auto-reset events.
struct LinkDirection {
  platform::NamedEvent start;  // signalled by the writer
  platform::NamedEvent done;   // signalled by the reader
};

// Create or open one object of the link (the other end may have made it);
// a failure is traced with the object's name and the error.
bool CreateLinkEvent(platform::NamedEvent* event, const char* name);
bool CreateLinkMutex(platform::NamedMutex* mutex, const char* name);

// Sends `text` in `direction` through the buffer at `view`. False when the
// text does not fit, the mutex is not had within kWriteMutexTimeoutMs
// (nothing written) or the reader did not acknowledge within
// kAcknowledgeTimeoutMs; a message is never repeated. A mutex left by a
// writer that died is taken over. Any thread may call it.
bool SendLinkMessage(platform::NamedMutex& writeMutex, LinkDirection& direction, void* view,
                     std::string_view text);

// Body of a thread that waits for `event` (kReaderPollMs at a time, so that
// it notices `stop`) and runs `onSignal` each time it comes.
void ServeLinkEvent(const platform::StopSignal& stop, platform::NamedEvent& event,
                    const std::function<void()>& onSignal);

using LinkTextHandler = std::function<void(const std::string& text)>;

// Body of a reader thread: until `stop` is raised, waits for `direction`'s
// start event (kReaderPollMs at a time), reads the text (ReadLinkText: empty
// for an invalid length), passes it to `handler` and then signals done.
// `direction`, `view` and `handler` must outlive the thread.
void RunLinkReader(const platform::StopSignal& stop, LinkDirection& direction, const void* view,
                   const LinkTextHandler& handler);

// Stops a link thread (reader or watcher) and waits for it. A thread cannot
// be killed safely here, and one still inside its handler uses its owner, so
// after kReaderStopTimeout the wait goes on, traced, until it has ended.
void StopLinkThread(platform::Thread& reader, const char* owner);

}  // namespace handsfree_link
