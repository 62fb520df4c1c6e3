// A text held as a list of pieces rather than one block: it grows without
// copying what it holds and keeps no more spare room than one piece, so a
// text of hundreds of MiB takes its own size and little more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class PieceText {
 public:
  // The largest piece that appending makes.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  void append(std::string_view s) {
    if (!pieces_.empty() && pieces_.back().capacity() - pieces_.back().size() >= s.size() &&
        pieces_.back().size() + s.size() <= kPiece) {
      pieces_.back().append(s);  // the common case: room in the last piece
      size_ += s.size();
    } else {
      AppendSlow(s);
    }
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  PieceText& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  PieceText& operator+=(char c) {
    push_back(c);
    return *this;
  }
  // Puts `s` before the text as a piece of its own.
  void Prepend(std::string_view s);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  // Drops the text from `at` on.
  void Truncate(std::size_t at);
  // Takes the text from `at` on out as pieces, in order; only the part of
  // the piece holding `at` that follows it is copied.
  std::vector<std::string> TakeFrom(std::size_t at);
  // Appends `piece` as a piece of its own, without copying it unless it is
  // small enough to join the last piece.
  void AppendPiece(std::string&& piece);
  // A copy of the text from `at` on.
  std::string CopyFrom(std::size_t at) const;
  // The whole text in one string.
  std::string Join() const { return CopyFrom(0); }

  // The pieces in order; their concatenation is the text.
  const std::vector<std::string>& pieces() const { return pieces_; }
  // The pieces appended to *parts, as views valid while the text is unchanged.
  void AppendViews(std::vector<std::string_view>* parts) const;

 private:
  void AppendSlow(std::string_view s);

  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

// Hands out a text one piece per call, in the form the JSON readers take:
// false after the last piece. The text must outlive the source.
class PieceSource {
 public:
  explicit PieceSource(std::string_view whole) : whole_(whole) {}
  explicit PieceSource(const PieceText& text) : text_(&text) {}

  bool operator()(std::string_view* piece);

 private:
  std::string_view whole_;
  const PieceText* text_ = nullptr;
  std::size_t next_ = 0;
};

}  // namespace sys
