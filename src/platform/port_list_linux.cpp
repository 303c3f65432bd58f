// The serial ports of a Linux machine, from sysfs.

#include "platform/port_list_linux.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace programmer {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, without its line end; nothing when
// the attribute is absent or unreadable.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// True when `path` lies inside `root` (both canonical).
bool IsWithin(const fs::path& path, const fs::path& root) {
  const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

bool HasDriver(const fs::path& device, std::string_view driver) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(device / "driver", ec);
  return !ec && target.filename() == driver;
}

// The legacy 8250 driver registers ttyS ports whether or not a UART is
// there; those without one report port type 0 (unknown) and cannot be opened.
bool IsPlaceholder8250(const fs::path& ttyDir, const fs::path& device, const fs::path& devicesRoot) {
  if (ReadAttribute(ttyDir / "type").value_or("") != "0") return false;
  // The driver sits on the device itself, or (newer kernels) on the platform
  // device above the port and controller devices.
  for (fs::path dir = device; IsWithin(dir, devicesRoot) && dir != devicesRoot; dir = dir.parent_path()) {
    if (HasDriver(dir, "serial8250")) return true;
  }
  return false;
}

// Fills in the identity of the first USB device above the tty's device.
void AddUsbIdentity(PortInfo& info, const fs::path& device, const fs::path& devicesRoot) {
  for (fs::path dir = device; IsWithin(dir, devicesRoot) && dir != devicesRoot; dir = dir.parent_path()) {
    auto vendorId = ReadAttribute(dir / "idVendor");
    auto productId = ReadAttribute(dir / "idProduct");
    if (!vendorId || !productId) continue;
    info.isUsb = true;
    info.vendorId = *vendorId;
    info.productId = *productId;
    info.serialNumber = ReadAttribute(dir / "serial").value_or("");
    info.description = ReadAttribute(dir / "product").value_or(ReadAttribute(dir / "manufacturer").value_or(""));
    return;
  }
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t iEnd = i;
      std::size_t jEnd = j;
      while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
      while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
      std::string_view x = a.substr(i, iEnd - i);
      std::string_view y = b.substr(j, jEnd - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = iEnd;
      j = jEnd;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // equal as numbers (ttyS01, ttyS1): any fixed order
}

Result<std::vector<PortInfo>> ListSerialPortsFromSysfs(const fs::path& sysfsRoot, const fs::path& devRoot) {
  std::error_code ec;
  const fs::path classDir = sysfsRoot / "class" / "tty";
  fs::directory_iterator entries(classDir, ec);
  if (ec) return Fail("Error while enumerating serial ports: " + ec.message());
  fs::path devicesRoot = fs::weakly_canonical(sysfsRoot / "devices", ec);
  if (ec) devicesRoot = sysfsRoot / "devices";

  std::vector<PortInfo> ports;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Virtual consoles and pseudo-terminals have no device behind them.
    std::error_code linkError;
    const fs::path device = fs::canonical(entry.path() / "device", linkError);
    if (linkError) continue;
    if (name.starts_with("ttyS") && IsPlaceholder8250(entry.path(), device, devicesRoot)) continue;

    PortInfo info;
    info.name = (devRoot / name).string();
    AddUsbIdentity(info, device, devicesRoot);
    ports.push_back(std::move(info));
  }
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return NaturalLess(a.name, b.name); });
  return ports;
}

Result<std::vector<PortInfo>> ListSerialPorts() { return ListSerialPortsFromSysfs("/sys"); }

}  // namespace programmer
