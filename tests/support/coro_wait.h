#pragma once

#include <QEventLoop>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace pd::test {

// Runs `task` in a nested event loop until it finishes and returns its result, rethrowing
// what it threw. (QCoro::waitFor never returns when the task throws.)
template <typename T>
T waitFor(QCoro::Task<T> task) {
  QEventLoop loop;
  bool running = true;
  std::exception_ptr error;
  std::optional<T> result;
  auto run = [&]() -> QCoro::Task<> {
    try {
      result.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    running = false;
    loop.quit();
  };
  run();
  if (running) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void waitFor(QCoro::Task<> task) {
  QEventLoop loop;
  bool running = true;
  std::exception_ptr error;
  auto run = [&]() -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    running = false;
    loop.quit();
  };
  run();
  if (running) loop.exec();
  if (error) std::rethrow_exception(error);
}

}  // namespace pd::test
