// debug update gpu and its reset subcommand: change named settings of one
// GPU, or return one group of its settings to the default state.
#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "agent/gpu.h"
#include "corvadm/cmd/commands.h"
#include "corvadm/utils/client.h"
#include "corvadm/utils/format.h"
#include "corvadm/utils/ids.h"
#include "corvadm/utils/utils.h"
#include "sys/ascii.h"

namespace corvadm::cmd {
namespace {

using cli::Command;
using cli::Status;
using Args = std::vector<std::string>;

// What the check read from the word and list flags, for the handler.
struct UpdateValues {
  // The NONE and zero defaults do not tell whether a flag was given; ApplyUpdate asks the command
  // for that. The distinction matters because --perf-level none is a real request that stores NONE
  // here.
  zelgpu::GPUAdminState admin_state = zelgpu::GPU_ADMIN_STATE_NONE;
  zelgpu::GPUComputePartitionType compute_partition = zelgpu::GPU_COMPUTE_PARTITION_TYPE_NONE;
  zelgpu::GPUMemoryPartitionType memory_partition = zelgpu::GPU_MEMORY_PARTITION_TYPE_NONE;
  zelgpu::GPUPerformanceLevel perf_level = zelgpu::GPU_PERF_LEVEL_NONE;
  zelgpu::GPUClockType clock_type = zelgpu::GPU_CLOCK_TYPE_NONE;
  // The two bounds are filled together by ScanFrequencyRange and apply to the ranges of
  // clock_type.
  uint32_t low_frequency = 0;
  uint32_t high_frequency = 0;
  // At most two entries, in the order typed: the first is PPT0, the second PPT1.
  std::vector<zelgpu::GPUPowerCap> power_caps;
};

// The flag values of debug update gpu and reset (one id text for both), and
// what the update's check settled.
struct GPUUpdateOptions {
  AgentRef agent;
  std::string id;
  std::string admin_state;
  // Like fan_speed, this number is read by the flag parser itself and used from here, so it has no
  // counterpart in UpdateValues.
  uint32_t overdrive_level = 0;
  std::string power_cap;
  std::string perf_level;
  std::string clock_type;
  std::string clock_frequency;
  std::string memory_partition;
  std::string compute_partition;
  uint64_t fan_speed = 0;
  // Written by gpuUpdateCmdPreRunE and read by ApplyUpdate, so the check has to succeed before the
  // handler runs. The reset command does not use it.
  UpdateValues update;
};

// --- Words of the update flags ---------------------------------------------

template <class E>
struct Word {
  // Must be in lower case: Lookup lowers the typed text but not the table, so a word with a
  // capital letter could never match.
  std::string_view word;
  E value;
};

constexpr Word<zelgpu::GPUAdminState> kAdminStates[] = {
    {"up", zelgpu::GPU_ADMIN_STATE_UP},
    {"down", zelgpu::GPU_ADMIN_STATE_DOWN},
};

constexpr Word<zelgpu::GPUComputePartitionType> kComputePartitions[] = {
    {"spx", zelgpu::GPU_COMPUTE_PARTITION_TYPE_SPX},
    {"dpx", zelgpu::GPU_COMPUTE_PARTITION_TYPE_DPX},
    {"tpx", zelgpu::GPU_COMPUTE_PARTITION_TYPE_TPX},
    {"qpx", zelgpu::GPU_COMPUTE_PARTITION_TYPE_QPX},
    {"cpx", zelgpu::GPU_COMPUTE_PARTITION_TYPE_CPX},
};

constexpr Word<zelgpu::GPUMemoryPartitionType> kMemoryPartitions[] = {
    {"nps1", zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS1},
    {"nps2", zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS2},
    {"nps4", zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS4},
    {"nps8", zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS8},
};

// "none" is an ordinary word in this table, so its result is a found value and not a failed
// lookup.
constexpr Word<zelgpu::GPUPerformanceLevel> kPerfLevels[] = {
    {"none", zelgpu::GPU_PERF_LEVEL_NONE},
    {"auto", zelgpu::GPU_PERF_LEVEL_AUTO},
    {"low", zelgpu::GPU_PERF_LEVEL_LOW},
    {"high", zelgpu::GPU_PERF_LEVEL_HIGH},
    {"deterministic", zelgpu::GPU_PERF_LEVEL_DETERMINISTIC},
    {"memclock", zelgpu::GPU_PERF_LEVEL_STABLE_MIN_MCLK},
    {"sysclock", zelgpu::GPU_PERF_LEVEL_STABLE_MIN_SCLK},
    {"manual", zelgpu::GPU_PERF_LEVEL_MANUAL},
};

// Only these clock types can be set from the command line.
constexpr Word<zelgpu::GPUClockType> kClockTypes[] = {
    {"memory", zelgpu::GPU_CLOCK_TYPE_MEMORY},
    {"system", zelgpu::GPU_CLOCK_TYPE_SYSTEM},
    {"video", zelgpu::GPU_CLOCK_TYPE_VIDEO},
    {"data", zelgpu::GPU_CLOCK_TYPE_DATA},
};

// The value of text in the table, letter case ignored.
template <class E, size_t N>
std::optional<E> Lookup(const Word<E> (&table)[N], std::string_view text) {
  // "NPS4" becomes "nps4" and is found, which is how the capitals in the help text and the words
  // in the tables agree. The comparison covers the whole word, so "nps" matches nothing.
  std::string lower = sys::ToLowerAscii(text);
  for (const Word<E>& w : table) {
    if (w.word == lower) return w.value;
  }
  return std::nullopt;
}

// If flag is given, maps its text into *value or fails with error.
template <class E, size_t N>
Status MapWordFlag(const Command& cmd, std::string_view flag, const std::string& text,
                   const Word<E> (&table)[N], E* value, std::string_view error) {
  // An absent flag counts as success and leaves *value at its default, so the check can call this
  // for each word flag without testing first.
  if (!cmd.Given(flag)) return {};
  std::optional<E> v = Lookup(table, text);
  // Tests whether the lookup found something, not what it found; a test against NONE would refuse
  // the performance level "none".
  if (!v) return Status::Error(std::string(error));
  *value = *v;
  return {};
}

// --- Numbers ---------------------------------------------------------------

// Reads the unsigned decimal number at the start of *text (no sign, no
// prefix) and drops it from *text. Fails without digits or when the number
// does not fit T.
template <class T>
bool TakeUnsigned(std::string_view* text, T* value) {
  const char* begin = text->data();
  const char* end = begin + text->size();
  const char* digits_end = begin;
  while (digits_end != end && *digits_end >= '0' && *digits_end <= '9') ++digits_end;
  // Text that starts with a sign, a blank or a letter ends here, as does empty text, because none
  // of its characters were counted as digits.
  if (digits_end == begin) return false;
  // Only the counted digits are passed on, so what can still fail is the size: 4294967295 fits a
  // uint32_t, 4294967296 does not.
  auto [ptr, ec] = std::from_chars(begin, digits_end, *value);
  if (ec != std::errc() || ptr != digits_end) return false;
  // Reached only on success, so after a failure *text still starts where it did.
  text->remove_prefix(digits_end - begin);
  return true;
}

// The whole text as an unsigned decimal number of type T.
template <class T>
bool ParseUnsigned(std::string_view text, T* value) {
  // text is a copy, so taking the number off its front does not affect the caller. "200" leaves
  // nothing and passes; "200W" leaves "W" and fails.
  return TakeUnsigned(&text, value) && text.empty();
}

void SkipBlanks(std::string_view* text) {
  while (!text->empty() && (text->front() == ' ' || text->front() == '\t')) text->remove_prefix(1);
}

// The scan "%d-%d" of a frequency range: a number, "-", a number, each
// unsigned and within 32 bits, blanks allowed before each number; what
// follows the second number is not examined.
bool ScanFrequencyRange(std::string_view text, uint32_t* low, uint32_t* high) {
  // "800-1200" is read as 800, the dash, then 1200, and "800- 1200" gives the same. "800 -1200"
  // fails, since no blank is skipped between the first number and the dash. *low may already be
  // set when a later step fails, so the outputs count only if the result is true.
  SkipBlanks(&text);
  if (!TakeUnsigned(&text, low)) return false;
  if (text.empty() || text.front() != '-') return false;
  text.remove_prefix(1);
  SkipBlanks(&text);
  return TakeUnsigned(&text, high);
}

// The power-cap list: at most two comma-separated watt values, PPT0 first.
Status ParsePowerCaps(std::string_view text, std::vector<zelgpu::GPUPowerCap>* caps) {
  std::vector<std::string> pieces = utils::SplitAtCommas(text);
  // Counted before any value is read, so "1,2,x" is reported for its length and not for the x.
  if (pieces.size() > 2) {
    return Status::Error("Maximum of 2 power cap values allowed, got " +
                         std::to_string(pieces.size()));
  }
  // Starts from an empty list, so the result holds the values of this text alone.
  caps->clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Allows blanks around a value: "200, 250" gives 200 and 250. An empty piece, as in "200,", is
    // left without digits and fails below.
    std::string piece = sys::TrimSpace(pieces[i]);
    uint64_t watts = 0;
    if (!ParseUnsigned(piece, &watts)) {
      return Status::Error("Invalid power cap value '" + piece + "' specified");
    }
    zelgpu::GPUPowerCap& cap = caps->emplace_back();
    // The position decides the type. "200,250" sets PPT0 to 200 and PPT1 to 250; a single "200"
    // yields a PPT0 entry only.
    cap.set_type(i == 0 ? zelgpu::GPU_POWER_CAP_TYPE_PPT0 : zelgpu::GPU_POWER_CAP_TYPE_PPT1);
    cap.set_powercap(watts);
  }
  return {};
}

// --- debug update gpu ------------------------------------------------------

Status gpuUpdateCmdPreRunE(Command& cmd, const Args&, GPUUpdateOptions& opts) {
  // The count takes in --id, so a command that names a GPU and no setting stops here, before the
  // agent is contacted.
  if (cmd.GivenCount() == 1) return Status::Error("Nothing to update");
  if (Status s = utils::IsUUIDValid(opts.id); !s.ok()) return s;
  UpdateValues& update = opts.update;
  if (Status s = MapWordFlag(cmd, "admin-state", opts.admin_state, kAdminStates, &update.admin_state,
                             "Invalid argument for \"admin-state\", please refer help");
      !s.ok()) {
    return s;
  }
  if (Status s = MapWordFlag(cmd, "compute-partition", opts.compute_partition, kComputePartitions,
                             &update.compute_partition,
                             "Invalid argument for \"compute-partition\", please refer help");
      !s.ok()) {
    return s;
  }
  if (Status s = MapWordFlag(cmd, "memory-partition", opts.memory_partition, kMemoryPartitions,
                             &update.memory_partition,
                             "Invalid argument for \"memory-partition\", please refer help");
      !s.ok()) {
    return s;
  }
  if (Status s = MapWordFlag(cmd, "perf-level", opts.perf_level, kPerfLevels, &update.perf_level,
                             "Invalid argument for \"perf-level\", please refer help");
      !s.ok()) {
    return s;
  }
  // True when exactly one of the two is given. Past this point they are both there or both absent,
  // which lets ApplyUpdate test just one of them for the pair.
  if (cmd.Given("clock-type") != cmd.Given("clock-frequency")) {
    return Status::Error("Both \"clock-type\" and \"clock-frequency\" need to be specified");
  }
  // Runs after the pair test, so a lone --clock-type is reported for the missing frequency even if
  // its word is wrong too.
  if (Status s = MapWordFlag(cmd, "clock-type", opts.clock_type, kClockTypes, &update.clock_type,
                             "Invalid \"clock-type\" specified, please refer help");
      !s.ok()) {
    return s;
  }
  if (cmd.Given("clock-frequency") &&
      !ScanFrequencyRange(opts.clock_frequency, &update.low_frequency, &update.high_frequency)) {
    return Status::Error("Invalid range for \"clock-frequency\", please refer help");
  }
  // The last step, so its status is the result of the whole check.
  if (cmd.Given("power-cap")) return ParsePowerCaps(opts.power_cap, &update.power_caps);
  return {};
}

// The named changes applied to the GPUSpec; every other field, unknown ones
// included, keeps what the agent sent.
void ApplyUpdate(const Command& cmd, const GPUUpdateOptions& opts, zelgpu::GPUSpec* spec) {
  // The tests below ask whether a flag was given and do not look at the value, so
  // --overdrive-level 0 or --fan-speed 0 sends a zero and does not count as no change.
  const UpdateValues& update = opts.update;
  if (cmd.Given("admin-state")) spec->set_adminstate(update.admin_state);
  if (cmd.Given("overdrive-level")) spec->set_overdrivelevel(opts.overdrive_level);
  if (cmd.Given("power-cap")) {
    // The caps are replaced as a whole and not merged by type: with --power-cap 200, the spec goes
    // back with one PPT0 cap, and a PPT1 cap that the agent had sent is gone from it.
    spec->clear_gpupowercap();
    for (const zelgpu::GPUPowerCap& cap : update.power_caps) *spec->add_gpupowercap() = cap;
  }
  if (cmd.Given("perf-level")) spec->set_performancelevel(update.perf_level);
  if (cmd.Given("clock-frequency")) {
    // A range of the chosen type is replaced in its place by a new one, so
    // none of its unknown fields go back; none is added when it has none.
    zelgpu::GPUClockFrequencyRange fresh;
    fresh.set_clocktype(update.clock_type);
    fresh.set_lowfrequency(update.low_frequency);
    fresh.set_highfrequency(update.high_frequency);
    // Suppose the spec holds a system and a memory range: with --clock-type memory
    // --clock-frequency 800-1200, the memory range becomes 800 to 1200 and the system range stays.
    // Every range of the chosen type is replaced, should there be more than one.
    for (zelgpu::GPUClockFrequencyRange& range : *spec->mutable_clockfrequency()) {
      if (range.clocktype() == update.clock_type) range = fresh;
    }
  }
  if (cmd.Given("fan-speed")) spec->set_fanspeed(opts.fan_speed);
  if (cmd.Given("compute-partition")) spec->set_computepartitiontype(update.compute_partition);
  if (cmd.Given("memory-partition")) spec->set_memorypartitiontype(update.memory_partition);
}

// "Operation failed with error <ApiStatus>, error code <ErrorCode>".
Status ChangeFailed(int api_status, int error_code) {
  // Shared by update and reset, whose replies both carry an API status and an error code; callers
  // use it only when that status is not zero.
  return Status::Error("Operation failed with error " + utils::ApiStatusText(api_status) +
                       ", error code " + utils::ErrorCodeText(error_code));
}

Status gpuUpdateCmdHandler(Command& cmd, const Args& args, GPUUpdateOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  zelgpu::GPUGetRequest get;
  // The check has already validated this text, so the empty fallback just satisfies the optional.
  // The id is parsed again because the options keep its text and not the parsed form.
  get.add_id(utils::ParseUUID(opts.id).value_or(std::string()));

  std::unique_ptr<utils::AgentClient> client;
  // Connects once and makes two calls over the connection, first reading the GPU and then updating
  // it. Each call takes a new context, because a gRPC client context serves a single call.
  if (Status s = utils::ConnectAgent(*opts.agent, &client); !s.ok()) return s;
  agent::GPUSvc svc(client->conn());
  auto current = svc.GPUGet(client->NewCallContext(), get);
  if (!current.ok()) return utils::CallFailed("Getting GPU failed", current.status());
  // The call can succeed while the agent reports a failure inside the reply, so both are tested,
  // here and again after the update.
  if (current->apistatus() != 0) {
    return Status::Error("Get GPU failed with " + utils::ApiStatusText(current->apistatus()) +
                         " error");
  }
  // Guards the access to response(0) below. A GPU without a spec counts as not found, since there
  // would be nothing to base the update on.
  if (current->response_size() == 0 || !current->response(0).has_spec()) {
    return Status::Error("GPU object not found");
  }

  zelgpu::GPUUpdateRequest req;
  // The update sends a full spec, so it starts as a copy of the one just read. Sending only the
  // named fields would leave the others at their protobuf defaults.
  zelgpu::GPUSpec* spec = req.add_spec();
  *spec = current->response(0).spec();
  // Has to follow the copy, which would otherwise overwrite the changes.
  ApplyUpdate(cmd, opts, spec);
  auto reply = svc.GPUUpdate(client->NewCallContext(), req);
  if (!reply.ok()) return utils::CallFailed("Updating GPU failed", reply.status());
  if (reply->apistatus() != 0) return ChangeFailed(reply->apistatus(), reply->errorcode());
  cmd.out() << "Updating GPU succeeded\n";
  return {};
}

// --- debug update gpu reset ------------------------------------------------

struct ResetFlag {
  const char* name;
  const char* help;
  // The request setter that belongs to the flag. The same row serves registration, the check and
  // the handler, so a new reset needs only a new row here and its name in the two error texts of
  // the check.
  void (zelgpu::GPUResetRequest::*choose)(bool);
};

constexpr ResetFlag kResetFlags[] = {
    {"clocks", "Reset clocks and overdrive to default", &zelgpu::GPUResetRequest::set_resetclocks},
    {"fans", "Reset fans to automatic control", &zelgpu::GPUResetRequest::set_resetfans},
    {"power-profile", "Reset power profile to default",
     &zelgpu::GPUResetRequest::set_resetpowerprofile},
    {"power-overdrive", "Set the maximum GPU power back to the device deafult state",
     &zelgpu::GPUResetRequest::set_resetpoweroverdrive},
    {"zlk-error", "Reset ZLK error status/count", &zelgpu::GPUResetRequest::set_resetzlkerror},
    {"perf-determinism", "Disable performance determinism",
     &zelgpu::GPUResetRequest::set_resetperfdeterminism},
    {"compute-partition", "Resets to boot compute partition state",
     &zelgpu::GPUResetRequest::set_resetcomputepartition},
    {"nps-mode", "Reset to boot NPS mode state", &zelgpu::GPUResetRequest::set_resetnpsmode},
};

Status gpuResetCmdPreRunE(Command& cmd, const Args&, GPUUpdateOptions& opts) {
  if (Status s = utils::IsUUIDValid(opts.id); !s.ok()) return s;
  int given = 0;
  // Given yields a bool, which adds one for each flag present: --fans alone makes 1 and passes,
  // --fans --clocks makes 2 and is refused.
  for (const ResetFlag& f : kResetFlags) given += cmd.Given(f.name);
  if (given == 0) {
    return Status::Error(
        "Invalid arguments, one of \"clocks\", \"fans\", \"power-profile\", \"power-overdrive\", "
        "\"zlk-error\", \"perf-determinism\", \"compute-partition\", \"nps-mode\" must be "
        "specified");
  }
  if (given > 1) {
    return Status::Error(
        "Invalid arguments, \"clocks\", \"fans\", \"power-profile\", \"power-overdrive\", "
        "\"zlk-error\", \"perf-determinism\", \"compute-partition\", \"nps-mode\" are mutually "
        "exlcusive, specify only one");
  }
  return {};
}

Status gpuResetCmdHandler(Command& cmd, const Args& args, GPUUpdateOptions& opts) {
  if (Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
  std::unique_ptr<utils::AgentClient> client;
  if (Status s = utils::ConnectAgent(*opts.agent, &client); !s.ok()) return s;
  zelgpu::GPUResetRequest req;
  req.add_id(utils::ParseUUID(opts.id).value_or(std::string()));
  // Loops over the whole table, yet sets a single field, because the check has let exactly one
  // flag through.
  for (const ResetFlag& f : kResetFlags) {
    if (cmd.Given(f.name)) (req.*f.choose)(true);
  }
  auto reply = agent::GPUSvc(client->conn()).GPUReset(client->NewCallContext(), req);
  if (!reply.ok()) return utils::CallFailed("Resetting GPU failed", reply.status());
  // Tested apart from the call status above, since a call that went through may still bring back a
  // refusal by the agent.
  if (reply->apistatus() != 0) return ChangeFailed(reply->apistatus(), reply->errorcode());
  cmd.out() << "Resetting GPU succeeded\n";
  return {};
}

// Called for both commands with the same opts, so --id lands in one member whichever of them is
// run.
void AddIdFlag(Command& cmd, GPUUpdateOptions& opts) {
  cmd.Flags().String("id", 'i', &opts.id, "", "Specify GPU id").MarkRequired();
}

}  // namespace

void RegisterGPUUpdateCommands(Command& debug_update, const AgentRef& agent) {
  // Shared ownership is needed because the flags point to its members and the checks and handlers
  // are bound to it, all of them used after this function has returned.
  auto opts = std::make_shared<GPUUpdateOptions>();
  opts->agent = agent;

  Command& gpu = debug_update.AddCommand("gpu", "update gpu object");
  gpu.SetCheck(Bind(opts, gpuUpdateCmdPreRunE));
  gpu.SetHandler(Bind(opts, gpuUpdateCmdHandler));
  cli::FlagSet& flags = gpu.Flags();
  AddIdFlag(gpu, *opts);
  flags.String("admin-state", 'a', &opts->admin_state, "", "Specify admin state (up/down)");
  flags.Uint32("overdrive-level", 'o', &opts->overdrive_level, 0,
               "Specify GPU clock overdrive level in percentage");
  flags.String("power-cap", 'p', &opts->power_cap, "",
               "Specify max package power GPU can consume (in Watts) as comma-separated list "
               "(e.g., \"200,250\" for PPT0=200W, PPT1=250W)");
  flags.String("perf-level", 'l', &opts->perf_level, "",
               "Specify GPU performance level "
               "(none/auto/low/high/deterministic/memclock/sysclock/manual)");
  flags.String("clock-type", 't', &opts->clock_type, "",
               "Specify GPU clock type (memory, system, video or data)");
  flags.String("clock-frequency", 'c', &opts->clock_frequency, "",
               "Specify GPU clock frequency range (lo-hi)");
  flags.String("memory-partition", 'm', &opts->memory_partition, "",
               "Specify GPU memory partition type (NPS1, NPS2, NPS4, NPS8)");
  // Takes a partition type as text here, while the flag of the same name on the reset subcommand
  // takes part only by being given. The two belong to different commands and do not share storage.
  flags.String("compute-partition", '\0', &opts->compute_partition, "",
               "Specify GPU compute partition type (SPX, DPX, TPX, QPX, CPX)");
  flags.Uint64("fan-speed", 's', &opts->fan_speed, 0, "Specify fan speed");

  // Added below gpu and not beside it, so it is typed as "gpu reset". It has its own check and
  // handler, and apart from --id it shares no flag value with the update.
  Command& reset = gpu.AddCommand("reset", "reset gpu object/settings");
  reset.SetCheck(Bind(opts, gpuResetCmdPreRunE));
  reset.SetHandler(Bind(opts, gpuResetCmdHandler));
  AddIdFlag(reset, *opts);
  // Their values are never read: a given flag selects its reset.
  for (const ResetFlag& f : kResetFlags) reset.Flags().Bool(f.name, '\0', nullptr, false, f.help);
}

}  // namespace corvadm::cmd
