// Where the check's text goes. Texts are code page 852 inside the program;
// the report lines go to standard output and a failure to standard error,
// both through the platform, which converts them at its edge (or, for a
// caller that reads them, into two streams as UTF-8). A failure's lines come
// after every report line written before it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace repair {

class CheckOutput {
 public:
  // The process's standard output and standard error.
  CheckOutput() = default;
  // Two streams that the caller reads.
  CheckOutput(std::ostream& out, std::ostream& err) : out_(&out), err_(&err) {}
  ~CheckOutput();
  CheckOutput(const CheckOutput&) = delete;
  CheckOutput& operator=(const CheckOutput&) = delete;

  // One report line (without its line end).
  void Line(std::string_view cp852);
  // A failure's text, lines ended by "\n".
  void Failure(std::string_view cp852);
  // Writes out what is still kept.
  void Flush();

 private:
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  // Report lines not yet handed to standard output: they go out in blocks,
  // not one write a line.
  std::string pending_;
};

}  // namespace repair
