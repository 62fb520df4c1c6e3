// Encode and decode of a GPUGetResponse holding 64 fully populated GPUs, by
// our codec and by stock protobuf on the same bytes in the same run. Prints
// the time per operation and the ratio ours / stock (lower is better). With
// an argument (size, encode or decode) it runs only our side of that
// measurement, for a profiler. Ratios are the median of round-by-round
// ratios of alternating rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gpu.pb.h"
#include "support/populate.h"
#include "wire/codec.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls of f that take about 20 ms.
int Calibrate(const std::function<void()>& f) {
  for (int n = 1;; n *= 2) {
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) f();
    if (Clock::now() - start > std::chrono::milliseconds(20)) return n;
  }
}

double Round(const std::function<void()>& f, int n) {
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) f();
  std::chrono::duration<double, std::nano> d = Clock::now() - start;
  return d.count() / n;
}

// Rounds that alternate between the two sides, so that a change in the
// machine's load hits both alike; the ratio is taken round by round and its
// median reported, beside each side's best time per call.
void Compare(const char* what, const std::function<void()>& ours,
             const std::function<void()>& stock, double goal) {
  const int n_ours = Calibrate(ours);
  const int n_stock = Calibrate(stock);
  double best_ours = 1e300;
  double best_stock = 1e300;
  std::vector<double> ratios;
  for (int round = 0; round < 15; ++round) {
    double a, b;  // each side goes first in every other round
    if (round % 2) {
      a = Round(ours, n_ours);
      b = Round(stock, n_stock);
    } else {
      b = Round(stock, n_stock);
      a = Round(ours, n_ours);
    }
    best_ours = std::min(best_ours, a);
    best_stock = std::min(best_stock, b);
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  const double ratio = ratios[ratios.size() / 2];
  std::printf("%-26s ours %9.1f us   stock %9.1f us   ratio %.2f", what, best_ours / 1000,
              best_stock / 1000, ratio);
  if (goal > 0) std::printf(" (goal %.2f) %s", goal, ratio <= goal ? "met" : "NOT met");
  std::printf("\n");
}

// 1 after saying how many codec calls failed, else 0.
int Failed(int failed, const std::string& error) {
  if (failed == 0) return 0;
  std::fprintf(stderr, "%d codec calls failed, the last: %s\n", failed, error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  zelgpu::GPUGetResponse reply;
  for (uint32_t i = 0; i < 64; ++i) support::Populate(reply.add_response(), i);
  std::string bytes;
  std::string error;
  if (!wire::Encode(reply, &bytes, &error)) {
    std::fprintf(stderr, "encode failed: %s\n", error.c_str());
    return 1;
  }
  std::string stock_bytes;
  reply.SerializeToString(&stock_bytes);
  if (bytes != stock_bytes) {
    std::fprintf(stderr, "the two encodings differ\n");
    return 1;
  }
  std::printf("GPUGetResponse, 64 GPUs: %zu bytes\n", bytes.size());

  std::string out;
  zelgpu::GPUGetResponse reused;
  // The bytes decode and the record encodes (checked above): a call that
  // fails now is a fault, counted and reported at the end.
  int failed = 0;
  auto count = [&](bool ok) { failed += ok ? 0 : 1; };
  if (!only.empty()) {
    for (int i = 0; i < 2000; ++i) {
      if (only == "size") wire::Size(reply);
      if (only == "encode") count(wire::Encode(reply, &out, &error));
      if (only == "decode") {
        reused.Clear();
        count(wire::Decode(bytes, &reused, &error));
      }
    }
    return Failed(failed, error);
  }
  Compare("size", [&] { wire::Size(reply); }, [&] { reply.ByteSizeLong(); }, 2);
  Compare("encode", [&] { count(wire::Encode(reply, &out, &error)); },
          [&] { reply.SerializeToString(&out); }, 2);
  Compare(
      "decode (reused record)",
      [&] {
        reused.Clear();
        count(wire::Decode(bytes, &reused, &error));
      },
      [&] { reused.ParseFromString(bytes); }, 0);
  Compare(
      "decode (new record)",
      [&] {
        zelgpu::GPUGetResponse fresh;
        count(wire::Decode(bytes, &fresh, &error));
      },
      [&] {
        zelgpu::GPUGetResponse fresh;
        fresh.ParseFromString(bytes);
      },
      0);
  return Failed(failed, error);
}
