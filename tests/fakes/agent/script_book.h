// The fake agent's state: what each method is scripted to answer and every
// call that arrived. Shared by the gRPC threads; every member locks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/agent/fake_agent.h"

namespace fake {

class ScriptBook {
 public:
  // Throws std::invalid_argument for a path that names no agent method.
  void Script(std::string_view method, std::vector<Answer> answers);

  // Records a request of `method` and gives the answer it gets, with the
  // record that OnCancel later marks.
  Answer Arrive(const std::string& method, std::string bytes, std::shared_ptr<Call>* record);
  void MarkCancelled(const std::shared_ptr<Call>& record);

  std::vector<Call> Calls(std::function<bool(const Call&)> keep) const;
  // Waits at most `timeout` until done(calls) holds.
  bool WaitUntil(std::function<bool(const std::vector<Call>&)> done,
                 std::chrono::milliseconds timeout) const;
  void Clear();

 private:
  std::vector<Call> SnapshotLocked() const;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::deque<Answer>, std::less<>> scripts_;
  std::vector<std::shared_ptr<Call>> calls_;
};

}  // namespace fake
