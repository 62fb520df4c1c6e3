// Decoding of the Prometheus HTTP API's answer to an instant query.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "vitalprobe/prometheus/query.h"

namespace vitalprobe::prometheus {

namespace {

using nlohmann::json;

// strtod also takes "NaN" and "+Inf", which Prometheus sends as sample values. The end test
// refuses trailing text such as "1.5x"; an empty string needs its own test, since there strtod
// stops at the end without reading a number.
bool ParseValue(const json& v, double* out) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

// [<seconds as a number>, "<value>"]
bool ParsePair(const json& pair, double* value, long long* timestamp_ms) {
  // Seconds become rounded milliseconds: 1700000000.123 gives 1700000000123. Truncating could lose
  // one when the product falls just below the whole number.
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number()) return false;
  *timestamp_ms = std::llround(pair[0].get<double>() * 1000.0);
  return ParseValue(pair[1], value);
}

Result<QueryResult> Bad(const std::string& why) {
  return Result<QueryResult>::Failure("bad_response: " + why);
}

std::string FormatValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 stays "0.1"; that fits well within 64 bytes.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// A text member of an object; "" when absent or of another kind.
std::string StringAt(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// A sample prints like up{job="a"} => 1 @[1700000000.123]. The metric name is stored as the label
// __name__, so it is taken out and put in front; the other labels follow in the map's sorted
// order.
std::string QueryResult::String() const {
  if (type != "vector") return type + ": " + raw;
  std::string out;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    if (i) out += "\n";
    auto name = s.metric.find("__name__");
    if (name != s.metric.end()) out += name->second;
    out += "{";
    bool first = true;
    for (const auto& [key, value] : s.metric) {
      if (key == "__name__") continue;
      // Dumping the value as JSON adds the quotes and escapes what is inside them.
      out += (first ? "" : ", ") + key + "=" + json(value).dump();
      first = false;
    }
    out += "} => " + FormatValue(s.value);
    char ts[40];
    std::snprintf(ts, sizeof ts, " @[%lld.%03lld]", s.timestamp_ms / 1000, std::llabs(s.timestamp_ms % 1000));
    out += ts;
  }
  return out;
}

Result<QueryResult> DecodeQueryAnswer(long status, const std::string& body) {
  // With exceptions turned off, a malformed body gives a discarded value instead of throwing.
  json answer = json::parse(body, nullptr, false);
  bool json_object = !answer.is_discarded() && answer.is_object();
  // Comes before the status test because Prometheus sends JSON errors with 4xx and 5xx codes: a
  // 400 with errorType bad_data reads "bad_data: ..." instead of only the status number.
  if (json_object && StringAt(answer, "status") == "error") {
    return Result<QueryResult>::Failure(StringAt(answer, "errorType") + ": " +
                                        StringAt(answer, "error"));
  }
  if (status < 200 || status > 299) {
    return Result<QueryResult>::Failure("server error: HTTP status " + std::to_string(status));
  }
  if (!json_object) return Bad("the answer is not a JSON object");
  if (StringAt(answer, "status") != "success") return Bad("the answer's status is not success");
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_object()) return Bad("the answer has no data");

  QueryResult result;
  result.type = StringAt(*data, "resultType");
  auto items = data->find("result");
  if (items == data->end()) return Bad("the answer has no result");
  // Other known types keep their JSON for String() and leave `samples` empty, so they yield no
  // values to judge.
  if (result.type != "vector") {
    if (result.type != "scalar" && result.type != "matrix" && result.type != "string") {
      return Bad("unknown result type \"" + result.type + "\"");
    }
    result.raw = items->dump();
    return result;
  }
  if (!items->is_array()) return Bad("the vector is not a list");
  for (const json& item : *items) {
    Sample sample;
    // On an item that is not an object, find returns end(), so such an item ends as "a sample has
    // no value".
    auto metric = item.find("metric");
    if (metric != item.end() && metric->is_object()) {
      for (const auto& [key, value] : metric->items()) {
        if (value.is_string()) sample.metric[key] = value.get<std::string>();
      }
    }
    auto value = item.find("value");
    if (value != item.end()) {
      // One malformed sample fails the whole answer, so a partly read vector is not returned.
      if (!ParsePair(*value, &sample.value, &sample.timestamp_ms)) return Bad("a sample's value is malformed");
    } else if (item.find("histogram") == item.end()) {
      return Bad("a sample has no value");
    }  // a native histogram sample keeps the value 0
    result.samples.push_back(std::move(sample));
  }
  return result;
}

// An empty vector and a result of another type both give no values, which JudgeGauge reports as
// not found.
std::vector<double> ParsePromethuesResponse(const QueryResult& result) {
  std::vector<double> values;
  if (result.type != "vector") return values;
  for (const Sample& s : result.samples) values.push_back(s.value);
  return values;
}

}  // namespace vitalprobe::prometheus
