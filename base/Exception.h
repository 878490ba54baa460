// The one exception type the library throws: a message text. Every
// operation that ends in failure throws it (or a subclass); the Java bridge
// turns it into a Java exception with the same text.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  Exception() : message_("UNKNOWN") {}
  explicit Exception(const char* message) : message_(message ? message : "") {}
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
