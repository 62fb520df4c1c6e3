// A simulated GPU agent: a real gRPC server of the seven agent services, built
// from the stock generated service code, so that it also checks our wire codec
// from the other side (requests are parsed and replies written by the stock
// protobuf library).
//
// Every method answers what the test scripted for it: a reply (a message or
// raw bytes), an error status, a delay, or for streams a list of items
// followed by a normal end, an error, or a wait until the call is cancelled.
// Every request is recorded as it arrived. Unscripted methods answer
// UNIMPLEMENTED.
//
//   fake::FakeAgent agent;
//   agent.StartUnix(dir + "/agent.sock", &error);
//   agent.Script("/zelgpu.GPUSvc/GPUGet", fake::Reply(response));
//   agent.Script("/zelgpu.EventSvc/EventSubscribe", fake::Stream({fake::Bytes(e1)}).ThenHang());
//   ... run the client against agent.target() ...
//   auto sent = agent.Requests<zelgpu::GPUGetRequest>("/zelgpu.GPUSvc/GPUGet");
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

// The stock encoding of m.
std::string Bytes(const google::protobuf::Message& m);

// One scripted answer of a method.
struct Answer {
  // Unary: the one reply, as wire bytes. Streams: the items, in order.
  std::vector<std::string> messages;
  // Unary: OK sends the reply, anything else fails the call (no reply).
  // Streams: the final status after the items.
  grpc::Status status;
  // Unary: before the reply or error. Streams: before each item.
  std::chrono::milliseconds delay{0};
  // Wait until the client cancels (or its deadline passes) instead of
  // answering (unary) or ending the stream after its items.
  bool hang = false;

  Answer& After(std::chrono::milliseconds d) {
    delay = d;
    return *this;
  }
  Answer& Then(grpc::Status end) {
    status = std::move(end);
    return *this;
  }
  Answer& ThenHang() {
    hang = true;
    return *this;
  }
};

Answer Reply(const google::protobuf::Message& m);
Answer RawReply(std::string bytes);
Answer Fail(grpc::StatusCode code, std::string message);
Answer Hang();
// A stream of items given as wire bytes (Bytes(m) or crafted bytes).
Answer Stream(std::vector<std::string> items);

template <class M>
Answer StreamOf(const std::vector<M>& items) {
  std::vector<std::string> bytes;
  for (const M& m : items) bytes.push_back(Bytes(m));
  return Stream(std::move(bytes));
}

// One request as the fake received it.
struct Call {
  std::string method;  // "/zelgpu.GPUSvc/GPUGet"
  std::string bytes;   // the request's wire bytes, as they arrived
  // The request parsed by the stock parser; null when it does not parse.
  std::shared_ptr<const google::protobuf::Message> request;
  // The client cancelled the call (or its deadline passed) before it ended.
  bool cancelled = false;
};

class FakeAgent {
 public:
  FakeAgent();
  ~FakeAgent();  // stops the server
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  // Serves on a Unix socket (the file is created; its folder must exist).
  bool StartUnix(const std::string& path, std::string* error);
  // Serves on a loopback TCP port, 127.0.0.1 or ::1 only; port 0 lets the
  // system pick one (see port()).
  bool StartTcp(const std::string& host, int port, std::string* error);
  // Ends every open call (hanging ones are cancelled) and stops serving.
  void Stop();

  // "unix:/path" or "127.0.0.1:port" / "[::1]:port": what a client dials.
  std::string target() const;
  int port() const;  // 0 on a Unix socket

  // Every later call of `method` gets `answer`. Throws std::invalid_argument
  // for a path that is not a method of the agent's services.
  void Script(std::string_view method, Answer answer);
  // The calls get the answers in order; the last one repeats.
  void Script(std::string_view method, std::vector<Answer> answers);

  // The calls received so far, in arrival order (of one method, or all).
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(std::string_view method) const;
  // The parsed requests of one method.
  template <class M>
  std::vector<M> Requests(std::string_view method) const {
    std::vector<M> out;
    for (const Call& c : Calls(method)) {
      M m;
      if (c.request) m.CopyFrom(*c.request);
      out.push_back(std::move(m));
    }
    return out;
  }
  // Waits, at most `timeout`, until `method` has had at least n calls.
  bool WaitForCalls(std::string_view method, size_t n, std::chrono::milliseconds timeout) const;
  // Waits, at most `timeout`, until call i (0 for the first) of `method` is
  // cancelled.
  bool WaitForCancel(std::string_view method, size_t i, std::chrono::milliseconds timeout) const;
  void ClearCalls();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
