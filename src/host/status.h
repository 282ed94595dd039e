// What a fallible host function gives back: success, or the kind of failure with a
// message for the user that names the thing and the reason. Every name a message holds
// is quoted by Quoted, so that a name never reaches a terminal raw.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace host {

// `name` as every message shows it, quoted as GNU tools quote file names: in single
// quotes ('run.gif'), or double ones when it holds a single quote ("it's"); control
// characters, and bytes that are no UTF-8, escaped between $'...' ('a'$'\033''[1m').
// Pasted into a shell, the quoted name is the name again.
std::string Quoted(std::string_view name);

// Text in another's words that a message repeats (the loader's, SDL's): as it is when
// it holds only printable characters, else Quoted whole.
std::string QuotedUnlessPrintable(std::string_view text);

class [[nodiscard]] Status {
 public:
  enum class Kind {
    Ok,
    BadUsage,     // an option or its value: nothing was run
    CannotRead,   // a file asked for cannot be read
    CannotWrite,  // a file asked for (or a program that writes it) cannot be written
    NoDisplay,    // the window or the terminal cannot be opened
  };

  Status() = default;  // success
  static Status Ok() { return {}; }
  static Status BadUsage(std::string message) { return {Kind::BadUsage, std::move(message)}; }
  static Status CannotRead(std::string message) { return {Kind::CannotRead, std::move(message)}; }
  static Status CannotWrite(std::string message, int error_number = 0) {
    return {Kind::CannotWrite, std::move(message), error_number};
  }
  static Status NoDisplay(std::string message) { return {Kind::NoDisplay, std::move(message)}; }

  // "cannot DOING 'PATH': REASON", the reason `error`'s (an errno) or one in words:
  // CannotWrite("record into", "frames/", "it is not a directory").
  static Status CannotRead(std::string_view doing, std::string_view path, int error);
  static Status CannotRead(std::string_view doing, std::string_view path, std::string_view reason);
  static Status CannotWrite(std::string_view doing, std::string_view path, int error);
  static Status CannotWrite(std::string_view doing, std::string_view path, std::string_view reason,
                            int error_number = 0);

  bool ok() const { return kind_ == Kind::Ok; }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The errno behind the failure, when one is known, else 0.
  int error_number() const { return error_number_; }

  // Adds `other`'s failure as a line of its own; the first failure's kind stays.
  Status& Also(const Status& other) {
    if (other.ok()) return *this;
    if (ok()) return *this = other;
    message_ += '\n';
    message_ += other.message_;
    return *this;
  }

 private:
  static Status Cannot(Kind kind, std::string_view doing, std::string_view path, std::string_view reason,
                       int error_number);
  Status(Kind kind, std::string message, int error_number = 0)
      : kind_(kind), message_(std::move(message)), error_number_(error_number) {}

  Kind kind_ = Kind::Ok;
  std::string message_;
  int error_number_ = 0;
};

}  // namespace host
