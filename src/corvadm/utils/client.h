// The agent's address, the connection to it, and the frame that every
// handler of the command line follows:
//
//   cli::Status fooCmdHandler(cli::Command& cmd, const std::vector<std::string>& args,
//                             FooOptions& opts) {
//     if (cli::Status s = utils::BeginHandler(cmd, args); !s.ok()) return s;
//     zelgpu::FooRequest req = ...;
//     std::unique_ptr<utils::AgentClient> client;
//     agent::Owned<zelgpu::FooResponse> reply;
//     if (cli::Status s = utils::CallAgent(*opts.agent, &client, &agent::FooSvc::FooGet, req,
//                                          "Getting foo failed", &reply);
//         !s.ok()) {
//       return s;
//     }
//     ... print *reply on cmd.out() ...
//     return {};  // the client's destructor cancels the call context, then closes
//   }
#pragma once

#include <grpc/support/time.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/result.h"
#include "cli/command.h"
#include "cli/status.h"
#include "sys/env.h"

namespace corvadm::utils {

inline constexpr char kDefaultSocketPath[] = "/var/run/corvald.sock";
inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr char kDefaultPort[] = "50061";

// The address of the agent. The socket path, when not empty, wins over host
// and port.
struct AgentAddress {
  std::string socket_path = kDefaultSocketPath;
  std::string host = kDefaultHost;
  std::string port = kDefaultPort;
};

// A time-out variable as read: its seconds, or the error of a malformed value.
struct Timeout {
  int64_t seconds = 0;
  cli::Status status;
};

// What every connection of a run needs: the agent's address and the two
// time-outs, settled by the start-up hook before any check or handler runs.
struct AgentOptions {
  const sys::Env* host = nullptr;  // its environment and clock (time-outs, the fatal connect line)
  AgentAddress address;
  Timeout connect;  // GRPC_CONN_TIMEOUT
  Timeout request;  // GRPC_TIMEOUT
};

// The connection bundle of one handler: the connection, the call context
// under which every call and stream of the handler runs, and its cancel.
// A gRPC call context serves one call only, so the bundle hands out a new
// context per call; all of them share the one deadline made right after the
// connect, and Cancel() cancels every one of them (and those made later).
class AgentClient {
 public:
  // deadline: gpr_inf_future(GPR_CLOCK_MONOTONIC) for none.
  AgentClient(std::shared_ptr<grpc::Channel> conn, gpr_timespec deadline);
  // Cancel(), then Close().
  ~AgentClient();
  AgentClient(const AgentClient&) = delete;
  AgentClient& operator=(const AgentClient&) = delete;

  // The connection; null once closed.
  const std::shared_ptr<grpc::Channel>& conn() const { return conn_; }
  // A new context for one call or stream, owned by the bundle; a stream read
  // under it must be dropped before the bundle.
  grpc::ClientContext* NewCallContext();

  void Cancel();
  void Close();

 private:
  std::shared_ptr<grpc::Channel> conn_;
  gpr_timespec deadline_;
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts_;
  bool cancelled_ = false;
};

// GRPC_CONN_TIMEOUT in seconds: 30 when unset; a set value must be a decimal
// integer of at least 0, else "Failed to parse GRPC_CONN_TIMEOUT(<value>), err | <reason>".
cli::Status getClientPortConnTimeout(const sys::Env& host, int64_t* seconds);
// GRPC_TIMEOUT in seconds by the same rules, 0 (no deadline) when unset.
cli::Status getClientReqTimeout(const sys::Env& host, int64_t* seconds);

// Both time-out variables of opts->host into opts, read once per run by the start-up hook.
void ReadTimeouts(AgentOptions* opts);

// "unix:<path>" when the socket path is set, else host:port (the start-up
// hook has put CRV_GRPC_PORT there when it is set and not empty). This is the target that
// messages show; the connect dials it with the path percent-encoded, so that
// the path reaches the socket unchanged ("%", "?" and "#" included).
std::string AgentTarget(const AgentAddress& address);

// Connects to the agent: no transport security, no proxy, replies of up to
// 2147483646 bytes, a blocking connect bounded by the connect time-out.
// A failed connect is fatal: it writes "<date> <time> Creating gRPC Client
// failed, server URL: <target>, err <text>" on standard error and ends the
// process with status 1. The error is the connect time-out's parse error.
cli::Status createNewGRPCClient(const AgentOptions& opts, std::shared_ptr<grpc::Channel>* conn);

// createNewGRPCClient, then the call context, with a deadline GRPC_TIMEOUT
// seconds from now when that is above 0. On error *client is untouched and
// nothing is left open.
cli::Status CreateNewCRVGRPClient(const AgentOptions& opts, std::unique_ptr<AgentClient>* client);

// --- The handler frame -----------------------------------------------------

// Leftover positional words fail with "Invalid argument".
cli::Status NoArguments(const std::vector<std::string>& args);

// NoArguments, then usage silenced for the command: every later error prints
// only its "Error:" line.
cli::Status BeginHandler(cli::Command& cmd, const std::vector<std::string>& args);

// CreateNewCRVGRPClient with its error replaced by
// "Could not connect to the GPU agent, is agent running?".
cli::Status ConnectAgent(const AgentOptions& opts, std::unique_ptr<AgentClient>* client);

// "<action>, err <the call's error text>", as "Getting GPU failed, err rpc
// error: code = Unavailable desc = ...".
cli::Status CallFailed(std::string_view action, const grpc::Status& status);

// "Operation failed with <ApiStatus name> error" (the number when unnamed).
cli::Status ApiStatusFailed(int api_status);

// ConnectAgent, then one unary call of service Svc under a new call context
// of *client. A failed call is CallFailed(action, ...) and a reply whose
// ApiStatus is not 0 is ApiStatusFailed; else *reply, when given, takes the
// reply. *client stays open for the rest of the handler.
template <class Svc, class Request, class Reply>
cli::Status CallAgent(const AgentOptions& opts, std::unique_ptr<AgentClient>* client,
                      agent::Result<Reply> (Svc::*method)(grpc::ClientContext*, const Request&)
                          const,
                      const Request& req, std::string_view action,
                      agent::Owned<Reply>* reply = nullptr) {
  if (cli::Status s = ConnectAgent(opts, client); !s.ok()) return s;
  agent::Result<Reply> result = (Svc((*client)->conn()).*method)((*client)->NewCallContext(), req);
  if (!result.ok()) return CallFailed(action, result.status());
  if (result->apistatus() != 0) return ApiStatusFailed(result->apistatus());
  if (reply != nullptr) *reply = result.Take();
  return {};
}

// The text form of a types.ApiStatus and of a types.ErrorCode value.
std::string ApiStatusText(int api_status);
std::string ErrorCodeText(int error_code);

}  // namespace corvadm::utils
