#pragma once

#include <functional>

namespace pd {
// Runs `handler` on the event loop (not in the signal handler) when the process receives
// SIGINT or SIGTERM. Call once, after the application object exists.
void onTerminationSignal(std::function<void()> handler);
}  // namespace pd
