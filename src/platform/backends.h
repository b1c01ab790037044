// Registers every backend built into this program (headless always, desktop when built).
#pragma once

namespace exhibra::platform {

// Safe to call more than once. Link exhibra::platform_backends.
void RegisterBuiltInBackends();

}  // namespace exhibra::platform
