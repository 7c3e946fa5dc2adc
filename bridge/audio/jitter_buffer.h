#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Samples between two clocks: the Bluetooth link on one side, the sound
// card on the other. The writer pushes as its clock delivers, the reader
// pulls as its clock asks. The buffer holds about `target` samples; when the
// two clocks differ, the fill level creeps, and the buffer corrects it
// slowly by dropping or repeating one sample in `correctionPeriod` pulled,
// which nobody hears; more than three times the target waiting (after a
// stall) is cut back to the target at once. An empty buffer plays silence (an underrun) and
// refills to the target before it plays again; a full one drops the oldest
// samples. Every bound is fixed at construction: nothing grows with the
// length of the call.
//
// Safe to use from two threads (one pushes, one pulls).
class JitterBuffer {
 public:
  struct Figures {
    uint64_t Pushed = 0;
    uint64_t Pulled = 0;      // samples handed out, silence included
    uint64_t Underruns = 0;   // pulls that found too few samples
    uint64_t Overflows = 0;   // pushes that had to drop old samples
    int64_t Corrections = 0;  // samples repeated (+) minus samples dropped (-)
    size_t Fill = 0;          // samples waiting now
  };

  // `target` and `capacity` in samples (capacity > 2 * target).
  JitterBuffer(size_t target, size_t capacity, size_t correctionPeriod = 1000);
  JitterBuffer(const JitterBuffer&) = delete;
  JitterBuffer& operator=(const JitterBuffer&) = delete;

  void Push(const int16_t* samples, size_t count);
  // Fills `out` with `count` samples, silence where there are none.
  void Pull(int16_t* out, size_t count);
  // Forgets the samples waiting (a stream that starts again).
  void Clear();
  Figures Read() const;
  size_t Target() const { return m_target; }

 private:
  size_t FillLocked() const { return m_size; }
  int16_t PopLocked();

  const size_t m_target;
  const size_t m_correctionPeriod;
  mutable std::mutex m_mutex;
  std::vector<int16_t> m_ring;
  size_t m_head = 0;          // the oldest sample
  size_t m_size = 0;
  bool m_priming = true;      // refilling to the target after a start or an underrun
  double m_averageFill = 0;   // the fill level, smoothed over many pulls
  size_t m_sinceCorrection = 0;
  int16_t m_last = 0;         // the last sample handed out, repeated to insert one
  Figures m_figures;
};
