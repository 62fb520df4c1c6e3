/*
 * Builds scripted answers and runs the gRPC server that plays them. The free functions turn
 * messages into wire bytes and wrap them in an Answer, which the Script overloads store in the
 * ScriptBook. StartUnix and StartTcp check the address and then share Impl::Start, which registers
 * services that work on that same book. Scripts and recorded calls live in the book and not in the
 * server, so they can be set before a start and they outlast Stop.
 */
#include "fakes/agent/fake_agent.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes/agent/script_book.h"
#include "fakes/agent/services.h"

namespace fake {

std::string Bytes(const google::protobuf::Message& m) {
  std::string out;
  m.SerializeToString(&out);  // the fake speaks through the stock library on purpose
  return out;
}

// A message with no fields set encodes to zero bytes, but messages still holds one entry, so it
// counts as a reply and not as a missing one.
Answer Reply(const google::protobuf::Message& m) { return RawReply(Bytes(m)); }

Answer RawReply(std::string bytes) {
  Answer a;
  a.messages.push_back(std::move(bytes));
  return a;
}

// Expects an error code: with OK and no messages, a unary call would end as INTERNAL instead.
Answer Fail(grpc::StatusCode code, std::string message) {
  Answer a;
  a.status = grpc::Status(code, std::move(message));
  return a;
}

Answer Hang() {
  Answer a;
  a.hang = true;
  return a;
}

Answer Stream(std::vector<std::string> items) {
  Answer a;
  a.messages = std::move(items);
  return a;
}

// Members are destroyed in reverse order: the server first, then the services it points to, then
// the book the services point to.
struct FakeAgent::Impl {
  ScriptBook book;
  std::vector<std::unique_ptr<grpc::Service>> services;
  std::unique_ptr<grpc::Server> server;
  std::string target;
  std::string socket_path;
  int port = 0;

  bool Start(const std::string& address, std::string* error) {
    if (server) {
      *error = "fake agent already serving on " + target;
      return false;
    }
    grpc::ServerBuilder builder;
    int selected = 0;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &selected);
    // Two servers must never share a port silently.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    builder.SetMaxReceiveMessageSize(-1);
    services = MakeServices(&book);
    for (auto& s : services) builder.RegisterService(s.get());
    server = builder.BuildAndStart();
    // gRPC leaves selected at 0 when the address could not be bound. Dropping the services and the
    // server here lets a later start try again.
    if (!server || selected == 0) {
      server.reset();
      services.clear();
      *error = "fake agent cannot listen on " + address;
      return false;
    }
    port = address.rfind("unix:", 0) == 0 ? 0 : selected;
    return true;
  }
};

FakeAgent::FakeAgent() : impl_(std::make_unique<Impl>()) {}

FakeAgent::~FakeAgent() { Stop(); }

bool FakeAgent::StartUnix(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "fake agent: empty socket path";
    return false;
  }
  if (!impl_->Start("unix:" + path, error)) return false;
  impl_->socket_path = path;
  impl_->target = "unix:" + path;
  return true;
}

bool FakeAgent::StartTcp(const std::string& host, int port, std::string* error) {
  std::string bound;
  if (host == "127.0.0.1") {
    bound = host;
  } else if (host == "::1") {
    bound = "[::1]";
  } else {
    *error = "fake agent serves on loopback only (127.0.0.1 or ::1), not " + host;
    return false;
  }
  if (port < 0 || port > 65535) {
    *error = "fake agent: port out of range: " + std::to_string(port);
    return false;
  }
  if (!impl_->Start(bound + ":" + std::to_string(port), error)) return false;
  // Uses the port really bound: for host ::1 and port 0, Start gets "[::1]:0", and if the system
  // picks 50123 the target becomes "[::1]:50123".
  impl_->target = bound + ":" + std::to_string(impl_->port);
  return true;
}

void FakeAgent::Stop() {
  if (!impl_->server) return;
  // A deadline of now cancels every open call, hanging streams included.
  impl_->server->Shutdown(std::chrono::system_clock::now());
  // The server must have drained and be destroyed before the services go, because it refers to
  // them by raw pointer.
  impl_->server->Wait();
  impl_->server.reset();
  impl_->services.clear();
  struct stat st;
  // Removes the path only if it is still a socket; lstat does not follow links, so a symlink or
  // regular file put there meanwhile stays.
  if (!impl_->socket_path.empty() && lstat(impl_->socket_path.c_str(), &st) == 0 &&
      S_ISSOCK(st.st_mode)) {
    unlink(impl_->socket_path.c_str());
  }
  impl_->socket_path.clear();
}

std::string FakeAgent::target() const { return impl_->target; }

int FakeAgent::port() const { return impl_->port; }

void FakeAgent::Script(std::string_view method, Answer answer) {
  impl_->book.Script(method, {std::move(answer)});
}

void FakeAgent::Script(std::string_view method, std::vector<Answer> answers) {
  impl_->book.Script(method, std::move(answers));
}

std::vector<Call> FakeAgent::Calls() const {
  return impl_->book.Calls([](const Call&) { return true; });
}

std::vector<Call> FakeAgent::Calls(std::string_view method) const {
  return impl_->book.Calls([method](const Call& c) { return c.method == method; });
}

bool FakeAgent::WaitForCalls(std::string_view method, size_t n,
                             std::chrono::milliseconds timeout) const {
  return impl_->book.WaitUntil(
      [&](const std::vector<Call>& calls) {
        size_t count = 0;
        for (const Call& c : calls) count += c.method == method;
        return count >= n;
      },
      timeout);
}

bool FakeAgent::WaitForCancel(std::string_view method, size_t i,
                              std::chrono::milliseconds timeout) const {
  return impl_->book.WaitUntil(
      [&](const std::vector<Call>& calls) {
        size_t seen = 0;
        for (const Call& c : calls) {
          if (c.method != method) continue;
          // Counts calls of this method only. With i = 1 the first match compares 0 and is passed
          // over, and the second decides. With fewer matches the wait goes on.
          if (seen++ == i) return c.cancelled;
        }
        return false;
      },
      timeout);
}

void FakeAgent::ClearCalls() { impl_->book.Clear(); }

}  // namespace fake
