#include "LoggingDecider.hpp"

namespace lumereth {

std::string gateLogLine(const GateRequest& request, const GateResponse& response) {
  std::string line = "gate ";
  line += toString(request.agent);
  line += ' ';
  line += toString(request.event);
  line += " session=" + request.sessionId;
  if (request.toolName) line += " tool=" + *request.toolName;
  if (request.agentPID) line += " pid=" + std::to_string(*request.agentPID);
  line += " held=" + std::to_string(request.heldForMs) + "ms: ";
  line += toString(response.decision);
  if (response.reason) line += " (" + *response.reason + ")";
  return line;
}

LoggingDecider::LoggingDecider(GateDecider& inner, std::function<void(std::string_view)> log)
    : inner_(inner), log_(std::move(log)), writer_([this](std::stop_token stop) { writeLines(stop); }) {}

LoggingDecider::~LoggingDecider() {
  writer_.request_stop();
  queueChanged_.notify_all();
}

bool LoggingDecider::isNews(const GateRequest& request, const GateResponse& response) {
  std::lock_guard lock(mutex_);
  auto it = lastAnswer_.find(request.sessionId);
  if (it != lastAnswer_.end()) {
    const bool changed = it->second.decision != response.decision || it->second.reason != response.reason;
    it->second = response;
    return changed;
  }
  if (lastAnswer_.size() >= rememberedSessions || rememberedKeyBytes_ + request.sessionId.size() > rememberedBytes) {
    lastAnswer_.clear();
    rememberedKeyBytes_ = 0;
  }
  lastAnswer_.emplace(request.sessionId, response);
  rememberedKeyBytes_ += request.sessionId.size();
  return true;
}

GateResponse LoggingDecider::decide(const GateRequest& request) {
  const GateResponse response = inner_.decide(request);
  try {
    if (log_ && isNews(request, response)) enqueue(gateLogLine(request, response));
  } catch (...) {
    // Logging is a courtesy; the answer goes back whatever happened to it.
  }
  return response;
}

void LoggingDecider::enqueue(std::string line) {
  {
    std::lock_guard lock(queueMutex_);
    if (queueBytes_ + line.size() > queuedBytes) {
      ++dropped_;
      return;
    }
    queueBytes_ += line.size();
    queue_.push_back(std::move(line));
  }
  queueChanged_.notify_all();
}

void LoggingDecider::writeLines(std::stop_token stop) {
  std::unique_lock lock(queueMutex_);
  while (true) {
    queueChanged_.wait(lock, stop, [this] { return !queue_.empty() || dropped_ > 0; });
    if (queue_.empty() && dropped_ == 0) return;  // stopped with nothing left to write
    std::string line;
    if (!queue_.empty()) {
      line = std::move(queue_.front());
      queue_.pop_front();
      queueBytes_ -= line.size();
    } else {
      line = std::to_string(dropped_) + " gate log lines were dropped while the log was not keeping up";
      dropped_ = 0;
    }
    writing_ = true;
    lock.unlock();
    log_(line);
    lock.lock();
    writing_ = false;
    queueChanged_.notify_all();
  }
}

void LoggingDecider::flush() {
  std::unique_lock lock(queueMutex_);
  queueChanged_.wait(lock, [this] { return queue_.empty() && dropped_ == 0 && !writing_; });
}

}  // namespace lumereth
