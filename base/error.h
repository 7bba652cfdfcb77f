// The one error type of both programs.
#pragma once

#include <stdexcept>
#include <string>

namespace dex {

// Door run-time error numbers. The door's fatal-error handler shows the number; 70 is the one
// it passes over (a record another process holds locked). The numbers follow the classic BASIC
// run-time codes that sysops know from other doors.
enum ErrorNumber : int {
  kErrIllegalFunction = 5,
  kErrOutOfMemory = 7,
  kErrBadRecordNumber = 63,  // a record number outside its file
  kErrBadFileName = 52,
  kErrFileNotFound = 53,
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,      // a text file that ends before the line we need
  kErrPermissionDenied = 70,  // lock conflict: passed over by the door
  kErrPathAccess = 75,
  kErrPathNotFound = 76,
  kErrBadFileLength = 54,      // a record file whose length is not a whole number of records
  kErrDeviceUnavailable = 68,  // a line that cannot be opened or set
};

// An error with the door's error number and a message for the sysop. Builder errors name the
// file and line ("LISTING:12: ...") in the message.
class Error : public std::runtime_error {
 public:
  Error(int number, const std::string& message) : std::runtime_error(message), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

}  // namespace dex
