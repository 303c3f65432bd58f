#pragma once
// Runs a program on a machine whose only serial port is a USB modem at
// /dev/ttyACM0 (vendor 04d8, product ecff) that is really a pseudo-terminal.
//
// The child process gets a private mount namespace: a fake sysfs tree is
// bound over /sys, and a tmpfs over /dev holds only /dev/null and
// /dev/ttyACM0, the latter bound to the given pseudo-terminal slave. Nothing
// of this is visible outside the child, and it all goes when the child ends.
// Needs root (CAP_SYS_ADMIN); NamespaceUnavailableReason() says why not.
//
//   FakeUsbMachine machine;
//   ChildRun run = machine.Run("/dev/pts/3", {Programmer, "fw.pkg"}, std::chrono::seconds(30));

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process_posix.hpp"
#include "support/emulator_posix.hpp"
#include "support/target_usb_ids.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace programmer::testing {

// A run in the namespace: the child's result, or the set-up step that failed.
struct ChildRun : ChildResult {
  std::string setupError;
};

namespace e2e_detail {

namespace fs = std::filesystem;

// What the child reports through its status pipe when a set-up step fails.
struct StepFailure {
  int step;
  int error;
};

// The child's side after fork(): only system calls on strings prepared before
// the fork, since the parent may have other threads. Never returns. (The
// set-up between fork and exec is why this child is not started with
// posix_spawn; once started, it is collected like every other child.)
struct ChildPlan {
  std::vector<std::string> stepNames;
  std::string ptySlave;
  std::string stageTty;
  std::string stageNull;
  std::string fakeSysfs;
  std::string program;
  std::vector<char*> argv;  // points into the caller's strings
  std::vector<std::string> environment;
  std::vector<char*> envp;  // points into environment
  int outFd = -1;
  int errFd = -1;
  int statusFd = -1;

  [[noreturn]] void Fail(int step) const {
    const StepFailure failure{step, errno};
    (void)!::write(statusFd, &failure, sizeof failure);
    ::_exit(127);
  }

  static bool Touch(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  [[noreturn]] void Exec() const {
    int step = 0;
    if (::unshare(CLONE_NEWNS) != 0) Fail(step);
    ++step;  // nothing mounted here may reach the machine's own namespace
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail(step);
    ++step;  // the nodes are kept before /dev is covered
    if (::mount(ptySlave.c_str(), stageTty.c_str(), nullptr, MS_BIND, nullptr) != 0) Fail(step);
    ++step;
    if (::mount("/dev/null", stageNull.c_str(), nullptr, MS_BIND, nullptr) != 0) Fail(step);
    ++step;
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) Fail(step);
    ++step;
    if (!Touch("/dev/null") || !Touch("/dev/ttyACM0")) Fail(step);
    ++step;
    if (::mount(stageNull.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0) Fail(step);
    ++step;
    if (::mount(stageTty.c_str(), "/dev/ttyACM0", nullptr, MS_BIND, nullptr) != 0) Fail(step);
    ++step;
    if (::mount(fakeSysfs.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) != 0) Fail(step);
    ++step;
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
        ::dup2(errFd, STDERR_FILENO) < 0) {
      Fail(step);
    }
    ++step;
    // A path, never searched for: the build's program, or the full path of
    // the qemu-user that runs it (support/emulator_posix.hpp).
    ::execve(program.c_str(), argv.data(), envp.data());
    Fail(step);
  }
};

inline const std::vector<std::string> kStepNames = {
    "unshare(CLONE_NEWNS)",       "making / private",       "binding the pseudo-terminal",
    "binding /dev/null",          "mounting tmpfs on /dev", "creating the /dev nodes",
    "binding /dev/null back",     "binding /dev/ttyACM0",   "binding the fake sysfs on /sys",
    "redirecting the streams",    "exec"};

inline void WriteAttribute(const fs::path& file, const std::string& value) {
  std::ofstream(file) << value << "\n";
}

inline void Symlink(const fs::path& target, const fs::path& link) {
  fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

}  // namespace e2e_detail

class FakeUsbMachine {
 public:
  FakeUsbMachine() {
    BuildSysfs();
    for (const char* stage : {"stage-tty", "stage-null"}) std::ofstream(root_ / stage).flush();
  }
  FakeUsbMachine(const FakeUsbMachine&) = delete;
  FakeUsbMachine& operator=(const FakeUsbMachine&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  // Runs argv[0] with argv in the namespace, with no standard input and this
  // process's environment with `environment`'s "NAME=value" entries in place
  // of any of the same name; kills it once `limit` has passed.
  ChildRun Run(const std::string& ptySlave, const std::vector<std::string>& argv, std::chrono::milliseconds limit,
               const std::vector<std::string>& environment = {}) const {
    ChildRun run;
    int outPipe[2];
    int errPipe[2];
    int statusPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      CloseBoth(outPipe);
      return run;
    }
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
      CloseBoth(outPipe);
      CloseBoth(errPipe);
      return run;
    }

