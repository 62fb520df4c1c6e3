// The listings of one GPU for people: its configuration, its status and its
// statistics. Each line is printed only when its value carries information;
// lines that belong together are preceded by a group head, printed once
// before the first line of the group that is printed.
//
// standalone true prints one listing on its own (with its head line and
// closing rule); false prints it as a section of the "all" listing, whose
// status and statistics lines carry a two-space prefix.
//
// The group-head flag is process-wide and unguarded: call these from one
// thread only.
#pragma once

#include <iosfwd>
#include <string_view>

#include "gpu.pb.h"

namespace corvadm::cmd {

void printGPUSpec(std::ostream& out, const zelgpu::GPU& gpu, bool standalone);
void printGPUStatus(std::ostream& out, const zelgpu::GPU& gpu, bool standalone);
void printGPUStats(std::ostream& out, const zelgpu::GPU& gpu, bool standalone);

// Group heads: each writes prefix and its head text unless a head was already
// written since the current group began, and marks the head as written.
void printPCIeStatusHdr(std::ostream& out, std::string_view prefix);
void printVRAMStatusHdr(std::ostream& out, std::string_view prefix);
void printTemperatureHdr(std::ostream& out, std::string_view prefix);
void printUsageHdr(std::ostream& out, std::string_view prefix);
void printVoltageHdr(std::ostream& out, std::string_view prefix);
void printPCIeHdr(std::ostream& out, std::string_view prefix);
void printVRAMUsageHdr(std::ostream& out, std::string_view prefix);
void printViolationAccumulatedHdr(std::ostream& out, std::string_view prefix);
void printViolationPercentageHdr(std::ostream& out, std::string_view prefix);

}  // namespace corvadm::cmd
