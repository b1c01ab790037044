// The exhibra executable on the headless backend as a child process, with a folder of its own
// and its output collected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace exhibra::app::testing {

class AppProcess {
  public:
    // A fresh folder with an empty bundle; `bundle_config` (property-list text), when given,
    // is its configuration.
    explicit AppProcess(const std::string& bundle_config = {});
    ~AppProcess();  // kills the process if it still runs, removes the folder
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Starts `exhibra --headless`, behind `prefix` (a command that runs another, such as
    // "ip netns exec NAME") when given. False when it could not be spawned.
    bool Start(const std::vector<std::string>& prefix = {});
    // Reads output until `needle` appears or `limit` passes.
    bool ReadUntil(std::string_view needle, std::chrono::milliseconds limit);
    bool Signal(int signal);
    // Waits for the exit; the exit status, or -1 when it did not exit normally.
    int Wait();
    const std::string& Output() const { return output_; }
    // The process's folder: its defaults file is defaults.plist there.
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// The bundle configuration that points the mirroring link at loopback and a free port.
std::string LoopbackPeerConfiguration();

}  // namespace exhibra::app::testing
