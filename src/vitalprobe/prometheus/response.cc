// Decoding of the Prometheus HTTP API's answer to an instant query, in two
// streaming passes without a document tree: the envelope, as the answer
// arrives, keeping the result's compact text, then, for a vector, the
// samples of that text.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vitalprobe/prometheus/query.h"
#include "wire/json_value_text.h"
#include "wire/json_walk.h"

namespace vitalprobe::prometheus {

namespace {

using wire::json_walk::Scalar;
using wire::json_walk::TakeText;
using wire::json_walk::Walk;

// {"status":..., "errorType":..., "error":..., "data":{"resultType":...,
// "result":...}}, each key matched exactly and its last value kept, as a
// document tree holds them; every other value is only checked.
class Envelope : public Walk {
 public:
  bool object = false;  // the text is one object
  std::string status, error_type, error;  // "" when absent or not a string
  bool data = false;    // "data" holds an object
  std::string type;     // data.resultType
  char result = 0;      // data.result: 0 absent, 'a' array, 'o' object, 's' scalar
  wire::ValueText result_text;

 private:
  enum Tag { kTop, kData, kResult };

  // Maps a top-level key to the member that holds its text, or null for a key that is not kept.
  // Open, Wants and Value all ask it, so a new text key needs adding only here, with KeyRoom
  // raised if the key is longer than nine characters.
  std::string* TopText(const std::string& key) {
    if (key == "status") return &status;
    if (key == "errorType") return &error_type;
    if (key == "error") return &error;
    return nullptr;
  }
  // Runs each time "data" occurs, so a second "data" replaces the first whole: a result seen in
  // the earlier one does not survive if the later one lacks it.
  void ResetData(bool object) {
    data = object;
    type.clear();
    result = 0;
    result_text.Clear();
  }
  void StartResult(char kind) {
    result = kind;
    result_text.Clear();
  }

  // The key is dereferenced under kTop and kData, whose containers are objects. Inside the result
  // it is null for an array element, hence the test there.
  int Open(int parent, const std::string* key, bool obj) override {
    switch (parent) {
      case kRoot:
        object = obj;
        return obj ? kTop : kSkip;
      case kTop:
        // A text key that now holds a container loses its earlier text, as if it were not a
        // string.
        if (std::string* text = TopText(*key)) text->clear();
        if (*key != "data") return kSkip;
        ResetData(obj);
        return obj ? kData : kSkip;
      case kData:
        if (*key == "resultType") type.clear();
        if (*key != "result") return kSkip;
        StartResult(obj ? 'o' : 'a');
        break;
      default:  // inside the result
        if (key != nullptr) result_text.Key(*key);
    }
    // Reached both for the result's own container and for those nested in it; all share the tag
    // kResult, so Closed writes one closing for each opening written here.
    result_text.Open(obj);
    return kResult;
  }

  void Closed(int tag) override {
    if (tag == kResult) result_text.Close();
  }

  // Names the scalars whose content Value reads. A scalar "data" is not among them, because Value
  // acts on its key alone.
  bool Wants(int parent, const std::string* key) override {
    switch (parent) {
      case kTop: return TopText(*key) != nullptr;
      case kData: return *key == "resultType" || *key == "result";
      case kResult: return true;
      default: return false;
    }
  }

  void Value(int parent, const std::string* key, Scalar& v) override {
    switch (parent) {
      case kTop:
        if (std::string* text = TopText(*key)) *text = TakeText(v);
        if (*key == "data") ResetData(false);
        break;
      case kData:
        if (*key == "resultType") type = TakeText(v);
        if (*key == "result") {
          StartResult('s');
          result_text.Scalar(v);
        }
        break;
      case kResult:
        if (key != nullptr) result_text.Key(*key);
        result_text.Scalar(v);
        break;
      default:
        break;
    }
  }

