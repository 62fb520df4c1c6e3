/*
 * Gathers listing output in memory and passes it on in large pieces; the array printer appends
 * elements straight to that buffer and drains it after each one.
 */
#include "corvadm/cmd/output.h"

#include <algorithm>

namespace corvadm::cmd {

void OutputBuffer::Flush() {
  if (text_.empty()) return;
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  text_.clear();
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    text_.push_back(traits_type::to_char_type(c));
    Drain();
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputBuffer::xsputn(const char* s, std::streamsize n) {
  text_.append(s, static_cast<size_t>(n));
  Drain();
  return n;
}

void JsonArrayPrinter::Add(const wire::Json& element) {
  std::string* text = buffer_.text();
  text->append(first_ ? "[\n  " : ",\n  ");
  wire::AppendIndentedJson(text, element, "  ", "  ");
  if (first_) {
    // What the elements need together, within the buffer's limit.
    const size_t one = text->size() + 2;
    // With a first element of 98 bytes, one is 100, and five elements reserve 508 bytes; long
    // lists stop at kLimit plus one element.
    text->reserve(std::min(one * count_ + 8, OutputBuffer::kLimit + one));
    first_ = false;
  }
  buffer_.Drain();
}

// This body runs before buffer_ is destroyed, and that destructor flushes the closing text.
JsonArrayPrinter::~JsonArrayPrinter() {
  buffer_.text()->append(first_ ? "[\n\n]\n" : "\n]\n");
}

}  // namespace corvadm::cmd
