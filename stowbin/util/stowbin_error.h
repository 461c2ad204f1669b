#pragma once
// Errors the engine raises. `StowbinError` carries the engine's own fixed messages; the
// others stand for the general range, format and argument errors of the codec.

#include <stdexcept>
#include <string>

namespace stowbin {

class StowbinError : public std::runtime_error {
 public:
  explicit StowbinError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
  std::string toString() const { return "StowbinError: " + message(); }
};

// A read that needs bytes past its limit, or a number outside what a target type holds.
class RangeError : public std::out_of_range {
 public:
  explicit RangeError(const std::string& message) : std::out_of_range(message) {}
};

// Bytes that do not decode: malformed UTF-8, a big integer text that does not parse,
// a stored integer that is not a finite number, values nested beyond the reader's depth.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

// A value the caller handed over that the format cannot hold.
class ArgumentError : public std::invalid_argument {
 public:
  explicit ArgumentError(const std::string& message) : std::invalid_argument(message) {}
};

// A list operation that needs elements the list does not have ("No element", "Too few elements").
class StateError : public std::logic_error {
 public:
  explicit StateError(const std::string& message) : std::logic_error(message) {}
};

// A list changed its length while it was being walked.
class ConcurrentModificationError : public std::logic_error {
 public:
  ConcurrentModificationError() : std::logic_error("Concurrent modification during iteration.") {}
};

class UnimplementedError : public std::logic_error {
 public:
  explicit UnimplementedError(const std::string& message) : std::logic_error(message) {}
};

}  // namespace stowbin
