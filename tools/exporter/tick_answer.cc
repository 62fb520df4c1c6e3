#include "exporter/tick_answer.h"

namespace sim {

std::shared_ptr<const std::string> TickAnswer::At(int64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!text_ || tick_ != tick) {
    text_.reset();  // the old text lives on only in the answers that hold it
    text_ = std::make_shared<const std::string>(build_(tick));
    tick_ = tick;
  }
  return text_;
}

}  // namespace sim
