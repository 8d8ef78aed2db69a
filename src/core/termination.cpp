/*
 * Turns SIGINT and SIGTERM into a call on the event loop with a self-pipe. The signal handler only
 * writes one byte to a socket pair, and a QSocketNotifier on the other end reads it and runs the
 * handler. On Windows registration does nothing.
 */
#include "core/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifndef _WIN32
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pd {

#ifdef _WIN32
void onTerminationSignal(std::function<void()>) {}
#else
namespace {
// -1 marks that no handler has been installed yet.
int gPipe[2] = {-1, -1};
void notify(int) {
  const char c = 1;
  // write is async-signal-safe, which is why it is the only work done in signal context.
  [[maybe_unused]] const auto n = ::write(gPipe[1], &c, 1);
}
}  // namespace

void onTerminationSignal(std::function<void()> handler) {
  // A second call, or a failed socketpair, returns silently; only the first handler is ever
  // installed.
  if (gPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, gPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [h = std::move(handler)] {
    char buf[16];
    // Drains up to 16 queued bytes, so several quick signals can lead to a single handler call.
    [[maybe_unused]] const auto n = ::read(gPipe[0], buf, sizeof buf);
    h();
  });
  struct sigaction sa = {};
  sa.sa_handler = notify;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART makes system calls that a signal interrupts resume instead of failing.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}
#endif

}  // namespace pd
