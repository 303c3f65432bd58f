#include "link/programmer_connection.hpp"

#include <utility>

#include "core/format.hpp"
#include "core/log.hpp"
#include "link/buffered_reader.hpp"

namespace programmer {

namespace {

// The port's own Timeout error names no unit or peer; the user sees this one.
Error ReplyTimeoutError() {
  return Error{Format("Timeout: no reply from target within %lld s", static_cast<long long>(kReplyTimeout.count())),
               ErrorKind::Timeout};
}

// What WriteSerial and ReadSerialTo give on a connection that never held a port.
Error NotConnectedError() { return Error{"Serial port not open"}; }

}  // namespace

Result<void> ProgrammerConnection::Connect(const std::string& portname) {
  LogDebugf("Connect to: %s", portname.c_str());
  Portname = portname;
  if (!opener) {
    const Error missing{"no serial port opener given to the connection"};
    LogError(missing);
    return Fail(missing);
  }
  auto opened = opener(portname, LineSettings{});
  if (!opened) {
    LogError(opened.error());
    return Fail(opened.error());
  }
  port = std::shared_ptr<SerialPort>(std::move(*opened));
  reader = std::make_shared<BufferedReader>(port);
  return {};
}

Result<void> ProgrammerConnection::Disconnect() {
  LogDebug("Disconnect");
  if (!port) return {};
  return port->Close();
}

Result<void> ProgrammerConnection::WriteSerial(std::string_view tx) const {
  Result<void> written = port ? port->Write(tx) : Fail(NotConnectedError());
  if (!written) LogError(written.error());
  return written;
}

Result<void> ProgrammerConnection::Drain() const {
  Result<void> drained = port ? port->Drain() : Fail(NotConnectedError());
  if (!drained) LogError(drained.error());
  return drained;
}

Result<std::string> ProgrammerConnection::ReadSerialTo(char delim) const {
  const Deadline deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  Result<std::string> text = reader ? reader->ReadTo(delim, deadline) : Fail(NotConnectedError());
  if (!text) {
    if (text.error().kind == ErrorKind::Timeout) text = Fail(ReplyTimeoutError());
    LogError(text.error());
  }
  return text;
}

}  // namespace programmer
