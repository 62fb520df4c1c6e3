#include "sys/piece_text.h"

#include <algorithm>
#include <iterator>

namespace sys {

void PieceText::AppendSlow(std::string_view s) {
  size_ += s.size();
  while (!s.empty()) {
    if (pieces_.empty() || pieces_.back().size() >= kPiece) {
      pieces_.emplace_back();
      // The first piece grows with the text, so a short text stays small;
      // every later one takes its whole room at once.
      if (pieces_.size() > 1) pieces_.back().reserve(kPiece);
    }
    std::string& last = pieces_.back();
    std::size_t take = std::min(s.size(), kPiece - last.size());
    if (last.size() + take > last.capacity()) {
      last.reserve(std::min(kPiece, std::max(2 * last.capacity(), last.size() + take)));
    }
    last.append(s.substr(0, take));
    s.remove_prefix(take);
  }
}

void PieceText::Prepend(std::string_view s) {
  if (s.empty()) return;
  pieces_.emplace(pieces_.begin(), s);
  size_ += s.size();
}

void PieceText::clear() {
  pieces_.clear();
  size_ = 0;
}

void PieceText::Truncate(std::size_t at) {
  while (size_ > at) {
    std::string& last = pieces_.back();
    std::size_t drop = std::min(last.size(), size_ - at);
    size_ -= drop;
    if (drop == last.size()) {
      pieces_.pop_back();
    } else {
      last.resize(last.size() - drop);
    }
  }
}

std::vector<std::string> PieceText::TakeFrom(std::size_t at) {
  std::vector<std::string> taken;
  if (at >= size_) return taken;
  std::size_t i = pieces_.size(), start = size_;
  while (start > at) start -= pieces_[--i].size();
  if (start < at) {
    // Copy the smaller side of the split; the piece keeps the larger.
    std::string& piece = pieces_[i];
    const std::size_t keep = at - start;
    if (keep <= piece.size() - keep) {
      std::string head = piece.substr(0, keep);
      piece.erase(0, keep);
      taken.push_back(std::move(piece));
      piece = std::move(head);
    } else {
      taken.emplace_back(piece, keep);
      piece.resize(keep);
    }
    ++i;
  }
  taken.insert(taken.end(), std::make_move_iterator(pieces_.begin() + static_cast<std::ptrdiff_t>(i)),
               std::make_move_iterator(pieces_.end()));
  pieces_.resize(i);
  size_ = at;
  return taken;
}

void PieceText::AppendPiece(std::string&& piece) {
  constexpr std::size_t kSmall = 4096;
  if (piece.size() < kSmall || (!pieces_.empty() && pieces_.back().capacity() - pieces_.back().size() >= piece.size())) {
    append(piece);
    return;
  }
  size_ += piece.size();
  pieces_.push_back(std::move(piece));
}

std::string PieceText::CopyFrom(std::size_t at) const {
  std::string copy;
  if (at >= size_) return copy;
  copy.reserve(size_ - at);
  // Find the piece that holds `at`, from the end: callers copy tails.
  std::size_t i = pieces_.size(), start = size_;
  while (start > at) start -= pieces_[--i].size();
  copy.append(pieces_[i], at - start);
  for (++i; i < pieces_.size(); ++i) copy += pieces_[i];
  return copy;
}

void PieceText::AppendViews(std::vector<std::string_view>* parts) const {
  for (const std::string& piece : pieces_) parts->emplace_back(piece);
}

bool PieceSource::operator()(std::string_view* piece) {
  const std::size_t count = text_ != nullptr ? text_->pieces().size() : 1;
  if (next_ == count) return false;
  *piece = text_ != nullptr ? std::string_view(text_->pieces()[next_]) : whole_;
  ++next_;
  return true;
}

}  // namespace sys