  // The longest key compared at each level sets the number. Keys inside the result are copied into
  // its text, so there the largest size_t leaves them unbounded.
  std::size_t KeyRoom(int tag) override {
    switch (tag) {
      case kTop: return 9;   // "errorType"
      case kData: return 10;  // "resultType"
      default: return static_cast<std::size_t>(-1);
    }
  }
};

std::string FormatValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Gives the shortest text that reads back as the same double, so 0.5 stays "0.5" and 100000
  // becomes "1e+05". That always fits in 64 characters, which is why ec is not tested.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// The samples of a vector's compact text ([{"metric":{...},"value":[<seconds>,
// "<value>"]}, ...]): their values, and the result's default text form, one
// line per sample: name{label="value", ...} => value @[seconds.millis].
class Samples : public Walk {
 public:
  std::vector<double> values;
  sys::PieceText text;
  std::string error;  // why the first bad sample is bad

 private:
  enum Tag { kList, kSample, kMetric, kPair };

  // Text and values may already hold earlier samples at this point, so the caller must look at
  // error before using them.
  void Fail(const char* why) {
    error = why;
    Stop();
  }
  // One Samples object serves the whole list; without this reset a sample would inherit the labels
  // or value of the one before it.
  void StartSample() {
    has_value_ = histogram_ = false;
    value_ = 0;
    timestamp_ms_ = 0;
    name_.clear();
    labels_.clear();
  }
  void StartPair(bool array) {
    has_value_ = true;
    pair_ok_ = array;
    pair_size_ = 0;
  }
  // Runs when the sample's object closes, since "metric" and "value" may come in either order. For
  // example, name up, label job="a" and value [1700000000.5,"1"] give: up{job="a"} => 1
  // @[1700000000.500].
  void EndSample() {
    if (has_value_ && !pair_ok_) return Fail("a sample's value is malformed");
    // A native histogram sample keeps the value 0.
    if (!has_value_ && !histogram_) return Fail("a sample has no value");
    // The number of values tells whether a line precedes this one, so the push_back has to stay
    // after this test.
    if (!values.empty()) text += '\n';
    text += name_;
    text += '{';
    text += labels_;
    text += "} => ";
    text += FormatValue(value_);
    char ts[40];
    // The remainder has the sign of the dividend: -1500 ms splits into -1 and -500, and llabs
    // makes that "-1.500" rather than "-1.-500".
    int n = std::snprintf(ts, sizeof ts, " @[%lld.%03lld]", timestamp_ms_ / 1000,
                          std::llabs(timestamp_ms_ % 1000));
    text += std::string_view(ts, static_cast<std::size_t>(n));
    values.push_back(value_);
  }
  // Position 0 must be a number and position 1 a string that parses; anything else, including a
  // third element, spoils the pair. The kind is tested before v.text is dereferenced.
  void PairElement(const Scalar& v) {
    if (pair_size_ == 0 && v.IsNumber()) {
      // Rounds to the nearest millisecond: 1700000000.1236 is kept as 1700000000124 and printed
      // with ".124".
      timestamp_ms_ = std::llround(v.AsDouble() * 1000.0);
    } else if (pair_size_ != 1 || v.kind != Scalar::kString || !ParseSampleValue(*v.text, &value_)) {
      pair_ok_ = false;
    }
    ++pair_size_;
  }

  int Open(int parent, const std::string* key, bool obj) override {
    switch (parent) {
      // Object or array is not told apart here; DecodeQueryAnswer starts this walk only on a
      // result that is an array.
      case kRoot: return kList;
      case kList:
        StartSample();
        if (!obj) Fail("a sample has no value");
        return obj ? kSample : kSkip;
      case kSample:
        if (*key == "metric") return obj ? kMetric : kSkip;
        if (*key == "value") {
          StartPair(!obj);
          return obj ? kSkip : kPair;
        }
        if (*key == "histogram") histogram_ = true;
        return kSkip;
      case kPair:
        // A container inside the pair takes up a position but can be neither the time nor the
        // value.
        pair_ok_ = false;
        ++pair_size_;
        return kSkip;
      default:  // a label whose value is not text
        return kSkip;
    }
  }

  void Closed(int tag) override {
    // Catches pairs that ended early: [] and [5] have no wrong element, only too few.
    if (tag == kPair && pair_size_ != 2) pair_ok_ = false;
    if (tag == kSample) EndSample();
  }

  bool Wants(int parent, const std::string*) override { return parent == kMetric || parent == kPair; }

