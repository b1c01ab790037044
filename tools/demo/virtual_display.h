// A private Xvfb server for running the desktop backend where there is no display.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace exhibra::demo {

class VirtualDisplay {
  public:
    // Starts Xvfb on a free display number and sets DISPLAY to it. Throws when it cannot start.
    VirtualDisplay(int width = 1280, int height = 900);
    ~VirtualDisplay();  // stops Xvfb and restores DISPLAY
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return name_; }  // ":N"

    // A VirtualDisplay when DISPLAY is unset, else nothing (the current display is used).
    static std::unique_ptr<VirtualDisplay> IfNeeded();

  private:
    std::string name_;
    std::string previous_;
    bool had_previous_ = false;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace exhibra::demo
