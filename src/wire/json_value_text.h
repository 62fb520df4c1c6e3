// The compact text of a JSON value exactly as the library's document tree
// writes it back (dump() without indent), built from scanner events without
// the tree: an object's keys in byte order, a key given twice keeping its
// last value, numbers in the library's forms, strings with its escapes.
// Memory: the text, held in pieces, and the start of each member of the open
// objects; an object whose keys do not arrive in order is put in order by
// moving the pieces of its large members and copying its small ones, with
// four bytes per member while it is sorted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sys/piece_text.h"
#include "wire/json_walk.h"

namespace wire {

// Appends `text` as a quoted JSON string with the library's escapes.
void AppendQuoted(std::string* out, std::string_view text);
void AppendQuoted(sys::PieceText* out, std::string_view text);

class ValueText {
 public:
  // Before each member of an object.
  void Key(const std::string& key);
  void Scalar(const json_walk::Scalar& v);  // a read scalar (never kUnread)
  void Open(bool object);
  void Close();

  sys::PieceText& text() { return out_; }
  void Clear();

 private:
  struct Frame {
    bool object;
    std::size_t start;  // of the first member, after the bracket
    std::size_t members = 0;
    std::size_t first = 0;  // its first entry in starts_
    bool ordered = true;  // keys so far strictly increasing
    std::string last_key;
  };
  void BeginValue();
  void Order(const Frame& f);

  sys::PieceText out_;
  std::vector<std::size_t> starts_;  // of each member of the open objects, in order
  std::vector<Frame> frames_;
};

}  // namespace wire
