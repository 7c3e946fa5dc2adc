/*
 * Moves one text message at a time across the hands-free link and runs the threads that serve it.
 * A sender takes the shared write mutex, writes the buffer, signals its direction's start event
 * and waits for done. A reader thread, built on ServeLinkEvent, reads the buffer, runs its handler
 * and then signals done, which releases the sender. StopLinkThread ends such threads.
 */
#include "provider/link/link_transfer.h"

#include <ios>

#include "common/trace_log.h"
#include "platform/sanitizer_annotations.h"
#include "platform/win_errors.h"
#include "provider/link/link_buffer.h"

namespace handsfree_link {

namespace {

void TraceCreateError(const char* name, uint32_t error) {
  TraceStream(ERROR) << "Cannot create or open " << name << ": 0x" << std::hex << error << std::endl;
}

}  // namespace

bool CreateLinkEvent(platform::NamedEvent* event, const char* name) {
  // Auto-reset and created unsignalled, so each Set wakes exactly one wait and no stale signal is
  // seen on creation.
  const uint32_t error = event->Create(name, platform::EventReset::kAuto, false);
  if (error != platform::kErrorSuccess) TraceCreateError(name, error);
  return error == platform::kErrorSuccess;
}

bool CreateLinkMutex(platform::NamedMutex* mutex, const char* name) {
  const uint32_t error = mutex->Create(name);
  if (error != platform::kErrorSuccess) TraceCreateError(name, error);
  return error == platform::kErrorSuccess;
}

bool SendLinkMessage(platform::NamedMutex& writeMutex, LinkDirection& direction, void* view,
                     std::string_view text) {
  if (view == nullptr) {
    TraceStream(ERROR) << "Shared memory not mapped; message not sent" << std::endl;
    return false;
  }
  // An oversized text is passed on only so that WriteLinkText traces the refusal and returns
  // false; nothing is written and the mutex is never taken.
  if (text.size() > kTextAreaSize) return WriteLinkText(view, text);  // refuses and traces
  // Clears a done signal left over from an earlier late acknowledge, so the wait below only ends
  // for this message.
  direction.done.Reset();
  const platform::WaitResult taken = writeMutex.Acquire(kWriteMutexTimeoutMs);
  // An abandoned mutex is still owned by this thread, so the send goes on.
  if (taken == platform::WaitResult::kAbandoned) {
    TraceStream(WARNING) << "Write mutex taken over from a writer that ended in the middle of a message"
                         << std::endl;
  } else if (taken != platform::WaitResult::kSignaled) {
    TraceStream(ERROR) << "Write mutex not available; message dropped" << std::endl;
    return false;
  }
  // The buffer passes between the two sides under the write mutex and the
  // two events, a chain through the other process.
  platform::AnnounceTakeOver(view);
  WriteLinkText(view, text);
  platform::AnnounceHandOver(view);
  direction.start.Set();
  // The reader signals done only after its handler returns, so a handler running past
  // kAcknowledgeTimeoutMs makes this send report false even though the message was read.
  const bool acknowledged = direction.done.Wait(kAcknowledgeTimeoutMs) == platform::WaitResult::kSignaled;
  if (!acknowledged) TraceStream(WARNING) << "Message not acknowledged by the other side" << std::endl;
  // The mutex is released whether or not the reader acknowledged.
  writeMutex.Release();
  return acknowledged;
}

void ServeLinkEvent(const platform::StopSignal& stop, platform::NamedEvent& event,
                    const std::function<void()>& onSignal) {
  while (!stop.Raised()) {
    const platform::WaitResult result = event.Wait(kReaderPollMs);
    if (result == platform::WaitResult::kFailed) {
      // Waiting on the stop signal rather than sleeping lets the loop end as soon as stop is
      // raised.
      stop.WaitFor(std::chrono::milliseconds(kReaderPollMs));  // never spin on a broken event
    } else if (result == platform::WaitResult::kSignaled) {
      onSignal();
    }
  }
}

void RunLinkReader(const platform::StopSignal& stop, LinkDirection& direction, const void* view,
                   const LinkTextHandler& handler) {
  ServeLinkEvent(stop, direction.start, [&] {
    platform::AnnounceTakeOver(view);
    const std::string text = ReadLinkText(view);
    platform::AnnounceHandOver(view);
    if (handler) handler(text);
    // Done is signalled even for an empty text or a missing handler, so the writer is never left
    // waiting for a message the reader could not use.
    direction.done.Set();
  });
}

void StopLinkThread(platform::Thread& reader, const char* owner) {
  reader.RequestStop();
  if (reader.Join(kReaderStopTimeout)) return;
  TraceStream(ERROR) << owner << ": link thread did not end within " << kReaderStopTimeout.count()
                     << " ms; waiting for it" << std::endl;
  // Waits again in kDefaultStopTimeout steps, tracing each, because the thread may still use its
  // owner.
  while (!reader.Join(platform::Thread::kDefaultStopTimeout)) {
    TraceStream(ERROR) << owner << ": link thread still running" << std::endl;
  }
}

}  // namespace handsfree_link
