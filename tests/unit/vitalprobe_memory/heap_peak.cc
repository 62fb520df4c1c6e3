/*
 * Replaces the global allocation and deallocation functions so that heap bytes are counted as they
 * are taken and given back. The new forms go through Take or TakeAligned into Counted, which adds
 * the block's size to g_live and raises g_peak when needed; the delete forms end in Give, which
 * subtracts that size again. PeakDuring sets the peak to the live count, runs its argument and
 * returns the rise.
 */
#include "heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heap {
namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* Counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  // The usable size is counted, not the requested one, because Give has only the pointer and must
  // subtract the same amount.
  size_t live = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this thread or another has stored a peak
  // of at least live.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void* Take(size_t n) { return Counted(std::malloc(n == 0 ? 1 : n)); }

// Aligned: the size rounded up to a whole number of alignments.
void* TakeAligned(size_t n, std::align_val_t a) {
  const size_t align = static_cast<size_t>(a);
  return Counted(std::aligned_alloc(align, (n + align - 1) / align * align));
}

void Give(void* p) {
  if (p == nullptr) return;
  // The size has to be read before the block is freed.
  g_live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

size_t Live() { return g_live.load(); }

size_t PeakDuring(const std::function<void()>& run) {
  const size_t before = g_live.load();
  g_peak = before;
  run();
  // With 100 bytes held before and a peak of 350, the result is 250; a run that only frees gives
  // 0.
  return g_peak.load() - before;
}

}  // namespace heap

void* operator new(size_t n) { return heap::Take(n); }
void* operator new[](size_t n) { return heap::Take(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return heap::Take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { heap::Give(p); }
void operator delete[](void* p) noexcept { heap::Give(p); }
void operator delete(void* p, size_t) noexcept { heap::Give(p); }
void operator delete[](void* p, size_t) noexcept { heap::Give(p); }
void* operator new(size_t n, std::align_val_t a) { return heap::TakeAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return heap::TakeAligned(n, a); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::Give(p); }
void operator delete(void* p, std::align_val_t) noexcept { heap::Give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap::Give(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { heap::Give(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { heap::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::Give(p); }
