// The text of an answer that changes once a second: built once per tick
// however many clients ask for it at the same time, so that a crowd of
// requests costs one build and each its copy of the text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

class TickAnswer {
 public:
  using Build = std::function<std::string(int64_t tick)>;
  explicit TickAnswer(Build build) : build_(std::move(build)) {}

  // The text at `tick`; built while the callers of the same tick wait.
  std::shared_ptr<const std::string> At(int64_t tick);

 private:
  const Build build_;
  std::mutex mutex_;
  int64_t tick_ = 0;
  std::shared_ptr<const std::string> text_;  // at tick_, once built
};

}  // namespace sim
