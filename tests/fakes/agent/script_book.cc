/*
 * Keeps the scripted answers and the record of received calls, both guarded by one mutex. Arrive
 * stores each request and picks its answer; MarkCancelled later updates that same record through a
 * shared pointer. Both wake WaitUntil, while readers get copies of the records.
 */
#include "fakes/agent/script_book.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <stdexcept>

namespace fake {

namespace {

// "/zelgpu.GPUSvc/GPUGet" -> the method's descriptor in the generated pool.
const google::protobuf::MethodDescriptor* FindMethod(std::string_view path) {
  if (path.size() < 2 || path[0] != '/') return nullptr;
  std::string full(path.substr(1));
  size_t slash = full.find('/');
  if (slash == std::string::npos) return nullptr;
  // "/zelgpu.GPUSvc/GPUGet" becomes "zelgpu.GPUSvc.GPUGet", the full name the pool is searched by.
  full[slash] = '.';
  return google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(full);
}

std::shared_ptr<const google::protobuf::Message> Parse(const std::string& method,
                                                       const std::string& bytes) {
  const google::protobuf::MethodDescriptor* m = FindMethod(method);
  if (m == nullptr) return nullptr;
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(m->input_type());
  std::shared_ptr<google::protobuf::Message> request(prototype->New());
  if (!request->ParseFromString(bytes)) return nullptr;
  return request;
}

Answer Unscripted(const std::string& method) {
  return Fail(grpc::StatusCode::UNIMPLEMENTED, "fake agent: no answer scripted for " + method);
}

}  // namespace

void ScriptBook::Script(std::string_view method, std::vector<Answer> answers) {
  // The prefix test shuts out methods of other packages that are also in the generated pool.
  if (FindMethod(method) == nullptr || method.substr(0, 8) != "/zelgpu.") {
    throw std::invalid_argument("not a method of the agent: " + std::string(method));
  }
  // Arrive takes the front of the queue unchecked, so an empty list must not be stored.
  if (answers.empty()) throw std::invalid_argument("no answer for " + std::string(method));
  std::lock_guard<std::mutex> lock(mu_);
  scripts_[std::string(method)] = std::deque<Answer>(answers.begin(), answers.end());
}

Answer ScriptBook::Arrive(const std::string& method, std::string bytes,
                          std::shared_ptr<Call>* record) {
  auto call = std::make_shared<Call>();
  call->method = method;
  // Has to come before the move below, which empties bytes.
  call->request = Parse(method, bytes);
  call->bytes = std::move(bytes);
  *record = call;

  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back(call);
  changed_.notify_all();
  auto it = scripts_.find(method);
  if (it == scripts_.end()) return Unscripted(method);
  std::deque<Answer>& queue = it->second;
  Answer answer = queue.front();
  // The last answer stays: with A and B scripted, calls get A, B, B and so on.
  if (queue.size() > 1) queue.pop_front();
  return answer;
}

void ScriptBook::MarkCancelled(const std::shared_ptr<Call>& record) {
  std::lock_guard<std::mutex> lock(mu_);
  record->cancelled = true;
  changed_.notify_all();
}

std::vector<Call> ScriptBook::SnapshotLocked() const {
  std::vector<Call> out;
  out.reserve(calls_.size());
  for (const auto& c : calls_) out.push_back(*c);
  return out;
}

// keep runs with the mutex held, so it must not call back into the book.
std::vector<Call> ScriptBook::Calls(std::function<bool(const Call&)> keep) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Call> out;
  for (const auto& c : calls_) {
    if (keep(*c)) out.push_back(*c);
  }
  return out;
}

bool ScriptBook::WaitUntil(std::function<bool(const std::vector<Call>&)> done,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The condition is tested before the first wait and once more at the timeout, with the mutex
  // held.
  return changed_.wait_for(lock, timeout, [&] { return done(SnapshotLocked()); });
}

// Scripts keep their position. An open call still holds its own record, but a later cancel of it
// no longer shows in calls_.
void ScriptBook::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
}

}  // namespace fake
