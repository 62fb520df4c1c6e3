/*
 * Turns choice names, instants and map fields into the text that the writers emit. MapEntries
 * reads each key into a MapKeyOrder, sorts on that, drops earlier duplicates and only then makes
 * key text, so integer keys sort by value: 9 comes before 10. Rfc3339Utc checks its range, splits
 * the seconds into day and time of day, and leaves the date to CivilFromDays. No state is kept
 * between calls.
 */
#include "wire/writer_rules.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "wire/member_name.h"

namespace wire {

namespace pb = google::protobuf;

namespace {

// The order of map keys; the one member that the key's type uses is set.
struct MapKeyOrder {
  // Members the key's type does not use keep these defaults, so they compare equal and the used
  // one decides.
  int64_t i = 0;
  uint64_t u = 0;
  std::string s;
  bool operator<(const MapKeyOrder& o) const {
    if (i != o.i) return i < o.i;
    if (u != o.u) return u < o.u;
    return s < o.s;
  }
  bool operator==(const MapKeyOrder& o) const { return i == o.i && u == o.u && s == o.s; }
};

MapKeyOrder MapKeyOf(const pb::Message& entry, const pb::FieldDescriptor& key) {
  const pb::Reflection* r = entry.GetReflection();
  MapKeyOrder k;
  using F = pb::FieldDescriptor;
  switch (key.cpp_type()) {
    case F::CPPTYPE_INT32:
      k.i = r->GetInt32(entry, &key);
      break;
    case F::CPPTYPE_INT64:
      k.i = r->GetInt64(entry, &key);
      break;
    case F::CPPTYPE_UINT32:
      k.u = r->GetUInt32(entry, &key);
      break;
    case F::CPPTYPE_UINT64:
      k.u = r->GetUInt64(entry, &key);
      break;
    case F::CPPTYPE_BOOL:
      k.u = r->GetBool(entry, &key) ? 1 : 0;
      break;
    default:  // a text: the only other kind a map key can have
      k.s = r->GetString(entry, &key);
  }
  return k;
}

std::string MapKeyText(const MapKeyOrder& k, const pb::FieldDescriptor& key) {
  using F = pb::FieldDescriptor;
  switch (key.cpp_type()) {
    case F::CPPTYPE_INT32:
    case F::CPPTYPE_INT64:
      return std::to_string(k.i);
    case F::CPPTYPE_UINT32:
    case F::CPPTYPE_UINT64:
      return std::to_string(k.u);
    case F::CPPTYPE_BOOL:
      return k.u != 0 ? "true" : "false";
    default:
      return k.s;
  }
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d) {
  // Counts from 0000-03-01 instead, so that a leap day ends its year. Day 0 becomes 719468: era 4,
  // doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
  days += 719468;
  // Rounds down for negative days too: 0000-01-01 arrives as -60 and needs era -1, which keeps doe
  // in [0, 146096].
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

std::string ChoiceKey(const pb::OneofDescriptor& oneof) { return MemberName(oneof); }

std::optional<std::string> Rfc3339Utc(int64_t seconds, int32_t nanos) {
  // Years 0 to 9999: from -62167219200 to 253402300799.
  if (seconds < -62167219200LL || seconds > 253402300799LL || nanos < 0 || nanos >= 1000000000) {
    return std::nullopt;
  }
  int64_t days = seconds / 86400;
  int64_t sod = seconds % 86400;
  // Division truncates toward zero, so an instant before 1970 borrows a day: -1 becomes day -1,
  // second 86399, or 1969-12-31T23:59:59Z.
  if (sod < 0) sod += 86400, --days;
  int64_t y;
  unsigned mo, d;
  CivilFromDays(days, &y, &mo, &d);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                        static_cast<long long>(y), mo, d, static_cast<long long>(sod / 3600),
                        static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (nanos != 0) {
    // Nine padded digits keep the place value: 5000000 gives ".005000000", then ".005". As nanos
    // is not zero, the trimming stops at a digit before it reaches the point.
    std::snprintf(buf, sizeof buf, ".%09d", nanos);
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  out += 'Z';
  return out;
}

std::vector<MapEntry> MapEntries(const pb::Message& record, const pb::FieldDescriptor& map) {
  if (!map.is_map()) throw std::invalid_argument("wire::MapEntries: " + map.name() + " is no map");
  const pb::Reflection* r = record.GetReflection();
  const pb::FieldDescriptor& key = *map.message_type()->map_key();
  const int n = r->FieldSize(record, &map);
  std::vector<std::pair<MapKeyOrder, const pb::Message*>> sorted;
  sorted.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const pb::Message& entry = r->GetRepeatedMessage(record, &map, i);
    sorted.emplace_back(MapKeyOf(entry, key), &entry);
  }
  // Stability keeps equal keys in field order, which the duplicate check below relies on to keep
  // the last one.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MapEntry> entries;
  entries.reserve(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + 1 < sorted.size() && sorted[i + 1].first == sorted[i].first) continue;
    // The entry pointer borrows from record, so the result must not outlive it or a change to the
    // map.
    entries.push_back({MapKeyText(sorted[i].first, key), sorted[i].second});
  }
  return entries;
}

}  // namespace wire
