/*
 * Measures CorvithClass Encrypt and Decrypt on 1 KiB and 1 MiB of text against Rijndael
 * EncryptData on the same bytes with the same password. Main prints each as a ratio to that
 * baseline. Each entry pairs a run with its baseline using Google Benchmark's names,
 * "BM_Encrypt/1024" being BM_Encrypt at Arg 1024.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "cipher/corvith_class.h"
#include "cipher/rijndael.h"

namespace {

// Repeats the alphabet, so 28 bytes give "abc…zab".
std::string Text(std::size_t bytes) {
  std::string text(bytes, ' ');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Baseline: the block cipher and framing alone, without the text codec.
void BM_EncryptDataBytes(benchmark::State& state) {
  const std::string text = Text(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::uint8_t> message(text.begin(), text.end());
  const std::vector<std::uint8_t> password{'p', 'a', 's', 's'};
  for (auto _ : state) {
    // A fresh clsRijndael each iteration, so construction is counted in the baseline too.
    corvith::clsRijndael rijndael;
    benchmark::DoNotOptimize(rijndael.EncryptData(message, password));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Encrypt(benchmark::State& state) {
  const std::string text = Text(static_cast<std::size_t>(state.range(0)));
  const CorvithClass corvith;
  for (auto _ : state) benchmark::DoNotOptimize(corvith.Encrypt(text, "pass"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Decrypt(benchmark::State& state) {
  const CorvithClass corvith;
  // The ciphertext is made once outside the loop, so only decryption is timed, and throughput
  // counts plaintext bytes.
  const std::string hex = corvith.Encrypt(Text(static_cast<std::size_t>(state.range(0))), "pass");
  for (auto _ : state) benchmark::DoNotOptimize(corvith.Decrypt(hex, "pass"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_EncryptDataBytes)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_Encrypt)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_Decrypt)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWithRatios(
      argc, argv,
      {{"Encrypt 1 KiB", "BM_Encrypt/1024", "BM_EncryptDataBytes/1024"},
       {"Encrypt 1 MiB", "BM_Encrypt/1048576", "BM_EncryptDataBytes/1048576"},
       {"Decrypt 1 KiB", "BM_Decrypt/1024", "BM_EncryptDataBytes/1024"},
       {"Decrypt 1 MiB", "BM_Decrypt/1048576", "BM_EncryptDataBytes/1048576"}});
}
