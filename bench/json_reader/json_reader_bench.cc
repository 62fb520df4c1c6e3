// Reads a large "/inbandraserrors" answer with ReadJson, the way the health
// check does, and reports time and memory.
//
//   json_reader_bench generate FILE [RECORDS] [ZFIDS]   writes a body
//   json_reader_bench read FILE [REPEAT] [PIECE_BYTES]  reads it (in pieces)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "gpu.pb.h"
#include "sys/base64.h"
#include "wire/json_reader.h"
#include "wire/json_writer.h"

namespace {

// The requested records are dealt out over this many "GPU" groups in Generate.
constexpr int kGpus = 8;

// One line as the exporter writes it: compact JSON.
int Generate(const char* path, int records, int zfids) {
  std::ofstream out(path, std::ios::binary);
  // The fixed seed makes two runs with the same arguments write identical bytes. The generator
  // relies on unsigned arithmetic wrapping at 64 bits.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&] { return x = x * 6364136223846793005ull + 1442695040888963407ull; };
  out << R"({"ApiStatus":0,"CPER":[)";
  for (int g = 0; g < kGpus; ++g) {
    if (g > 0) out << ',';
    std::string id(16, '\0');
    // Takes the top byte of each draw, because the low bits of such a generator repeat with short
    // periods.
    for (char& c : id) c = static_cast<char>(next() >> 56);
    out << R"({"GPU":")" << sys::Base64(id) << R"(","CPEREntry":[)";
    // The first groups take the remainder, so the counts add up to records: 10 records over 8 GPUs
    // give 2, 2, 1, 1, 1, 1, 1, 1.
    int n = records / kGpus + (g < records % kGpus ? 1 : 0);
    for (int r = 0; r < n; ++r) {
      if (r > 0) out << ',';
      out << R"({"RecordId":")" << g << ':' << r << R"(","Severity":)" << next() % 4
          << R"(,"Revision":256,"Timestamp":"2025/01/0)" << (r % 9 + 1)
          << R"( 12:34:56","CreatorId":"zel-ras","NotificationType":)" << next() % 13
          << R"(,"ZFId":[)";
      for (int z = 0; z < zfids; ++z) out << (z > 0 ? "," : "") << next();
      out << "]}";
    }
    out << "]}";
  }
  out << "]}";
  // A stream that failed to open or failed in an earlier write stays failed, so one test at the
  // end turns either into exit code 1.
  return out ? 0 : 1;
}

// The second field of statm counts resident pages; with 4096-byte pages, 1000 pages give 4000.
long RssKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// On Linux ru_maxrss is in KiB and is the high-water mark of the whole process, so it never falls
// between repeats.
long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int Read(const char* path, int repeat, size_t piece_size) {
  std::ifstream in(path, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Taken once the body is in memory, so that holding the body is not counted as memory added by
  // reading.
  long before = RssKb();
  double best = 1e9;
  size_t count = 0;
  for (int i = 0; i < repeat; ++i) {
    // Each repeat starts from an empty reply, built before the clock starts and destroyed after it
    // is read.
    zelgpu::GPUCPERGetResponse reply;
    wire::ListPresence lists;
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    size_t at = 0;
    // Hands out views into body without copying. A 10-byte body with piece_size 4 comes as 4, 4
    // and 2 bytes, then false ends it.
    wire::JsonPieces pieces = [&](std::string_view* piece) {
      if (at >= body.size()) return false;
      *piece = std::string_view(body).substr(at, piece_size);
      at += piece->size();
      return true;
    };
    // Size 0 means the whole body at once; as a piece size it would yield empty pieces without
    // end.
    bool ok = piece_size == 0 ? wire::ReadJson(body, &reply, &error, &lists)
                              : wire::ReadJson(pieces, &reply, &error, &lists);
    if (!ok) {
      std::cerr << "read failed: " << error << "\n";
      return 1;
    }
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // Reset so that the count is that of one pass, not the sum over the repeats.
    count = 0;
    for (const auto& e : reply.cper()) count += static_cast<size_t>(e.cperentry_size());
  }
  double mb = static_cast<double>(body.size()) / 1e6;
  long peak = PeakKb();
  std::printf("records %zu, body %.1f MB, best of %d: %.3f s (%.0f MB/s)\n", count, mb, repeat,
              best, mb / best);
  // The peaks are in KiB: divided by 1024 for printing, multiplied by 1024 to compare with the
  // body's bytes.
  std::printf("peak RSS %.1f MB (%.2fx body), added while reading %.1f MB (%.2fx body)\n",
              peak / 1024.0, peak * 1024.0 / static_cast<double>(body.size()),
              (peak - before) / 1024.0,
              (peak - before) * 1024.0 / static_cast<double>(body.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Stays empty unless a file name follows the mode, so a lone "read" ends at the usage text.
  std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "generate") {
    return Generate(argv[2], argc > 3 ? std::atoi(argv[3]) : 100000,
                    argc > 4 ? std::atoi(argv[4]) : 18);
  }
  if (mode == "read") {
    return Read(argv[2], argc > 3 ? std::atoi(argv[3]) : 3,
                argc > 4 ? static_cast<size_t>(std::atol(argv[4])) : 0);
  }
  std::cerr << "usage: json_reader_bench generate FILE [RECORDS] [ZFIDS] | "
               "read FILE [REPEAT] [PIECE_BYTES]\n";
  return 2;
}
