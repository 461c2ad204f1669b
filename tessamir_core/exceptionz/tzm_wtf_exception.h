// Thrown where the program meets a state that must not occur.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tzm {

class TzmWtfException : public std::exception {
 public:
  explicit TzmWtfException(const QString& message);

  const QString& message() const { return _message; }
  // "TzmWtfException: " followed by the message.
  QString toString() const;
  // The text form in UTF-8.
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _message;
  std::string _what;
};

}  // namespace tzm
