// Reads a JSON text as a tree without keeping it: a consumer of the JSON
// scanner that tells its subclass, for every value, in which container and
// under which key it lies. Each open container carries a tag that the
// subclass gives it; a container tagged kSkip and everything in it is only
// checked, never kept, and a scalar the subclass does not want arrives
// unread. So memory holds only what the subclass keeps, the open containers
// and their current keys, within the scanner's own bounds (nesting limit,
// NUL rule, capped error text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/json_reader_scan.h"

namespace wire::json_walk {

// One scalar value.
struct Scalar {
  enum Kind { kUnread, kNull, kBool, kInteger, kUnsigned, kFloat, kString };
  Kind kind = kUnread;  // kUnread: a string or number not wanted
  bool boolean = false;
  int64_t integer = 0;       // kInteger: negative integers (and -0)
  uint64_t unsigned_ = 0;    // kUnsigned
  double number = 0;         // kFloat
  std::string* text = nullptr;  // kString: the text, which may be moved from

  bool IsNumber() const { return kind == kInteger || kind == kUnsigned || kind == kFloat; }
  // The number as a 64-bit float (integers converted); 0 for other kinds.
  double AsDouble() const;
};

// The text of a string scalar, moved out; "" for every other kind.
std::string TakeText(Scalar& v);

class Walk : public json_scan::Events {
 public:
  static constexpr int kSkip = -1;
  static constexpr int kRoot = -2;  // the parent of the text's one value

  // Scans `text`. False on a syntax error (its text, as the library parser
  // words it without its tag, in *error) or when Stop() was called.
  bool Run(std::string_view text, std::string* error);
  // The same over a text in pieces, read as they come.
  bool Run(const JsonPieces& text, std::string* error);

 protected:
  // A container opens as the value under `key` (nullptr in an array and at
  // the root) of the container tagged `parent`; returns its tag.
  virtual int Open(int parent, const std::string* key, bool object) = 0;
  // The container tagged `tag` (not kSkip) has ended.
  virtual void Closed(int /*tag*/) {}
  // Whether the string or number that starts under `key` of `parent` is read.
  virtual bool Wants(int /*parent*/, const std::string* /*key*/) { return true; }
  // A scalar under `key` of `parent`; every scalar outside skipped
  // containers arrives, those not wanted as kUnread.
  virtual void Value(int parent, const std::string* key, Scalar& v) = 0;
  // The longest key in containers tagged `tag` that can matter; longer keys
  // arrive cut to one byte more, so they match none of them.
  virtual std::size_t KeyRoom(int /*tag*/) { return static_cast<std::size_t>(-1); }
  // Ends the scan after the current event.
  void Stop() { stopped_ = true; }

 private:
  struct Frame {
    int tag;
    bool object;
    std::string key;  // the current key of an object
  };
  int Parent() const { return frames_.empty() ? kRoot : frames_.back().tag; }
  const std::string* Key() const;
  bool Deliver(Scalar v);
  bool Start(bool object);
  bool End();

  bool Wanted(bool key) override;
  std::size_t KeyRoom() override;
  bool null() override;
  bool boolean(bool v) override;
  bool number_integer(int64_t v) override;
  bool number_unsigned(uint64_t v) override;
  bool number_float(double v, const std::string& text) override;
  bool string(std::string& v) override;
  bool key(std::string& k) override;
  bool start_object(std::size_t) override { return Start(true); }
  bool end_object() override { return End(); }
  bool start_array(std::size_t) override { return Start(false); }
  bool end_array() override { return End(); }

  std::vector<Frame> frames_;
  std::size_t skip_ = 0;   // containers open inside a skipped one, itself included
  bool unread_ = false;    // the scalar being read was not wanted
  bool stopped_ = false;
};

// A scan error as the library parser's exception text gives it, with its
// "[json.exception....] " tag.
std::string LibraryErrorText(const std::string& scan_error);

}  // namespace wire::json_walk