    e2e_detail::ChildPlan plan;
    plan.ptySlave = ptySlave;
    plan.stageTty = (root_ / "stage-tty").string();
    plan.stageNull = (root_ / "stage-null").string();
    plan.fakeSysfs = (root_ / "sys").string();
    const ExecCommand exec = ThroughEmulator(argv.at(0), argv);
    plan.program = exec.file;
    for (const std::string& arg : exec.argv) plan.argv.push_back(const_cast<char*>(arg.c_str()));
    plan.argv.push_back(nullptr);
    plan.environment = WithOverrides(environment);
    for (std::string& entry : plan.environment) plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    plan.outFd = outPipe[1];
    plan.errFd = errPipe[1];
    plan.statusFd = statusPipe[1];

    const pid_t pid = ::fork();
    if (pid == 0) plan.Exec();
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(statusPipe[1]);
    if (pid < 0) {
      ::close(outPipe[0]);
      ::close(errPipe[0]);
      ::close(statusPipe[0]);
      return run;
    }

    // The status pipe closes on a successful exec and carries the failed step otherwise.
    e2e_detail::StepFailure failure{};
    ssize_t got = 0;
    while ((got = ::read(statusPipe[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(statusPipe[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
      const auto& names = e2e_detail::kStepNames;
      const std::string step = failure.step >= 0 && static_cast<std::size_t>(failure.step) < names.size()
                                   ? names[static_cast<std::size_t>(failure.step)]
                                   : "step " + std::to_string(failure.step);
      run.setupError = step + ": " + std::strerror(failure.error);
    }

    ChildProcess child(pid, outPipe[0], errPipe[0]);
    child.Wait(limit);
    static_cast<ChildResult&>(run) = child.Result();
    run.started = run.setupError.empty();
    return run;
  }

 private:
  // A sysfs tree as a CDC ACM modem shows it: class/tty/ttyACM0 leads to the
  // tty below the USB interface, whose parent is the USB device with the ids.
  void BuildSysfs() const {
    namespace fs = std::filesystem;
    using e2e_detail::Symlink;
    using e2e_detail::WriteAttribute;
    const fs::path sys = root_ / "sys";
    const fs::path usbDevice = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    const fs::path interface = usbDevice / "1-2:1.0";
    const fs::path tty = interface / "tty/ttyACM0";
    fs::create_directories(tty);
    fs::create_directories(sys / "class/tty");
    fs::create_directories(sys / "bus/usb/drivers/cdc_acm");
    WriteAttribute(usbDevice / "idVendor", SysfsIdText(kTargetVendorId));
    WriteAttribute(usbDevice / "idProduct", SysfsIdText(kTargetProductId));
    WriteAttribute(usbDevice / "manufacturer", "Simulated Amplifiers");
    WriteAttribute(usbDevice / "product", "Amplifier");
    WriteAttribute(usbDevice / "serial", "SIM0001");
    WriteAttribute(interface / "bInterfaceClass", "02");
    WriteAttribute(tty / "dev", "166:0");
    Symlink(sys / "bus/usb/drivers/cdc_acm", interface / "driver");
    Symlink(interface, tty / "device");
    Symlink(tty, sys / "class/tty/ttyACM0");
  }

  static std::vector<std::string> WithOverrides(const std::vector<std::string>& overrides) {
    std::vector<std::string> entries;
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      bool replaced = false;
      for (const std::string& o : overrides) replaced = replaced || nameOf(o) == nameOf(text);
      if (!replaced) entries.push_back(text);
    }
    entries.insert(entries.end(), overrides.begin(), overrides.end());
    return entries;
  }

  static void CloseBoth(int (&fds)[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
  }

  programmer::testing::TempFolder folder_{"pg-e2e"};  // removed with the machine
  std::filesystem::path root_ = folder_.path();
};

// Why this machine cannot give a child a private mount namespace, or nothing
// when it can. Tried once, in a child, with the same first steps as Run.
inline std::optional<std::string> NamespaceUnavailableReason() {
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (::geteuid() != 0) return "not running as root: a private mount namespace needs CAP_SYS_ADMIN";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork: " + std::string(std::strerror(errno));
    if (pid == 0) {
      if (::unshare(CLONE_NEWNS) != 0) ::_exit(10 + errno % 100);
      if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(110 + errno % 100);
      ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return "the namespace probe did not exit normally";
    const int code = WEXITSTATUS(status);
    if (code == 0) return std::nullopt;
    const char* step = code >= 110 ? "mount(/, MS_PRIVATE)" : "unshare(CLONE_NEWNS)";
    return std::string(step) + " is not allowed here: " + std::strerror(code >= 110 ? code - 110 : code - 10);
  }();
  return reason;
}

}  // namespace programmer::testing
