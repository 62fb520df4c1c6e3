#include "corvadm/utils/client.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>

#include "agent/rpc.h"
#include "corvadm/utils/connect_probe.h"
#include "types.pb.h"
#include "wire/enum_text.h"

namespace corvadm::utils {
namespace {

constexpr int kMaxReceiveBytes = 2147483646;
// The agent's error travels in the reply's headers: under the default limit
// (8 KiB) a long message would replace the agent's code and text by a
// metadata-size error.
constexpr int kMaxMetadataBytes = 4 << 20;
constexpr int64_t kDefaultConnTimeoutSecs = 30;

// A set time-out variable: a decimal integer of at least 0. Empty text,
// text that is not a number and negative numbers fail with the variable's
// parse message; the reason is what the message shows after "err | ".
cli::Status ParseTimeout(const char* name, std::string_view value, int64_t* seconds) {
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t n = 0;
  std::string reason;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || digits.front() == '+' || ec == std::errc::invalid_argument ||
      end != digits.data() + digits.size()) {
    reason = "parsing \"" + std::string(value) + "\": invalid syntax";
  } else if (ec == std::errc::result_out_of_range) {
    reason = "parsing \"" + std::string(value) + "\": value out of range";
  } else if (n < 0) {
    reason = "<nil>";
  } else {
    *seconds = n;
    return {};
  }
  return cli::Status::Error("Failed to parse " + std::string(name) + "(" + std::string(value) +
                            "), err | " + reason);
}

cli::Status ReadTimeout(const sys::Env& host, const char* name, int64_t unset,
                        int64_t* seconds) {
  std::optional<std::string> text = host.Getenv(name);
  if (!text) {
    *seconds = unset;
    return {};
  }
  return ParseTimeout(name, *text, seconds);
}

// now + seconds on the monotonic clock; saturates at the infinite future.
gpr_timespec After(int64_t seconds) {
  return gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC), gpr_time_from_seconds(seconds, GPR_TIMESPAN));
}

// "2006/01/02 15:04:05": the host's local date and time.
std::string LocalTimeText(const sys::Env& host) {
  std::time_t now = std::chrono::system_clock::to_time_t(host.Now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

// The socket path as a URI path: every byte but the unreserved ones and "/"
// percent-encoded. Leading slashes are folded into one, which names the same
// file and keeps gRPC from reading a host name after "//".
std::string EncodeSocketPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  while (path.starts_with("//")) path.remove_prefix(1);
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string DialTarget(const AgentAddress& a) {
  if (!a.socket_path.empty()) return "unix:" + EncodeSocketPath(a.socket_path);
  return AgentTarget(a);
}

[[noreturn]] void FatalConnect(const sys::Env& host, const AgentAddress& address,
                               int64_t timeout_secs) {
  std::string reason = address.socket_path.empty() ? TcpConnectFailure(address.host, address.port)
                                                   : UnixConnectFailure(address.socket_path);
  std::cout.flush();
  std::cerr << LocalTimeText(host) << " Creating gRPC Client failed, server URL: "
            << AgentTarget(address) << ", err connection not ready within the connect time-out of "
            << timeout_secs << "s" << (reason.empty() ? "" : ": " + reason) << "\n";
  std::cerr.flush();
  std::fflush(nullptr);
  // At once: no static destructors race the gRPC threads.
  std::_Exit(1);
}

}  // namespace

AgentClient::AgentClient(std::shared_ptr<grpc::Channel> conn, gpr_timespec deadline)
    : conn_(std::move(conn)), deadline_(deadline) {}

AgentClient::~AgentClient() {
  Cancel();
  Close();
}

grpc::ClientContext* AgentClient::NewCallContext() {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(deadline_);
  if (cancelled_) ctx->TryCancel();
  contexts_.push_back(std::move(ctx));
  return contexts_.back().get();
}

void AgentClient::Cancel() {
  cancelled_ = true;
  for (auto& ctx : contexts_) ctx->TryCancel();
}

void AgentClient::Close() { conn_.reset(); }

cli::Status getClientPortConnTimeout(const sys::Env& host, int64_t* seconds) {
  return ReadTimeout(host, "GRPC_CONN_TIMEOUT", kDefaultConnTimeoutSecs, seconds);
}

cli::Status getClientReqTimeout(const sys::Env& host, int64_t* seconds) {
  return ReadTimeout(host, "GRPC_TIMEOUT", 0, seconds);
}

void ReadTimeouts(AgentOptions* opts) {
  opts->connect.status = getClientPortConnTimeout(*opts->host, &opts->connect.seconds);
  opts->request.status = getClientReqTimeout(*opts->host, &opts->request.seconds);
}

std::string AgentTarget(const AgentAddress& a) {
  if (!a.socket_path.empty()) return "unix:" + a.socket_path;
  return a.host + ":" + a.port;
}

cli::Status createNewGRPCClient(const AgentOptions& opts, std::shared_ptr<grpc::Channel>* conn) {
  if (!opts.connect.status.ok()) return opts.connect.status;
  // The connect context of a zero time-out has expired before the connect
  // starts. gRPC would still take a connection that it finds ready at once,
  // so no connect is tried at all.
  if (opts.connect.seconds <= 0) FatalConnect(*opts.host, opts.address, opts.connect.seconds);
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveBytes);
  args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, kMaxMetadataBytes);
  // Proxy variables of the environment must not redirect the agent
  // connection.
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  std::shared_ptr<grpc::Channel> channel = grpc::CreateCustomChannel(
      DialTarget(opts.address), grpc::InsecureChannelCredentials(), args);
  if (!channel->WaitForConnected(After(opts.connect.seconds))) {
    FatalConnect(*opts.host, opts.address, opts.connect.seconds);
  }
  *conn = std::move(channel);
  return {};
}

cli::Status CreateNewCRVGRPClient(const AgentOptions& opts, std::unique_ptr<AgentClient>* client) {
  std::shared_ptr<grpc::Channel> conn;
  if (cli::Status s = createNewGRPCClient(opts, &conn); !s.ok()) return s;
  if (!opts.request.status.ok()) return opts.request.status;
  int64_t timeout = opts.request.seconds;
  gpr_timespec deadline = timeout > 0 ? After(timeout) : gpr_inf_future(GPR_CLOCK_MONOTONIC);
  *client = std::make_unique<AgentClient>(std::move(conn), deadline);
  return {};
}

cli::Status NoArguments(const std::vector<std::string>& args) {
  if (!args.empty()) return cli::Status::Error("Invalid argument");
  return {};
}

cli::Status BeginHandler(cli::Command& cmd, const std::vector<std::string>& args) {
  if (cli::Status s = NoArguments(args); !s.ok()) return s;
  cmd.SilenceUsage();
  return {};
}

cli::Status ConnectAgent(const AgentOptions& opts, std::unique_ptr<AgentClient>* client) {
  if (!CreateNewCRVGRPClient(opts, client).ok()) {
    return cli::Status::Error("Could not connect to the GPU agent, is agent running?");
  }
  return {};
}

cli::Status CallFailed(std::string_view action, const grpc::Status& status) {
  return cli::Status::Error(std::string(action) + ", err " + agent::StatusText(status));
}

cli::Status ApiStatusFailed(int api_status) {
  return cli::Status::Error("Operation failed with " + ApiStatusText(api_status) + " error");
}

std::string ApiStatusText(int api_status) {
  return wire::EnumText(types::ApiStatus_descriptor(), api_status);
}

std::string ErrorCodeText(int error_code) {
  return wire::EnumText(types::ErrorCode_descriptor(), error_code);
}

}  // namespace corvadm::utils
