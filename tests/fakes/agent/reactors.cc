/*
 * Plays a scripted Answer over gRPC's callback API, working on raw byte buffers so that crafted
 * bytes pass through unchanged. ServeUnary and ServeStream record the request in the ScriptBook,
 * get the answer for it, and start a heap-allocated reactor that deletes itself in OnDone. Alarms
 * provide the delays, so no thread sleeps. Cancellation can race with every step, so the flags or
 * state shared with OnCancel are guarded by each reactor's mutex, and FinishOnce lets one ending
 * through.
 */
#include "fakes/agent/reactors.h"

#include <grpcpp/alarm.h>

#include <deque>
#include <mutex>
#include <vector>

namespace fake {

namespace {

// A request may arrive in several slices, which are joined in order. A buffer that cannot be
// dumped gives an empty string.
std::string ToBytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  for (const grpc::Slice& s : slices) {
    out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  }
  return out;
}

grpc::ByteBuffer ToBuffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

grpc::Status Cancelled() { return grpc::Status(grpc::StatusCode::CANCELLED, "call cancelled"); }

std::chrono::system_clock::time_point After(std::chrono::milliseconds delay) {
  return std::chrono::system_clock::now() + delay;
}

// One unary call: waits for the delay (or forever when hanging), then sends
// the reply or the error. Finish is the last thing it touches: OnDone, which
// deletes it, may run on another thread right after.
class UnaryReactor final : public grpc::ServerUnaryReactor {
 public:
  UnaryReactor(ScriptBook* book, std::shared_ptr<Call> record, Answer answer,
               grpc::ByteBuffer* response)
      : book_(book), record_(std::move(record)), answer_(std::move(answer)),
        response_(response) {}

  void Start() {
    if (answer_.hang) {
      // OnCancel sets cancelled_ under the same lock. If it ran first, it saw hanging_ still false
      // and finished nothing, so the call must be finished here; otherwise it sees hanging_ and
      // finishes the call itself.
      std::unique_lock<std::mutex> lock(mu_);
      if (!cancelled_) {
        hanging_ = true;
        return;
      }
      lock.unlock();
      FinishOnce(Cancelled());
      return;
    }
    if (answer_.delay.count() > 0) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        waiting_ = true;
      }
      alarm_.Set(After(answer_.delay), [this](bool fired) { Respond(fired); });
      return;
    }
    Respond(true);
  }

  void OnCancel() override {
    book_->MarkCancelled(record_);
    bool waiting, hanging;
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancelled_ = true;
      waiting = waiting_;
      hanging = hanging_;
    }
    // waiting_ stays true once set, so this may also reach an alarm that has already fired, where
    // Cancel has no effect.
    if (waiting) alarm_.Cancel();  // Respond(false) follows
    if (hanging) FinishOnce(Cancelled());
  }

  void OnDone() override { delete this; }

 private:
  void Respond(bool in_time) {
    if (!in_time) {
      // An alarm reports false when it was cancelled before its time.
      FinishOnce(Cancelled());
    } else if (!answer_.status.ok() || answer_.messages.empty()) {
      FinishOnce(answer_.status.ok() ? grpc::Status(grpc::StatusCode::INTERNAL,
                                                    "fake agent: reply scripted without a message")
                                     : answer_.status);
    } else {
      *response_ = ToBuffer(answer_.messages.front());
      FinishOnce(grpc::Status::OK);
    }
  }

  // gRPC accepts one Finish per call, while OnCancel and the alarm may both get here. The lock is
  // released before Finish because OnDone may then delete this object together with its mutex.
  void FinishOnce(grpc::Status status) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (finished_) return;
      finished_ = true;
    }
    Finish(std::move(status));
  }

  ScriptBook* book_;
  std::shared_ptr<Call> record_;
  Answer answer_;
  grpc::ByteBuffer* response_;
  grpc::Alarm alarm_;
  std::mutex mu_;
  bool waiting_ = false, hanging_ = false, cancelled_ = false, finished_ = false;
};

