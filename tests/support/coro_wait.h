#pragma once

#include <QEventLoop>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>

namespace pd::test {

// Runs `task` in a nested event loop until it finishes and returns its result, rethrowing
// what it threw. (QCoro::waitFor never returns when the task throws.)
template <typename T>
T waitFor(QCoro::Task<T> task) {
  QEventLoop loop;
  bool running = true;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
  auto run = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>)
        co_await std::move(task);
      else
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
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace pd::test
