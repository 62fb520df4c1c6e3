// The listings of one GPU for people: its configuration, its status and its
// statistics. Each line is printed only when its value carries information;
// lines that belong together are preceded by a group head, printed once
// before the first line of the group that is printed.
//
// standalone true prints one listing on its own (with its head line and
// closing rule); false prints it as a section of the "all" listing, whose
// status and statistics lines carry a two-space prefix.
#pragma once

#include <iosfwd>
#include <string_view>

#include "gpu.pb.h"

namespace corvadm::cmd {

void printGPUSpec(std::ostream& out, const zelgpu::GPU& gpu, bool standalone);
void printGPUStatus(std::ostream& out, const zelgpu::GPU& gpu, bool standalone);
void printGPUStats(std::ostream& out, const zelgpu::GPU& gpu, bool standalone);

// Whether the current group of a listing has its head written yet; every
// listing holds its own.
class GroupHead {
 public:
  // A new group: the next head is written.
  void Begin() { written_ = false; }
  // prefix and text, unless a head was written since Begin().
  void Write(std::ostream& out, std::string_view prefix, std::string_view text);

 private:
  bool written_ = false;
};

// Group heads: each writes prefix and its head text unless a head was already
// written since the current group began, and marks the head as written.
void printPCIeStatusHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printVRAMStatusHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printTemperatureHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printUsageHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printVoltageHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printPCIeHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printVRAMUsageHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printViolationAccumulatedHdr(GroupHead& head, std::ostream& out, std::string_view prefix);
void printViolationPercentageHdr(GroupHead& head, std::ostream& out, std::string_view prefix);

}  // namespace corvadm::cmd
