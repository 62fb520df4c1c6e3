/*
 * Answers HTTP GET requests from a table of scripted replies keyed by path, and keeps a record of
 * each one. Requests run on the server's threads while the test scripts and reads from its own, so
 * one mutex guards the table, the records and the stop flag. Handle records the request, copies
 * its reply, checks the token and then sends the body whole, in pieces or generated. Shutdown
 * wakes delayed answers first and stops the server after that.
 */
#include "fakes/exporter/fake_exporter.h"

#include <algorithm>
#include <memory>

namespace fake {

FakeExporter::FakeExporter(ExporterOptions options)
    : options_(std::move(options)), peer_(options_.host, options_.tls) {
  peer_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res);
  });
}

FakeExporter::~FakeExporter() {
  {
    // The flag is set under the lock so that a handler between testing it and falling asleep
    // cannot miss the wake-up. Without the wake-up, stopping the server would wait out the longest
    // scripted delay.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  peer_.Stop();
}

std::unique_ptr<FakeExporter> FakeExporter::Start(ExporterOptions options, std::string* error) {
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<FakeExporter> exporter(new FakeExporter(std::move(options)));
  if (!exporter->peer_.Start(error)) return nullptr;
  return exporter;
}

void FakeExporter::Script(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_[path] = std::move(reply);
}

std::vector<SeenRequest> FakeExporter::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void FakeExporter::Pause(std::chrono::milliseconds delay) {
  // The wait releases the mutex, so other requests and Script go on during a delay.
  std::unique_lock<std::mutex> lock(mu_);
  stopping_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

void FakeExporter::Handle(const httplib::Request& req, httplib::Response& res) {
  Reply reply;
  bool scripted;
  {
    // The reply is copied and the lock dropped before anything slow happens. Pause takes the same
    // mutex, so calling it inside this block would deadlock.
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before any check, so requests that end in 401 or 404 show up in Requests() too.
    seen_.push_back(Record(req));
    // The path excludes the query: "/metrics?a=1" finds the reply scripted for "/metrics".
    auto it = replies_.find(req.path);
    scripted = it != replies_.end();
    if (scripted) reply = it->second;
  }
  if (!options_.token.empty() && req.get_header_value("Authorization") != "Bearer " + options_.token) {
    res.status = 401;
    res.set_content("Unauthorized", "text/plain");
    return;
  }
  if (!scripted) {
    res.status = 404;
    res.set_content("404 page not found", "text/plain");
    return;
  }
  if (reply.delay.count() > 0) Pause(reply.delay);
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.chunk_bytes > 0) {
    // The provider runs after Handle has returned and `reply` is gone, so the body moves to shared
    // storage. With 10 bytes and pieces of 4 it sends 4, 4 and 2, and ends when offset 8 plus 2
    // reaches 10. An empty body ends at once without a write.
    auto body = std::make_shared<std::string>(reply.body);
    size_t piece = reply.chunk_bytes;
    res.set_chunked_content_provider(
        reply.content_type, [body, piece](size_t offset, httplib::DataSink& sink) {
          size_t n = std::min(piece, body->size() - offset);
          if (n > 0 && !sink.write(body->data() + offset, n)) return false;
          if (offset + n == body->size()) sink.done();
          return true;
        });
    return;
  }
  if (reply.generated_bytes == 0) {
    res.set_content(reply.body, reply.content_type);
    return;
  }
  // Chunked, without a length, so that the client learns the size only by
  // reading.
  auto left = std::make_shared<size_t>(reply.generated_bytes);
  // The counter is shared with the provider because it must last between calls. For 100000 bytes
  // the first call sends 65536 and the second the remaining 34464, then ends the body.
  res.set_chunked_content_provider(reply.content_type, [left](size_t, httplib::DataSink& sink) {
    static const std::string chunk(64 * 1024, 'x');
    size_t n = std::min(*left, chunk.size());
    *left -= n;
    if (n > 0 && !sink.write(chunk.data(), n)) return false;
    if (*left == 0) sink.done();
    return true;
  });
}

}  // namespace fake
