/*
 * Turns the scanner's flat events into calls that name the parent container's tag and the current
 * key. Start and End keep a stack of open containers, from which Deliver and Start take that
 * context. Once a container is skipped, the stack stands still and only a depth count moves until
 * it closes.
 */
#include "wire/json_walk.h"

#include "sys/piece_text.h"

namespace wire::json_walk {

// Integers beyond 2^53 are rounded: 9007199254740993 gives 9007199254740992.
double Scalar::AsDouble() const {
  switch (kind) {
    case kInteger: return static_cast<double>(integer);
    case kUnsigned: return static_cast<double>(unsigned_);
    case kFloat: return number;
    default: return 0;
  }
}

std::string TakeText(Scalar& v) {
  return v.kind == Scalar::kString ? std::move(*v.text) : std::string();
}

bool Walk::Run(std::string_view text, std::string* error) {
  return Run(sys::PieceSource(text), error);
}

bool Walk::Run(const JsonPieces& text, std::string* error) {
  // A scan that failed or was stopped leaves its frames behind, so a reused Walk must start from
  // empty state.
  frames_.clear();
  skip_ = 0;
  unread_ = stopped_ = false;
  std::string syntax;
  bool ok = json_scan::Scan(text, this, &syntax);
  if (!ok && !stopped_ && error != nullptr) *error = syntax;
  return ok;
}

// The pointer leads into frames_, so it holds only during the callback: opening a container may
// move the frames.
const std::string* Walk::Key() const {
  return !frames_.empty() && frames_.back().object ? &frames_.back().key : nullptr;
}

bool Walk::Deliver(Scalar v) {
  if (skip_ > 0) return true;
  if (unread_) {
    unread_ = false;
    // Drops the placeholder value the scanner sent, so it can't pass for a real empty string or 0.
    v = Scalar{};
  }
  Value(Parent(), Key(), v);
  return !stopped_;
}

bool Walk::Start(bool object) {
  if (skip_ > 0) {
    ++skip_;
    return true;
  }
  int tag = Open(Parent(), Key(), object);
  if (tag == kSkip) {
    // Counts the skipped container itself: for a skipped [[]] the count runs 1, 2, 1, 0, and the
    // last End neither pops a frame nor calls Closed.
    skip_ = 1;
  } else {
    frames_.push_back(Frame{tag, object, {}});
  }
  return !stopped_;
}

bool Walk::End() {
  if (skip_ > 0) {
    --skip_;
    return true;
  }
  int tag = frames_.back().tag;
  frames_.pop_back();
  Closed(tag);
  return !stopped_;
}

bool Walk::Wanted(bool key) {
  if (skip_ > 0) return false;
  if (key) return true;
  // Remembered until Deliver, which clears it with the same scalar.
  unread_ = !Wants(Parent(), Key());
  return !unread_;
}

std::size_t Walk::KeyRoom() { return frames_.empty() ? 0 : KeyRoom(frames_.back().tag); }

bool Walk::null() { return Deliver(Scalar{.kind = Scalar::kNull}); }

bool Walk::boolean(bool b) { return Deliver(Scalar{.kind = Scalar::kBool, .boolean = b}); }

bool Walk::number_integer(int64_t i) { return Deliver(Scalar{.kind = Scalar::kInteger, .integer = i}); }

bool Walk::number_unsigned(uint64_t u) {
  return Deliver(Scalar{.kind = Scalar::kUnsigned, .unsigned_ = u});
}

bool Walk::number_float(double d, const std::string&) {
  return Deliver(Scalar{.kind = Scalar::kFloat, .number = d});
}

bool Walk::string(std::string& s) { return Deliver(Scalar{.kind = Scalar::kString, .text = &s}); }

bool Walk::key(std::string& k) {
  if (skip_ == 0) frames_.back().key.swap(k);
  return true;
}

std::string LibraryErrorText(const std::string& scan_error) {
  const char* tag = scan_error.rfind("number overflow", 0) == 0 ? "[json.exception.out_of_range.406] "
                                                                 : "[json.exception.parse_error.101] ";
  return tag + scan_error;
}

}  // namespace wire::json_walk
