// The call into the counter sampling library.
#pragma once

#include <ostream>

#include "tallyscan/options.h"

namespace tallyscan {

// Samples once, or streams when `settings.stream` is on, and turns the
// library's result or exception into a message on `err` and an exit status.
// The library may change `settings.metrics`.
int Sample(Settings& settings, std::ostream& err);

}  // namespace tallyscan
