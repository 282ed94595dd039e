// A shared library opened when it is first needed rather than with the program, for the
// libraries only some runs use: loading them all at start would take a headless run a
// good part of its whole time.
#pragma once

#include <dlfcn.h>

#include <string>

#include "status.h"

namespace host {

class LazyLibrary {
 public:
  // Opens `soname` (libpng16.so.16) with its symbols bound now and kept to itself.
  explicit LazyLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) Failed();
  }

  // Points `function` at the library's `name`; false when it cannot (see error()).
  template <typename Function>
  bool Find(Function& function, const char* name) {
    function = handle_ != nullptr ? reinterpret_cast<Function>(::dlsym(handle_, name)) : nullptr;
    if (handle_ != nullptr && function == nullptr) Failed();
    return function != nullptr;
  }

  // Why the library or one of its functions could not be had, in the loader's words
  // (QuotedUnlessPrintable); empty while all is well.
  const std::string& error() const { return error_; }

 private:
  void Failed() {
    const char* why = ::dlerror();
    if (error_.empty()) error_ = QuotedUnlessPrintable(why != nullptr ? why : "unknown error");
  }

  void* handle_;  // kept open for the program's life
  std::string error_;
};

}  // namespace host
