// The error shape of vitalprobe: every step that can fail (the schema check,
// settings, discovery, HTTP, Kubernetes, Prometheus, the checks) gives back a
// Result, its value or its error (by default the error's text), never both; a
// step without a value gives Result<void>. Lookups that may find nothing give
// std::optional, and the log, which has nowhere to report its own failures,
// gives bool. The command handlers turn a Result into a cli::Status.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vitalprobe {

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  static Result Failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when !ok().
  const E& error() const { return std::get<1>(v_); }

 private:
  template <size_t I, class V>
  Result(std::in_place_index_t<I> i, V&& v) : v_(i, std::forward<V>(v)) {}
  std::variant<T, E> v_;
};

// Success, or the error of a step that gives no value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;  // success
  static Result Failure(E error) {
    Result r;
    r.error_.emplace(std::move(error));
    return r;
  }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only when !ok().
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace vitalprobe
