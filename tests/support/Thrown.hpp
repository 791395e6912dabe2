// The exception of a given type that a call throws, for comparing whole error values in tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>

namespace vantiro_test {

/// The `Error` thrown by `call`, or nothing (with a test failure) when it returns or throws
/// something else.
template <class Error, class Call>
std::optional<Error> thrown(Call&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error;
  } catch (...) {
  }
  ADD_FAILURE() << "the expected error was not thrown";
  return std::nullopt;
}

}  // namespace vantiro_test
