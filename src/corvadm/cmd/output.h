// Output forms shared by the listing commands: one output buffer, the JSON
// array framing and the YAML of a list of records.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "wire/json.h"
#include "wire/yaml_writer.h"

namespace corvadm::cmd {

// A command's output gathered in one buffer and written to `out` in large
// pieces: whenever it holds kLimit bytes, and when it ends. Write through
// stream(), or append to text() and call Drain().
class OutputBuffer : private std::streambuf {
 public:
  static constexpr size_t kLimit = 128 * 1024;

  explicit OutputBuffer(std::ostream& out) : out_(out), stream_(this) {}
  ~OutputBuffer() override { Flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  std::ostream& stream() { return stream_; }
  std::string* text() { return &text_; }
  void Drain() {
    if (text_.size() >= kLimit) Flush();
  }
  void Flush();

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

  std::ostream& out_;
  std::string text_;
  std::ostream stream_;
};

// The JSON array of the GPU lists: "[\n", each element as "  " + its
// indented JSON (every line after the first starting with two blanks, two
// blanks per level), ",\n" between elements, then "\n]\n". No elements:
// "[\n\n]\n".
// The buffer is sized from the first element, for `count` of them.
class JsonArrayPrinter {
 public:
  JsonArrayPrinter(std::ostream& out, size_t count) : buffer_(out), count_(count) {}
  ~JsonArrayPrinter();
  void Add(const wire::Json& element);

 private:
  OutputBuffer buffer_;
  size_t count_;
  bool first_ = true;
};

// Builds each element with make (record -> wire::Json) and prints the array.
template <class Records, class Make>
void PrintJsonArray(std::ostream& out, const Records& records, Make make) {
  JsonArrayPrinter printer(out, static_cast<size_t>(records.size()));
  for (const auto& r : records) printer.Add(make(r));
}

// The JSON array of make(item) for every item (item -> wire::Json); null
// when there is none.
template <class Items, class Make>
wire::Json ArrayOrNull(const Items& items, Make make) {
  wire::Json array;  // null
  for (const auto& item : items) {
    if (array.is_null()) array = wire::Json::Array();
    array.Push(make(item));
  }
  return array;
}

// The YAML sequence of records, followed by one more line break.
template <class Records>
void PrintYamlList(std::ostream& out, const Records& records) {
  wire::WriteYamlList(out, records);
  out << "\n";
}

}  // namespace corvadm::cmd
