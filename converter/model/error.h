#pragma once
// A failed conversion: what went wrong, for callers that branch on it, and the French text the
// user reads. A std::runtime_error, so that code catching those needs to know nothing more.

#include <stdexcept>
#include <string>

namespace tamsel::converter {

enum class ErrorKind {
    unreadable,          // not a PDF, or a PDF whose pages MuPDF cannot read
    needs_password,      // opens only with a password, which the conversion does not have
    no_pages,            // a PDF without a single page
    pages_out_of_range,  // the pages asked for are not in the document
    too_many_pages,      // more pages than one conversion may hold
    memory_limit,        // MuPDF needed more memory than one document may use
    time_limit,          // the conversion ran past its deadline
    write_failed,        // the DOCX could not be written
    cancelled,           // the caller asked the conversion to stop
};

class ConvertError : public std::runtime_error {
  public:
    ConvertError(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

  private:
    ErrorKind kind_;
};

}  // namespace tamsel::converter
