/*
 * Looks up recorded event lines by exact whole-line match, and waits for one by pumping the Qt
 * event loop until it appears.
 */
#include "event_recorder.h"

#include <algorithm>

#include "audio_gateway_sim.h"

bool EventRecorder::Has(const std::string& line) const {
  return std::find(lines().begin(), lines().end(), line) != lines().end();
}

bool EventRecorder::WaitFor(const std::string& line, std::chrono::milliseconds timeout) {
  return PumpUntil([&] { return Has(line); }, timeout);
}
