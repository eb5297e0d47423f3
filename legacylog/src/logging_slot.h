// The "loggingslot_<module>" mailslot: a one-way message queue from the threads that write
// log entries to the module's writer thread.
//
// Both ends live in this process, so the slot is an in-process queue known by name. It keeps
// the mailslot behaviour the writer relies on: one server per name, clients open only an
// existing server, every write is one whole message of at most the server's maximum size,
// messages are read in the order written, and writes fail once the server is gone.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace wek::legacylog {

class LoggingSlot {
 public:
  static constexpr std::size_t kMaxMessage = 4096;

  class Server;
  class Client;

  // Slot name for a module ("loggingslot_" followed by the module name).
  static std::string name_for(std::string_view module);

  // Creates the server end; nullptr when a server of that name is already open.
  static std::unique_ptr<Server> open_server(const std::string& name,
                                             std::size_t max_message = kMaxMessage);
  // Opens a client end of an existing server; nullptr when there is none.
  static std::unique_ptr<Client> open_client(const std::string& name);

  struct Queue;
};

class LoggingSlot::Server {
 public:
  explicit Server(std::shared_ptr<Queue> queue);
  ~Server();  // closes the slot: clients' writes fail from then on, waiting messages are lost
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Number of messages waiting.
  std::size_t waiting() const;
  // Takes every waiting message, oldest first; never blocks.
  std::deque<std::string> read_all();

 private:
  std::shared_ptr<Queue> queue_;
};

class LoggingSlot::Client {
 public:
  explicit Client(std::shared_ptr<Queue> queue);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Posts one message; false when the server is closed or the message is too long.
  bool write(std::string_view message);

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace wek::legacylog
