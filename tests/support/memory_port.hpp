#pragma once
// An in-memory serial port driven by a scripted target, for exact transcripts.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port.hpp"

namespace programmer::testing {

struct MemoryPortState {
  std::vector<std::string> writes;  // every Write call, in order
  std::deque<std::string> input;    // bytes to deliver; each Read takes from the front chunk only
  // The scripted target: called after each successful write with its bytes.
  std::function<void(MemoryPortState&, const std::string&)> onWrite;
  // When set and it returns an error, that write fails (nothing is recorded).
  std::function<std::optional<Error>(const std::string&)> writeFault;
  // Returned by Read when no input is left; by default a timeout.
  std::optional<Error> readFault;
  // When set, Drain fails with it.
  std::optional<Error> drainFault;
  std::vector<std::size_t> drains;  // for each Drain on an open port, the writes before it
  bool closed = false;  // no port over this state is open (after the first open)
  int openPorts = 0;    // ports over this state that are open now
  int closeCount = 0;   // closes that actually closed a port, by Close or by destruction
  int readCount = 0;    // Read calls

  // Queues a reply chunk.
  void Reply(std::string bytes) { input.push_back(std::move(bytes)); }
  // All writes joined.
  std::string Written() const;
};

// One open of a port. Like the real ports it closes when it is destroyed, so
// a port that the program never closes is closed once the last connection
// holding it is gone.
class MemoryPort final : public SerialPort {
 public:
  explicit MemoryPort(std::shared_ptr<MemoryPortState> state);
  ~MemoryPort() override;
  MemoryPort(const MemoryPort&) = delete;
  MemoryPort& operator=(const MemoryPort&) = delete;

  Result<void> Write(std::string_view bytes) override;
  Result<std::size_t> Read(std::span<char> into, Deadline deadline) override;
  Result<void> Drain() override;
  Result<void> Close() override;

 private:
  std::shared_ptr<MemoryPortState> state_;
  bool closed_ = false;
};

// Opens ports from a table of names; each open of a name starts a fresh port
// over the same state (so a reopen sees the same scripted target). Unknown
// names fail with "Serial port not found"; names in busy fail with "Serial port busy".
struct MemoryPortBench {
  std::map<std::string, std::shared_ptr<MemoryPortState>> ports;
  std::vector<std::string> busy;
  std::vector<std::string> opened;  // names opened, in order

  std::shared_ptr<MemoryPortState> Add(const std::string& name);
  SerialOpener Opener();
};

}  // namespace programmer::testing
