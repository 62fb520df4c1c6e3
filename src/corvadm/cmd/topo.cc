// show device topology: how the devices are linked, as matrices of link
// type, link weight and hop count, or as YAML.
#include "agent/topo.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "corvadm/cmd/commands.h"
#include "corvadm/cmd/output.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;
using Args = std::vector<std::string>;

enum MatrixKind { kLinkType = 0, kLinkWeight = 1, kNumHops = 2 };

// Every title line is 136 characters wide.
std::string Title(MatrixKind kind) {
  switch (kind) {
    case kLinkType:
      return std::string(52, '-') + " Link type between two devices " + std::string(53, '-');
    case kLinkWeight:
      return std::string(51, '-') + " Link weight between two devices " + std::string(52, '-');
    case kNumHops:
      break;
  }
  return std::string(50, '-') + " Number of hops between two devices " + std::string(50, '-');
}

std::string Cell(std::string_view text) { return utils::PadRight(text, 8); }

// The number in a device name read as the scan "GPU%d" reads it: "GPU",
// optional blanks, an optional sign and decimal digits, anything after them
// ignored. Any other name, and a number out of range, count as 0.
int64_t DeviceNumber(const zelgpu::Device& device) {
  std::string_view name = device.name();
  if (!name.starts_with("GPU")) return 0;
  name.remove_prefix(3);
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  bool negative = false;
  if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
    negative = name.front() == '-';
    name.remove_prefix(1);
  }
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0) return 0;
  // Parsed with its sign, so that the most negative number fits.
  std::string text = (negative ? "-" : "") + std::string(name.substr(0, digits));
  int64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return number;
}

// Records in the order of their device numbers, and each record's peers in
// the order of theirs (GPU2 before GPU10).
void SortTopology(zelgpu::DeviceTopologyGetResponse* reply) {
  auto* records = reply->mutable_devicetopology();
  std::stable_sort(records->pointer_begin(), records->pointer_end(),
                   [](const zelgpu::DeviceTopology* a, const zelgpu::DeviceTopology* b) {
                     return DeviceNumber(a->device()) < DeviceNumber(b->device());
                   });
  for (zelgpu::DeviceTopology& record : *records) {
    auto* peers = record.mutable_peerdevice();
    std::stable_sort(peers->pointer_begin(), peers->pointer_end(),
                     [](const zelgpu::PeerDevice* a, const zelgpu::PeerDevice* b) {
                       return DeviceNumber(a->peerdevice()) < DeviceNumber(b->peerdevice());
                     });
  }
}

std::string PeerCell(const zelgpu::PeerDevice& peer, MatrixKind kind) {
  switch (kind) {
    case kLinkType:
      return Cell(utils::EnumUpper(peer.connection().type(), "IO_LINK_TYPE_"));
    case kLinkWeight:
      return Cell(std::to_string(peer.weight()));
    case kNumHops:
      break;
  }
  return Cell(std::to_string(peer.numhops()));
}

// One matrix: a row per record and a column per peer, with "X" where a
// record meets itself (the diagonal, when each record lists every other
// device once).
void printTopologyMatrix(std::ostream& out, const zelgpu::DeviceTopologyGetResponse& reply,
                         MatrixKind kind) {
  const auto& records = reply.devicetopology();
  out << "\n" << Title(kind) << "\n\n";
  if (!records.empty()) out << Cell("");
  for (const zelgpu::DeviceTopology& record : records) out << Cell(record.device().name());
  out << "\n";
  for (int row = 0; row < records.size(); ++row) {
    const zelgpu::DeviceTopology& record = records[row];
    out << "\n" << Cell(record.device().name());
    for (int column = 0; column < record.peerdevice_size(); ++column) {
      if (column == row) out << Cell("X");
      out << PeerCell(record.peerdevice(column), kind);
    }
  }
  out << Cell("X") << "\n";
}

Status deviceTopologyShowCmdHandler(Command& cmd, const Args& args,
                                    const utils::AgentOptions& agent) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  std::unique_ptr<utils::AgentClient> client;
  agent::Owned<zelgpu::DeviceTopologyGetResponse> reply;
  if (Status s = utils::CallAgent(agent, &client, &agent::TopoSvc::DeviceTopologyGet,
                                  zelgpu::DeviceTopologyGetRequest(), "Device topology get failed",
                                  &reply);
      !s.ok()) {
    return s;
  }
  SortTopology(reply.get());

  std::ostream& out = cmd.out();
  if (cmd.Given("yaml")) {
    PrintYamlList(out, reply->devicetopology());
  } else if (cmd.Given("detail")) {
    for (MatrixKind kind : {kLinkType, kLinkWeight, kNumHops}) {
      printTopologyMatrix(out, *reply, kind);
    }
  } else if (cmd.Given("link-weight")) {
    printTopologyMatrix(out, *reply, kLinkWeight);
  } else if (cmd.Given("num-hops")) {
    printTopologyMatrix(out, *reply, kNumHops);
  } else {
    printTopologyMatrix(out, *reply, kLinkType);
  }
  out << "\n";
  return {};
}

}  // namespace

void RegisterTopologyCommands(Command& show_device, const AgentRef& agent) {
  Command& topology = show_device.AddCommand("topology", "show device topology information");
  topology.SetHandler(Bind(agent, deviceTopologyShowCmdHandler));
  cli::FlagSet& flags = topology.Flags();
  // Presence flags: tested for being given, their values never read.
  flags.Bool("link-weight", 'w', nullptr, false,
             "Show link weight of connections between devices");
  flags.Bool("num-hops", 'n', nullptr, false, "Show number of hops between devices");
  flags.Bool("detail", 'd', nullptr, false, "Show device topology in detail");
  flags.Bool("yaml", 'y', nullptr, false, "Output in yaml");
}

}  // namespace corvadm::cmd
