// Whether everything a program wrote to its standard output arrived. A
// program that reports success with its output lost (a full disk, a closed
// file) misleads the script that reads it.
//
//   sys::StdoutWatch watch;
//   ... write to std::cout ...
//   if (std::optional<std::string> failure = watch.Finish()) { report *failure; fail; }
#pragma once

#include <optional>
#include <streambuf>
#include <string>

namespace sys {

// While it lives, std::cout writes through stdio's stdout, in order with
// what others write there, and the cause of its first failed write is kept.
// One at a time, on the main thread.
class StdoutWatch {
 public:
  StdoutWatch();
  ~StdoutWatch();
  StdoutWatch(const StdoutWatch&) = delete;
  StdoutWatch& operator=(const StdoutWatch&) = delete;

  // Flushes std::cout and stdout. Nothing when every write arrived, else the
  // failure with its cause: "write /dev/stdout: no space left on device".
  std::optional<std::string> Finish();

 private:
  class Sink : public std::streambuf {
   public:
    int error() const { return error_; }
    void Failed(int err);

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    int error_ = 0;  // errno of the first failure, 0 while none
  };

  Sink sink_;
  std::streambuf* saved_;
};

}  // namespace sys
