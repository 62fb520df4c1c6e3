#include "vitalprobe/metrics/inband_ras.h"

#include <google/protobuf/descriptor.h>

#include <string>

#include "gpu.pb.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::metrics {
namespace {

namespace pb = google::protobuf;

// Counts each CPER record as it completes and drops it, and every list
// element and text that the count does not need. A list read again replaces
// the one before, so its count starts over.
class RasRecordCounter : public wire::ListVisitor {
 public:
  explicit RasRecordCounter(uint64_t zfid) : zfid_(zfid) {}

  int64_t count() const { return counted_; }

  bool Keep(pb::Message& record, const pb::FieldDescriptor& list, int index) override {
    if (&list == zfids_) {
      // Keep the first occurrence of the wanted identifier only.
      const auto& entry = static_cast<const zelgpu::CPEREntry&>(record);
      return zfid_ != 0 && index == 0 && entry.zfid(index) == zfid_;
    }
    if (&list == entries_) {
      const auto& gpu = static_cast<const zelgpu::GPUCPEREntry&>(record);
      if (zfid_ == 0 || gpu.cperentry(index).zfid_size() > 0) ++in_gpu_;
    } else if (&list == gpus_) {
      counted_ += in_gpu_;
      in_gpu_ = 0;
    }
    return false;
  }

  void Emptied(const pb::Message&, const pb::FieldDescriptor& list) override {
    if (&list == entries_) in_gpu_ = 0;
    if (&list == gpus_) counted_ = in_gpu_ = 0;
  }

  // The count reads no text: each is only checked as it passes.
  bool KeepTexts() const override { return false; }

 private:
  const pb::FieldDescriptor* gpus_ = zelgpu::GPUCPERGetResponse::descriptor()->FindFieldByName("CPER");
  const pb::FieldDescriptor* entries_ =
      zelgpu::GPUCPEREntry::descriptor()->FindFieldByName("CPEREntry");
  const pb::FieldDescriptor* zfids_ = zelgpu::CPEREntry::descriptor()->FindFieldByName("ZFId");
  uint64_t zfid_;
  int64_t counted_ = 0;  // records of the GPU entries complete so far
  int64_t in_gpu_ = 0;   // records of the GPU entry being read
};

}  // namespace

InbandRasAnswer ParseInbandRasErrorsResponse(const wire::JsonPieces& body, uint64_t zfid) {
  zelgpu::GPUCPERGetResponse response;
  RasRecordCounter counter(zfid);
  InbandRasAnswer answer;
  answer.decoded = wire::ReadJson(body, &response, &answer.error, nullptr, &counter);
  answer.api_status = static_cast<int>(response.apistatus());
  answer.count = counter.count();
  return answer;
}

std::optional<int64_t> CheckedRasCount(const InbandRasAnswer& answer, std::source_location where) {
  if (!answer.decoded) {
    log::Log(log::Level::kInfo, "unable to parse inband RAS errors response. error:" + answer.error,
             {}, where);
    return std::nullopt;
  }
  if (answer.api_status != 0) {
    log::Log(log::Level::kInfo,
             "inband ras errors response has non-zero api status: " +
                 std::to_string(answer.api_status),
             {}, where);
    return std::nullopt;
  }
  return answer.count;
}

}  // namespace vitalprobe::metrics
