// Output forms shared by the listing commands: the JSON array framing and
// the YAML of a list of records.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "wire/json.h"
#include "wire/yaml_writer.h"

namespace corvadm::cmd {

// One element of a JSON list: indented JSON with every line after the first
// starting with two blanks, and two blanks per level.
std::string JsonElement(const wire::Json& value);

// The JSON array of the GPU lists: "[\n", each element as "  " + its text,
// ",\n" between elements, then "\n]\n". No elements: "[\n\n]\n".
void PrintJsonArray(std::ostream& out, const std::vector<std::string>& elements);

// Builds each element with make (record -> wire::Json) and prints the array.
template <class Records, class Make>
void PrintJsonArray(std::ostream& out, const Records& records, Make make) {
  std::vector<std::string> elements;
  for (const auto& r : records) elements.push_back(JsonElement(make(r)));
  PrintJsonArray(out, elements);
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