  void Value(int parent, const std::string* key, Scalar& v) override {
    switch (parent) {
      case kList: return Fail("a sample has no value");
      case kSample:
        // A scalar "value" counts as present but malformed, so EndSample reports that and not a
        // missing value.
        if (*key == "value") StartPair(false);
        if (*key == "histogram") histogram_ = true;
        return;
      case kMetric:
        if (v.kind != Scalar::kString) return;
        // The metric name stands before the braces and is left out of the label list.
        if (*key == "__name__") {
          name_ = *v.text;
          return;
        }
        if (!labels_.empty()) labels_ += ", ";
        labels_ += *key;
        labels_ += '=';
        wire::AppendQuoted(&labels_, *v.text);
        return;
      case kPair: return PairElement(v);
      default: return;
    }
  }

  bool has_value_ = false, histogram_ = false;
  bool pair_ok_ = false;
  int pair_size_ = 0;
  double value_ = 0;
  long long timestamp_ms_ = 0;
  std::string name_, labels_;
};

Result<QueryResult> Bad(const std::string& why) {
  return Result<QueryResult>::Failure("bad_response: " + why);
}

}  // namespace

// Checks the form by hand before strtod, which alone would also take leading blanks, a plus sign,
// hexadecimal and "inf". On false, *out is untouched.
bool ParseSampleValue(const std::string& text, double* out) {
  if (text == "NaN" || text == "+Inf" || text == "-Inf") {
    *out = text == "NaN" ? NAN : text[0] == '+' ? INFINITY : -INFINITY;
    return true;
  }
  // For an empty text, text[0] is the terminating null character, so i is 0 and the first digits()
  // call fails.
  size_t i = text[0] == '-' ? 1 : 0;
  auto digits = [&] {
    size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (!digits()) return false;
  // Digits are required on both sides of the point: "5." fails here, and ".5" failed above.
  if (i < text.size() && text[i] == '.' && (++i, !digits())) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != text.size()) return false;
  double v = std::strtod(text.c_str(), nullptr);
  // "1e400" overflows to infinity and is refused; an underflow such as "1e-400" passes as a value
  // at or near zero.
  if (std::isinf(v)) return false;  // beyond the range of a double
  *out = v;
  return true;
}

Result<QueryResult> DecodeQueryAnswer(long status, const AnswerPieces& body) {
  Envelope env;
  bool json_object = env.Run(body, nullptr) && env.object;
  // Tested before the HTTP status so that the API's own reason wins: status 400 with errorType
  // "bad_data" and error "parse error" gives "bad_data: parse error".
  if (json_object && env.status == "error") {
    return Result<QueryResult>::Failure(env.error_type + ": " + env.error);
  }
  // Precedes the complaint about JSON, so a 502 with an HTML page is reported by its status.
  if (status < 200 || status > 299) {
    return Result<QueryResult>::Failure("server error: HTTP status " + std::to_string(status));
  }
  if (!json_object) return Bad("the answer is not a JSON object");
  if (env.status != "success") return Bad("the answer's status is not success");
  if (!env.data) return Bad("the answer has no data");
  if (env.result == 0) return Bad("the answer has no result");

  QueryResult result;
  result.type = env.type;
  sys::PieceText& text = env.result_text.text();
  if (result.type != "vector") {
    if (result.type != "scalar" && result.type != "matrix" && result.type != "string") {
      return Bad("unknown result type \"" + result.type + "\"");
    }
    // The text is moved out of env and the type put in front, as in: scalar: [1700000000,"1"].
    // values stays empty.
    result.text = std::move(text);
    result.text.Prepend(result.type + ": ");
    return result;
  }
  if (env.result != 'a') return Bad("the vector is not a list");
  Samples samples;
  // Reads the text that env still owns. The outcome is taken from samples.error; an empty list
  // leaves it empty and succeeds with no values and no text.
  samples.Run(sys::PieceSource(text), nullptr);
  if (!samples.error.empty()) return Bad(samples.error);
  result.values = std::move(samples.values);
  result.text = std::move(samples.text);
  return result;
}

Result<QueryResult> DecodeQueryAnswer(long status, std::string_view body) {
  return DecodeQueryAnswer(status, sys::PieceSource(body));
}

std::vector<double> ParsePromethuesResponse(const QueryResult& result) {
  if (result.type != "vector") return {};
  return result.values;
}

}  // namespace vitalprobe::prometheus
