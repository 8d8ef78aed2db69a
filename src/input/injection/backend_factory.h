#pragma once

#include <memory>

#include "input/injection/input_backend.h"

namespace pd::input {
// Tries this desktop's injection backends in order and returns the first that starts,
// logging the success or, when none starts, why each one could not. Null: no injection.
std::unique_ptr<InputBackend> createInputBackend();
}  // namespace pd::input
