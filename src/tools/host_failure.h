#pragma once
// Why a call to an outside host failed decides what follows: a refusal is the host's answer and
// stays; a transport fault, a server error or a reply that cannot be read may pass on a later try.
#include <string>
#include <utility>
#include <variant>

namespace quvix::tools {

struct HostFailure {
  bool transient = false;
  std::string message;
};

inline HostFailure Refused(std::string message) { return {false, std::move(message)}; }
inline HostFailure Transient(std::string message) { return {true, std::move(message)}; }
// 5xx, 408 and 429 mean "not now"; any other status is the host's answer.
inline HostFailure ByStatus(long status, std::string message) {
  return {status >= 500 || status == 408 || status == 429, std::move(message)};
}

// A host's value, or why there is none.
template <typename T>
class HostResult {
 public:
  HostResult(T value) : data_(std::move(value)) {}                // NOLINT: implicit on purpose
  HostResult(HostFailure failure) : data_(std::move(failure)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& operator*() const { return std::get<0>(data_); }
  const T* operator->() const { return &std::get<0>(data_); }
  const HostFailure& failure() const { return std::get<1>(data_); }
  const std::string& error() const { return failure().message; }

 private:
  std::variant<T, HostFailure> data_;
};

struct Accepted {};

// A photo on its way to a host: the name the host is told (never the local folder), and the bytes
// its check read, handed on rather than copied.
struct PhotoToSend {
  std::string name;
  std::string bytes;
};
using HostStatus = HostResult<Accepted>;

}  // namespace quvix::tools
