/*
 * Builds device topology replies in memory for the fake agent to send. Each reply is filled from
 * the outside in: AddRecord appends a device record, then AddPeer appends links to it, and the
 * call order is the order in the message. The pointers they return belong to the reply, so they
 * are for use while it is being built and must not be deleted. Records and peers are deliberately
 * unsorted, which lets the tests see whether the output is put in order.
 */
#include "topo_records.h"

#include <google/protobuf/unknown_field_set.h>

#include <string>

namespace corvadm_system {
namespace {

zelgpu::PeerDevice* AddPeer(zelgpu::DeviceTopology* record, const std::string& name,
                            zelgpu::IOLinkType link, uint32_t weight, uint32_t hops) {
  zelgpu::PeerDevice* peer = record->add_peerdevice();
  peer->mutable_peerdevice()->set_type(zelgpu::DEVICE_TYPE_GPU);
  peer->mutable_peerdevice()->set_name(name);
  peer->mutable_connection()->set_type(link);
  peer->set_weight(weight);
  peer->set_numhops(hops);
  return peer;
}

zelgpu::DeviceTopology* AddRecord(zelgpu::DeviceTopologyGetResponse* reply,
                                  const std::string& name) {
  zelgpu::DeviceTopology* record = reply->add_devicetopology();
  record->mutable_device()->set_type(zelgpu::DEVICE_TYPE_GPU);
  record->mutable_device()->set_name(name);
  return record;
}

}  // namespace

zelgpu::DeviceTopologyGetResponse ThreeGPUs() {
  zelgpu::DeviceTopologyGetResponse reply;
  zelgpu::DeviceTopology* gpu10 = AddRecord(&reply, "GPU10");
  AddPeer(gpu10, "GPU2", zelgpu::IO_LINK_TYPE_ZLK, 20, 1);
  AddPeer(gpu10, "GPU1", zelgpu::IO_LINK_TYPE_PCIE, 40, 2);

  zelgpu::DeviceTopology* gpu2 = AddRecord(&reply, "GPU2");
  // Four raw bytes. 0xfe and 0xff cannot occur in UTF-8, so this identifier cannot pass as text.
  gpu2->mutable_device()->set_id(std::string("\x01\x02\xfe\xff", 4));
  AddPeer(gpu2, "GPU10", zelgpu::IO_LINK_TYPE_ZLK, 20, 1);
  AddPeer(gpu2, "GPU1", static_cast<zelgpu::IOLinkType>(7), 15, 3);

  zelgpu::DeviceTopology* gpu1 = AddRecord(&reply, "GPU1");
  AddPeer(gpu1, "GPU10", zelgpu::IO_LINK_TYPE_PCIE, 40, 2);
  zelgpu::PeerDevice* odd = AddPeer(gpu1, "GPU2", zelgpu::IO_LINK_TYPE_NONE, 0, 0);
  // AddPeer creates a connection whatever link it is given, so a missing one has to be made by
  // clearing it afterwards.
  odd->clear_connection();
  // Field 50 goes straight into the unknown field set, as if it had been parsed from a newer
  // schema.
  odd->GetReflection()->MutableUnknownFields(odd)->AddVarint(50, 1);
  return reply;
}

zelgpu::DeviceTopologyGetResponse OddNames() {
  zelgpu::DeviceTopologyGetResponse reply;
  for (const char* name : {"GPU10", "GPU-1", "NIC9", "GPU2x"}) AddRecord(&reply, name);
  zelgpu::DeviceTopology* gpu5 = AddRecord(&reply, "GPU5");
  AddPeer(gpu5, "GPU7", zelgpu::IO_LINK_TYPE_ZLK, 7, 1);
  // Weight 99 is all that identifies this peer in the printed row.
  gpu5->add_peerdevice()->set_weight(99);  // no device: number 0
  AddPeer(gpu5, "GPU-2", zelgpu::IO_LINK_TYPE_ZLK, 2, 1);
  return reply;
}

}  // namespace corvadm_system
