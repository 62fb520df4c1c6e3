// The error shape of vitalprobe's steps (discovery, HTTP, Kubernetes,
// Prometheus, the checks): each gives back a Result, a value or its error
// (by default the error's text), never both.
#pragma once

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

}  // namespace vitalprobe
