// The JSON reader's own scanner: one pass over a text in pieces, giving its
// events to a consumer in the order and with the values of the library
// parser's SAX interface, and accepting exactly the texts that parser
// accepts (strict: one value, then only blanks), with two limits of its own:
// a NUL byte outside a string is an invalid character like any other control
// character (the library takes it as the end of the text), and nesting
// deeper than kMaxDepth levels is an error; and one leniency: a string that
// the consumer skips (Use::kSkip) may hold any bytes and lone surrogates. Memory stays bounded whatever the
// shape of the text: it keeps at most about 1 MiB of it for an error text,
// the open containers, the string or number being read (none of it when
// the consumer does not want the value) and a key up to the room the consumer
// gives it. On a syntax error it asks the
// library parser for its own error text, on a small text that leaves the
// parser in the same state, so the texts stay those of the library; where
// the library would quote back more than 1 MiB, the quote is the last part
// of it as received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/json_reader.h"

namespace wire::json_scan {

inline constexpr size_t kMaxDepth = 10000;

// How a key or string is read.
enum class Use {
  kKeep,   // kept whole (a key up to KeyRoom) and checked
  kCheck,  // checked, not kept: a string's text arrives in parts through string_part
  kSkip,   // not kept, and a string's bytes and \u escapes are not checked for an
           // encoding (invalid UTF-8 and lone surrogates pass); its syntax still is
};

// What the scanner reports; false from any of them stops the scan.
class Events {
 public:
  virtual ~Events() = default;
  // Whether the key or value that starts now is used. When not, a string
  // arrives empty and a number as 0, and neither is kept while it is read.
  virtual bool Wanted(bool /*key*/) { return true; }
  // How the key or string value that starts now is read (numbers: Wanted);
  // by default kKeep when it is Wanted, else kCheck. A string read otherwise
  // than kKeep arrives empty.
  virtual Use StringUsage(bool key) { return Wanted(key) ? Use::kKeep : Use::kCheck; }
  // The next part of a string value read with Use::kCheck, unescaped, as it
  // is read; string() follows once it is whole.
  virtual bool string_part(std::string_view /*part*/) { return true; }
  // The most bytes of the key that starts now that can matter: a longer key
  // arrives cut to one byte more than that, so no longer key is held.
  virtual std::size_t KeyRoom() { return static_cast<std::size_t>(-1); }
  // The most characters of the wanted number that starts now that can
  // matter (at least 310: past that every integer overflows). No longer text
  // is held: a longer integer fails as overflowing, its first `room`
  // characters quoted and followed by "..."; a longer number with a fraction
  // or exponent arrives as number_float(NaN, that text).
  virtual std::size_t NumberRoom() { return static_cast<std::size_t>(-1); }
  virtual bool null() = 0;
  virtual bool boolean(bool v) = 0;
  virtual bool number_integer(int64_t v) = 0;   // negative integers (and -0)
  virtual bool number_unsigned(uint64_t v) = 0;
  virtual bool number_float(double v, const std::string& text) = 0;  // the rest
  virtual bool string(std::string& v) = 0;
  virtual bool key(std::string& k) = 0;
  virtual bool start_object(std::size_t) = 0;
  virtual bool end_object() = 0;
  virtual bool start_array(std::size_t) = 0;
  virtual bool end_array() = 0;
};

// Scans `text` into `events`. False when an event stopped the scan or the
// text is not JSON; in the second case *syntax_error holds the parser's
// error text without its "[json.exception...] " tag.
bool Scan(const JsonPieces& text, Events* events, std::string* syntax_error);

}  // namespace wire::json_scan
