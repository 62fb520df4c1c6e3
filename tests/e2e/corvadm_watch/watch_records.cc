/*
 * Builds fixed GPU watch messages field by field, so that a test can serve them and knows
 * beforehand what should be printed. Two file-local helpers append a value or an indexed entry to
 * its parent and hand back a pointer into that parent, on which the caller sets the value form it
 * wants. The two-watch reply is put together from the results of two other builders and then
 * altered in place. The builders share no state and return their messages by value.
 */
#include "watch_records.h"

#include <limits>

#include "support/corvadm_e2e.h"

namespace corvadm_watch {
namespace {

using corvadm_e2e::IdBytes;

// The result points into `gpu` and is valid only as long as that message. The id is a plain int so
// that a number like 140 can go through the cast as well as the named constants.
zelgpu::GPUWatchAttrVal* AddValue(zelgpu::GPUWatchAttrs* gpu, int id, const char* units) {
  zelgpu::GPUWatchAttr* attr = gpu->add_attr();
  attr->set_id(static_cast<zelgpu::GPUWatchAttrId>(id));
  zelgpu::GPUWatchAttrVal* value = attr->mutable_value();
  value->set_units(units);
  return value;
}

// The index is stored as given and need not follow on from the last one: ValuesWatch uses 0, 2 and
// 3.
zelgpu::GPUWatchAttrIndexedVal* AddEntry(zelgpu::GPUWatchAttrVal* value, uint32_t index,
                                         const char* subtype) {
  zelgpu::GPUWatchAttrIndexedVal* entry = value->add_indexedval();
  entry->set_index(index);
  entry->set_subtype(subtype);
  return entry;
}

}  // namespace

zelgpu::GPUWatch ValuesWatch() {
  zelgpu::GPUWatch watch;
  zelgpu::GPUWatchSpec* spec = watch.mutable_spec();
  spec->set_id(IdBytes(kWatchA));
  spec->add_gpu(IdBytes(kGPU1));
  spec->add_gpu(IdBytes(kGPU2));
  for (int id : {1, 2, 3, 4, 5, 8, 9}) spec->add_attribute(static_cast<zelgpu::GPUWatchAttrId>(id));
  spec->set_fastperiodsecs(1);
  spec->set_slowperiodsecs(30);
  watch.mutable_status()->set_numsubscribers(2);

  zelgpu::GPUWatchAttrs* gpu = watch.mutable_stats()->add_gpuwatchattr();
  gpu->set_gpu(IdBytes(kGPU1));
  AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_GPU_CLOCK, "MHz")->set_longval(1500);
  // 0.1 has no exact float form. Widened to double it is about 0.100000001490116, so the printed
  // text shows which precision was used.
  AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP, "C")->set_floatval(0.1f);
  AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_POWER_USAGE, "W")->set_floatval(1e6f);
  AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_GPU_MEMORY_USAGE, "")->set_floatval(1.5e-5f);
  AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_UMC_ACTIVITY, "%")->set_stringval("<idle & ok>");
  zelgpu::GPUWatchAttrVal* clocks =
      AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_CLOCK_FREQ_CURRENT, "MHz");
  AddEntry(clocks, 0, "gfx")->set_longval(136);
  AddEntry(clocks, 2, "")->set_floatval(2.5f);
  AddEntry(clocks, 3, "x");
  AddValue(gpu, 140, "")->set_longval(7);
  gpu->add_attr()->set_id(zelgpu::GPU_WATCH_ATTR_ID_MEM_CLOCK);  // no value: no row

  watch.mutable_stats()->add_gpuwatchattr()->set_gpu(IdBytes(kGPU2));
  return watch;
}

zelgpu::GPUWatch BareWatch() {
  zelgpu::GPUWatch watch;
  // Calling the mutable accessor is enough to make the submessage present, although it stays
  // empty; spec and status stay absent.
  watch.mutable_stats();
  return watch;
}

zelgpu::GPUWatchGetResponse TwoWatches() {
  zelgpu::GPUWatchGetResponse reply;
  *reply.add_response() = ValuesWatch();
  *reply.add_response() = BareWatch();
  // Field 99 = 5 in the first watch's status and the second watch's stats.
  reply.mutable_response(0)
      ->mutable_status()
      ->GetReflection()
      ->MutableUnknownFields(reply.mutable_response(0)->mutable_status())
      ->AddVarint(99, 5);
  reply.mutable_response(1)
      ->mutable_stats()
      ->GetReflection()
      ->MutableUnknownFields(reply.mutable_response(1)->mutable_stats())
      ->AddVarint(99, 5);
  return reply;
}

zelgpu::GPUWatch NonFiniteWatch() {
  zelgpu::GPUWatch watch;
  watch.mutable_spec()->set_id(IdBytes(kWatchA));
  zelgpu::GPUWatchAttrs* gpu = watch.mutable_stats()->add_gpuwatchattr();
  gpu->set_gpu(IdBytes(kGPU1));
  AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP, "C")
      ->set_floatval(std::numeric_limits<float>::quiet_NaN());
  // The value itself gets only its units; the two infinities sit in its indexed entries.
  zelgpu::GPUWatchAttrVal* power = AddValue(gpu, zelgpu::GPU_WATCH_ATTR_ID_POWER_USAGE, "W");
  AddEntry(power, 0, "")->set_floatval(std::numeric_limits<float>::infinity());
  AddEntry(power, 1, "")->set_floatval(-std::numeric_limits<float>::infinity());
  return watch;
}

}  // namespace corvadm_watch
