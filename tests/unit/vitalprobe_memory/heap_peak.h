// The heap that this program holds through operator new, counted by the
// allocation functions of heap_peak.cc, which replace the global ones.
#pragma once

#include <cstddef>
#include <functional>

namespace heap {

// The most bytes held at once while `run` ran, above what was held when it
// began.
size_t PeakDuring(const std::function<void()>& run);

// The bytes held now.
size_t Live();

}  // namespace heap
