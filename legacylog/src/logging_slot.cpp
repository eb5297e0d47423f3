/*
 * Implements the named in-process queue that the slot declarations describe. A process-wide
 * registry maps each name to a weak pointer of its open queue. open_server creates and registers a
 * queue unless a live one holds the name, and open_client shares the registered queue. Server and
 * Client own the same Queue, and every access takes that queue's mutex. The server's destructor
 * closes the queue, drops waiting messages and unregisters it, while clients keep the queue alive
 * so their later writes fail instead of reaching a queue nobody reads.
 */
#include "logging_slot.h"

#include <map>
#include <mutex>

namespace wek::legacylog {

struct LoggingSlot::Queue {
  std::string name;
  std::size_t max_message = kMaxMessage;
  mutable std::mutex mutex;
  // Cleared only by ~Server and checked by write, both under `mutex`, so no message can be queued
  // after the close has cleared the list.
  bool open = true;
  std::deque<std::string> messages;
};

namespace {

// Open servers by name. Clients hold the queue itself, so a name can be served anew once
// the old server closed, while old clients keep failing.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<LoggingSlot::Queue>, std::less<>> servers;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives static teardown of the libraries that log
  return *r;
}

}  // namespace

std::string LoggingSlot::name_for(std::string_view module) {
  std::string name = "loggingslot_";
  name += module;
  return name;
}

std::unique_ptr<LoggingSlot::Server> LoggingSlot::open_server(const std::string& name,
                                                              std::size_t max_message) {
  // A zero limit is refused outright, so no server is opened and the name stays free.
  if (max_message == 0) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.servers.find(name);
  if (it != r.servers.end() && !it->second.expired()) return nullptr;
  auto queue = std::make_shared<Queue>();
  queue->name = name;
  queue->max_message = max_message;
  r.servers[name] = queue;
  return std::make_unique<Server>(std::move(queue));
}

std::unique_ptr<LoggingSlot::Client> LoggingSlot::open_client(const std::string& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.servers.find(name);
  if (it == r.servers.end()) return nullptr;
  // lock() yields null once the server and every client have let go of the queue.
  auto queue = it->second.lock();
  if (!queue) return nullptr;
  return std::make_unique<Client>(std::move(queue));
}

LoggingSlot::Server::Server(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

LoggingSlot::Server::~Server() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->open = false;
    queue_->messages.clear();
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.servers.find(queue_->name);
  // Erases the entry only when it still names this server's queue, so an entry that names another
  // queue stays registered.
  if (it != r.servers.end() && it->second.lock() == queue_) r.servers.erase(it);
}

std::size_t LoggingSlot::Server::waiting() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->messages.size();
}

std::deque<std::string> LoggingSlot::Server::read_all() {
  std::lock_guard lock(queue_->mutex);
  std::deque<std::string> out;
  // Swapping hands out the messages in write order without copying them and leaves the queue empty
  // for the next writes.
  out.swap(queue_->messages);
  return out;
}

LoggingSlot::Client::Client(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

bool LoggingSlot::Client::write(std::string_view message) {
  std::lock_guard lock(queue_->mutex);
  if (!queue_->open || message.size() > queue_->max_message) return false;
  queue_->messages.emplace_back(message);
  return true;
}

}  // namespace wek::legacylog
