// The hypervisor base library beside its peers, in one run: SHA256_Update
// over 1 MiB beside libcrypto's software SHA-256 (its SHA instructions
// masked through OPENSSL_ia32cap, which it reads as it loads, so the
// program starts itself again with the mask set), and the boot stage's
// formatter on a 60-character log line beside glibc's snprintf.
#include <openssl/sha.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hykbase/runtime.h"
#include "hykbase/sha256.h"

namespace {

constexpr size_t kMessage = 1 << 20;

const std::vector<uint8_t> &message() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> m(kMessage);
    for (size_t i = 0; i < m.size(); i++) m[i] = static_cast<uint8_t>(i * 131 + 7);
    return m;
  }();
  return bytes;
}

void BM_HykSha256Update1MiB(benchmark::State &state) {
  const auto &m = message();
  uint8_t digest[32];
  for (auto _ : state) {
    TpmShaContext ctx;
    hykrt_SHA256_Init(&ctx);
    hykrt_SHA256_Update(&ctx, m.data(), m.size());
    hykrt_SHA256_Final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

void BM_LibcryptoSoftwareSha256Update1MiB(benchmark::State &state) {
  const auto &m = message();
  uint8_t digest[32];
  for (auto _ : state) {
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, m.data(), m.size());
    SHA256_Final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

// 60 characters, in the boot stage's manner.
#define LOG_LINE_FORMAT "HKB: %d: node %u: mapped 0x%lx-0x%lx %s (%u MiB)"
constexpr int kLine = 1234;
constexpr unsigned kNode = 1, kMiB = 64;
constexpr unsigned long kStart = 0x80000000ul, kEnd = 0x83fffffful;

void BM_HykFormatterLogLine(benchmark::State &state) {
  char line[256];
  for (auto _ : state) {
    int n = hykrt_snprintf(line, sizeof line, LOG_LINE_FORMAT, kLine, kNode, kStart, kEnd, "RAM",
                           kMiB);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(line);
  }
}

void BM_GlibcSnprintfLogLine(benchmark::State &state) {
  char line[256];
  for (auto _ : state) {
    int n = snprintf(line, sizeof line, LOG_LINE_FORMAT, kLine, kNode, kStart, kEnd, "RAM", kMiB);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(line);
  }
}

BENCHMARK(BM_HykSha256Update1MiB);
BENCHMARK(BM_LibcryptoSoftwareSha256Update1MiB);
BENCHMARK(BM_HykFormatterLogLine);
BENCHMARK(BM_GlibcSnprintfLogLine);

} // namespace

int main(int argc, char **argv) {
  // Bit 29 of the second capability word: the SHA extensions.
  if (getenv("OPENSSL_ia32cap") == nullptr) {
    setenv("OPENSSL_ia32cap", ":~0x20000000", 1);
    execv("/proc/self/exe", argv);
    perror("execv /proc/self/exe");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
