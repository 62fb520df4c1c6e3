// Reads the JSON form of a record (as the metrics exporter writes it) into a
// protobuf record, driven by its descriptor, in one streaming pass without a
// document tree:
// - keys match the schema's field names, an exact match first, else with
//   letter case ignored; keys that match no field are ignored, whatever
//   their value; a choice is read under its ChoiceKey as {"Member": value};
// - integers of every width and enumerations take JSON numbers without
//   fraction or exponent, inside the field's range; an enumeration given by
//   name, a quoted number, a fraction or an out-of-range value is an error;
// - floats and doubles take any JSON number that fits their range;
// - bytes take standard padded base64 text;
// - an object fills a sub-record (creating it); an array replaces a list;
// - an object replaces a map: each key, read as the map's key type
//   (integers in decimal, bools as true or false), gives one entry, and a
//   key given again replaces its entry; a null value gives the zero value;
// - null leaves a scalar as it is, makes a sub-record or a list absent, and
//   as a list element adds a zero element (an empty record);
// - a value under a key that matches no field is skipped whatever it holds:
//   a number of any size, a string of any bytes (invalid UTF-8 and lone
//   surrogates included), any nesting within the limit;
// - the whole text must be one object, or null for an empty record; anything
//   else that does not fit is an error.
// The text may come in pieces, and a visitor may see the elements of lists as
// they complete and drop them, so that memory does not grow with a list.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace google::protobuf {
class FieldDescriptor;
class Message;
}  // namespace google::protobuf

namespace wire {

// Which lists of which records held an array (an empty one included) in the
// text read. A list without its key, or whose key held null, is absent. The
// records are named by address: ask about the records that ReadJson filled,
// before they are changed, moved or copied.
class ListPresence {
 public:
  bool Has(const google::protobuf::Message& record,
           const google::protobuf::FieldDescriptor& list) const;
  // The same by the list's schema name; false when the record has no such field.
  bool Has(const google::protobuf::Message& record, std::string_view list_name) const;

  void Set(const google::protobuf::Message& record, const google::protobuf::FieldDescriptor& list,
           bool present);
  void Clear() { present_.clear(); }

 private:
  using Key = std::pair<const google::protobuf::Message*, const google::protobuf::FieldDescriptor*>;
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
    }
  };
  std::unordered_set<Key, KeyHash> present_;
};

// Sees the lists of the records being read.
class ListVisitor {
 public:
  virtual ~ListVisitor() = default;
  // Element `index`, the last one, of `list` in `record` has just been read
  // whole (its own lists included). False drops it from the list.
  virtual bool Keep(google::protobuf::Message& record,
                    const google::protobuf::FieldDescriptor& list, int index) = 0;
  // `list` of `record` is about to be emptied: replaced by a new array, made
  // absent by null, or cleared with a record that holds it.
  virtual void Emptied(const google::protobuf::Message& record,
                       const google::protobuf::FieldDescriptor& list) = 0;
  // Whether the values of text and bytes fields are kept. When not, each is
  // only checked (UTF-8, base64) as it is read and the field reads as empty,
  // so that no long value is held.
  virtual bool KeepTexts() const { return true; }
};

// A text in pieces: each call gives the next one, valid until the next call;
// false at the end of the text.
using JsonPieces = std::function<bool(std::string_view* piece)>;

// Fills *record from `text`, merging into what it holds (normally a new
// record). On failure returns false with the reason in *error; *record then
// holds what was read so far. When `lists` is given, the presence of every
// list read is recorded there; when `visitor` is given, it sees the lists.
[[nodiscard]] bool ReadJson(std::string_view text, google::protobuf::Message* record, std::string* error,
              ListPresence* lists = nullptr, ListVisitor* visitor = nullptr);
// The same over a text in pieces, read as they come: the outcome and the error
// texts are those of the whole text. After a failure the rest is not asked for.
[[nodiscard]] bool ReadJson(const JsonPieces& text, google::protobuf::Message* record, std::string* error,
              ListPresence* lists = nullptr, ListVisitor* visitor = nullptr);

}  // namespace wire
