/*
 * Gives the benchmarks their clocks, summaries and child-process runner. RunChild spawns this same
 * executable as a helper, whose side is MeasureChildMain: it forks, execs the wanted program,
 * reaps it and prints five numbers. RunChild reads them from a pipe until end of file and then
 * reaps the helper. The printf in one and the sscanf in the other share a format, so they must
 * change together.
 */
#include "measure.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace bench {
namespace {

double ToSeconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

}  // namespace

double ThreadCpuSeconds() {
  // RUSAGE_THREAD is Linux's per-thread account: work done by other threads of the process stays
  // out of the figure.
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return ToSeconds(usage.ru_utime) + ToSeconds(usage.ru_stime);
}

ProcessCpu ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return {ToSeconds(usage.ru_utime), ToSeconds(usage.ru_utime) + ToSeconds(usage.ru_stime)};
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For {1, 2, 3, 10} mid is 2 and the result (2 + 3) / 2 = 2.5; for {1, 2, 3} mid is 1 and the
  // result 2.
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::expected<ChildRun, std::string> RunChild(const std::vector<std::string>& argv, const std::string& stdoutPath) {
  int report[2];
  // Close-on-exec drops both pipe ends in the helper, while the copy made on its standard output
  // lacks the flag and survives the exec.
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);

  std::vector<std::string> words{"/proc/self/exe", "measure-child", stdoutPath.empty() ? "/dev/null" : stdoutPath};
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  // These pointers refer into words, which must not change until the spawn is done.
  for (const std::string& word : words) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // Our write end has to be closed before the read loop, or read would never report end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  if (spawned != 0) {
    ::close(report[0]);
    return std::unexpected(std::string("spawn: ") + std::strerror(spawned));
  }
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildRun run;
  // Success is decided by these five fields; a helper that failed early leaves a shorter text,
  // which goes into the error.
  if (std::sscanf(text.c_str(), "%lf %lf %lf %ld %d", &run.wallSeconds, &run.cpuSeconds, &run.userSeconds,
                  &run.maxRssKiB, &run.exitStatus) != 5) {
    return std::unexpected(argv[0] + ": the measuring helper reported \"" + text + "\"");
  }
  return run;
}

int MeasureChildMain(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  std::vector<char*> argv;
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int out = ::open(args[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    // _exit leaves the stdio buffers copied by fork unflushed; 127 is also the shell's status for
    // a command it cannot run.
    if (out < 0 || null < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and returns that child's own resource usage in one call.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  const double wall = SecondsSince(start);
  std::printf("%.6f %.6f %.6f %ld %d\n", wall, ToSeconds(usage.ru_utime) + ToSeconds(usage.ru_stime),
              ToSeconds(usage.ru_utime), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds * 1000);
  return text;
}

}  // namespace bench
