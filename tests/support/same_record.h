// Record equality for tests that meet NaN: MessageDifferencer's, with a NaN
// equal to a NaN. Unknown fields are compared too.
#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace testsupport {

inline bool SameNanEqual(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  google::protobuf::util::DefaultFieldComparator values;
  values.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differ;
  differ.set_field_comparator(&values);
  return differ.Compare(a, b);
}

}  // namespace testsupport