// One server stream: each item after its delay, then the end, the error, or
// a wait for cancellation. Only one step is ever in flight (a delay or a
// write); OnCancel is the one event that can come at any time.
class StreamReactor final : public grpc::ServerWriteReactor<grpc::ByteBuffer> {
 public:
  StreamReactor(ScriptBook* book, std::shared_ptr<Call> record, Answer answer)
      : book_(book), record_(std::move(record)), answer_(std::move(answer)) {}

  void Start() { Step(); }

  // A failed write means that the stream can carry no more items, so the rest of the script is
  // dropped.
  void OnWriteDone(bool ok) override {
    if (!ok) {
      FinishOnce(Cancelled());
      return;
    }
    Step();
  }

  void OnCancel() override {
    book_->MarkCancelled(record_);
    State state;
    grpc::Alarm* alarm = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancelled_ = true;
      state = state_;
      // The last alarm is the current one, since each delay appends its own.
      if (!alarms_.empty()) alarm = &alarms_.back();
    }
    if (state == State::kWaiting && alarm != nullptr) alarm->Cancel();  // Write(false) follows
    if (state == State::kHanging) FinishOnce(Cancelled());
  }

  void OnDone() override { delete this; }

 private:
  // kBusy covers the time outside a delay or a hang, such as during a write. A cancel in that
  // state only sets cancelled_, and the next step ends the call.
  enum class State { kBusy, kWaiting, kHanging, kFinished };

  // With two items and a 5 ms delay: wait, write item 0, wait, write item 1; then next_ is 2,
  // equal to the size, and End runs with no further delay.
  void Step() {
    if (next_ == answer_.messages.size()) {
      End();
      return;
    }
    if (answer_.delay.count() == 0) {
      Write(true);
      return;
    }
    grpc::Alarm* alarm;
    {
      std::lock_guard<std::mutex> lock(mu_);
      state_ = State::kWaiting;
      alarm = &alarms_.emplace_back();  // a deque: earlier alarms stay put
    }
    alarm->Set(After(answer_.delay), [this](bool fired) { Write(fired); });
  }

  void Write(bool in_time) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Checks cancelled_ again even when the alarm fired in time, as the cancel may have come
      // during the previous write, when there was no wait to interrupt.
      if (in_time && !cancelled_) state_ = State::kBusy;
      else in_time = false;
    }
    if (!in_time) {
      FinishOnce(Cancelled());
      return;
    }
    // gRPC reads the buffer until OnWriteDone, so it has to be a member. One is enough because the
    // next write starts only after that.
    buffer_ = ToBuffer(answer_.messages[next_++]);
    StartWrite(&buffer_);
  }

  void End() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Testing cancelled_ and entering kHanging under one lock closes the gap with OnCancel:
      // either it sees kHanging and finishes the call, or the cancel is seen here. A status set
      // with Then is not sent while hanging.
      if (answer_.hang && !cancelled_) {
        state_ = State::kHanging;
        return;
      }
    }
    FinishOnce(cancelled() ? Cancelled() : answer_.status);
  }

  bool cancelled() {
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
  }

  void FinishOnce(grpc::Status status) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ == State::kFinished) return;
      state_ = State::kFinished;
    }
    Finish(std::move(status));
  }

  ScriptBook* book_;
  std::shared_ptr<Call> record_;
  Answer answer_;
  size_t next_ = 0;
  grpc::ByteBuffer buffer_;
  std::deque<grpc::Alarm> alarms_;
  std::mutex mu_;
  State state_ = State::kBusy;
  bool cancelled_ = false;
};

}  // namespace

grpc::ServerUnaryReactor* ServeUnary(ScriptBook* book, const char* method,
                                     const grpc::ByteBuffer* request, grpc::ByteBuffer* response) {
  std::shared_ptr<Call> record;
  Answer answer = book->Arrive(method, ToBytes(*request), &record);
  auto* reactor = new UnaryReactor(book, std::move(record), std::move(answer), response);
  reactor->Start();
  return reactor;
}

grpc::ServerWriteReactor<grpc::ByteBuffer>* ServeStream(ScriptBook* book, const char* method,
                                                        const grpc::ByteBuffer* request) {
  std::shared_ptr<Call> record;
  Answer answer = book->Arrive(method, ToBytes(*request), &record);
  auto* reactor = new StreamReactor(book, std::move(record), std::move(answer));
  reactor->Start();
  return reactor;
}

}  // namespace fake

