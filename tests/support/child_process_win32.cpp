// Child processes on Windows: CreateProcess with pipes, each drained by a
// thread of its own.

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/win32_text.hpp"
#include "support/child_process.hpp"

namespace programmer::testing {
namespace {

// Quotes one argument the way the C runtime splits a command line.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// This process's environment with the overrides applied, as a CreateProcess block.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& overrides) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
    if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : overrides) variables[Utf8ToWide(name)] = Utf8ToWide(value);
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  return block + L'\0';
}

std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

}  // namespace

ChildResult RunChild(const ChildCommand& command) {
  ChildResult result;
  const auto start = std::chrono::steady_clock::now();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return result;
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return result;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr);

  const std::wstring program = Utf8ToWide(command.program);
  std::wstring commandLine = QuoteArgument(command.name.empty() ? program : Utf8ToWide(command.name));
  for (const std::string& arg : command.args) commandLine += L" " + QuoteArgument(Utf8ToWide(arg));
  std::wstring block = EnvironmentBlock(command.environment);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  // Started under a name of its own, the program is found by its path alone;
  // otherwise the system finds it from the command line, as a shell would.
  const wchar_t* application = command.name.empty() ? nullptr : program.c_str();
  result.started = CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process) != FALSE;
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (result.started) {
    // Both pipes drain at once, so a child that fills one never blocks.
    std::thread outReader([&] { result.out = ReadAll(outRead); });
    std::thread errReader([&] { result.err = ReadAll(errRead); });
    const DWORD limitMs = static_cast<DWORD>(command.limit.count());
    if (WaitForSingleObject(process.hProcess, limitMs) != WAIT_OBJECT_0) {
      result.timedOut = true;
      TerminateProcess(process.hProcess, 0xDEAD);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    outReader.join();
    errReader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = code;
    result.elapsed = std::chrono::steady_clock::now() - start;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

}  // namespace programmer::testing
