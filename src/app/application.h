// The process entry: picks a backend, runs the platform's main loop with AppDelegate, and
// registers the shell's classes by their platform names.
#pragma once

namespace exhibra::app {

class Application {
  public:
    // Runs the application until the platform quits (SIGINT and SIGTERM quit it); returns the
    // exit status. "--headless" (or "--backend=NAME") chooses the backend, else the best one.
    static int Main(int argc, char** argv);
};

// Registers AppDelegate, Launch_Screen and the web view's delegate classes under their platform
// names (the start-up makes the web host itself).
void RegisterShellClasses();

// Sets every static of the shell to its start value, as a new process has it. Application::Main
// calls it around the run; tests call it for each fresh application, while its host is current.
void ResetProcessState();

}  // namespace exhibra::app
