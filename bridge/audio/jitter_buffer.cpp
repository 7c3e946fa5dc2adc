#include "bridge/audio/jitter_buffer.h"

#include <algorithm>

namespace {

// The smoothing of the fill level: about a second of pulls at 8 kHz.
constexpr double kSmoothing = 1.0 / 8000;

}  // namespace

JitterBuffer::JitterBuffer(size_t target, size_t capacity, size_t correctionPeriod)
    : m_target(target), m_correctionPeriod(correctionPeriod), m_ring(std::max(capacity, 2 * target + 1)) {
  m_averageFill = static_cast<double>(target);
}

void JitterBuffer::Push(const int16_t* samples, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_figures.Pushed += count;
  for (size_t i = 0; i < count; ++i) {
    if (m_size == m_ring.size()) {
      m_head = (m_head + 1) % m_ring.size();
      --m_size;
      ++m_figures.Overflows;
    }
    m_ring[(m_head + m_size) % m_ring.size()] = samples[i];
    ++m_size;
  }
  if (m_priming && m_size >= m_target) m_priming = false;
}

int16_t JitterBuffer::PopLocked() {
  const int16_t sample = m_ring[m_head];
  m_head = (m_head + 1) % m_ring.size();
  --m_size;
  return sample;
}

void JitterBuffer::Pull(int16_t* out, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_figures.Pulled += count;
  if (!m_priming && m_size < count) {
    ++m_figures.Underruns;
    m_priming = true;
  }
  if (m_priming) {
    std::fill(out, out + count, int16_t{0});
    m_averageFill = static_cast<double>(m_target);
    m_sinceCorrection = 0;
    return;
  }
  // A stall of the other side (a sound server that starts late, a burst)
  // leaves far more waiting than the target: skip to the target at once
  // rather than keep the delay for minutes.
  if (m_size > 3 * m_target + count) {
    const size_t excess = m_size - m_target - count;
    m_head = (m_head + excess) % m_ring.size();
    m_size -= excess;
    m_figures.Corrections -= static_cast<int64_t>(excess);
    m_averageFill = static_cast<double>(m_target);
  }
  const double tolerance = static_cast<double>(m_target) / 4;
  for (size_t i = 0; i < count; ++i) {
    m_averageFill += (static_cast<double>(m_size) - m_averageFill) * kSmoothing;
    if (++m_sinceCorrection >= m_correctionPeriod) {
      m_sinceCorrection = 0;
      if (m_averageFill > static_cast<double>(m_target) + tolerance && m_size > 1) {
        PopLocked();  // the writer's clock runs fast: skip one
        --m_figures.Corrections;
      } else if (m_averageFill < static_cast<double>(m_target) - tolerance) {
        out[i] = m_last;  // the reader's clock runs fast: say one twice
        ++m_figures.Corrections;
        continue;
      }
    }
    m_last = m_size > 0 ? PopLocked() : m_last;
    out[i] = m_last;
  }
}

void JitterBuffer::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_head = 0;
  m_size = 0;
  m_priming = true;
  m_averageFill = static_cast<double>(m_target);
}

JitterBuffer::Figures JitterBuffer::Read() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  Figures figures = m_figures;
  figures.Fill = FillLocked();
  return figures;
}
