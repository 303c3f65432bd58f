#pragma once
// Whether the process runs in a console window of its own that closes when
// the process ends: the window Windows opens for a console program started
// from Explorer (a double-click, or a file dropped on the executable). The
// run then waits for Enter, so that its outcome can be read.

namespace programmer {

// What the decision looks at, taken from the system by ReadConsoleFacts.
struct ConsoleFacts {
  unsigned processesOnConsole = 0;  // processes attached to the console; 0 without one
  bool inputIsConsole = false;      // standard input reads the console
  bool outputIsConsole = false;     // standard output writes to the console
};

// True when this process is alone on its console and both standard input
// and standard output are that console. A console shared with a command
// prompt, PowerShell or a script, and any redirection or pipe, give false.
bool WindowClosesWithProcess(const ConsoleFacts& facts);

// The running process's facts; POSIX systems have no such window and report
// no console.
ConsoleFacts ReadConsoleFacts();

// Waits until Enter is pressed on the console or the console goes away;
// returns at once without one.
void WaitForEnter();

}  // namespace programmer
