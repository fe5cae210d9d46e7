#pragma once
// Errors as values: a Result carries either a value or an Error. The error's kind is set where the
// error is made, so a caller decides to retry, stop or ask the seller without reading the text.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quvix {

enum class ErrorKind {
  Refused,         // the answer stands: trying again gives the same
  Transient,       // nothing happened; a later try may pass (an outage, a timeout before sending)
  NotFound,        // what was asked for does not exist
  InvalidInput,    // the request itself is wrong
  OutcomeUnknown,  // a request left and no answer came back: the effect may or may not have happened
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Refused;
};

inline Error Fail(std::string message) { return Error{std::move(message), ErrorKind::Refused}; }
inline Error Fail(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }
// The same kind with more words in front.
inline Error Prefixed(std::string_view prefix, const Error& error) {
  return Error{std::string(prefix) + error.message, error.kind};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : data_(std::move(error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(data_); }
  T& value() & { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }
  const Error& failure() const { return std::get<1>(data_); }
  const std::string& error() const { return failure().message; }
  ErrorKind kind() const { return failure().kind; }

 private:
  std::variant<T, Error> data_;
};

// The outcome of an operation without a value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT
  static Status Ok() { return {}; }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& failure() const { return error_; }
  const std::string& error() const { return error_.message; }
  ErrorKind kind() const { return error_.kind; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace quvix
