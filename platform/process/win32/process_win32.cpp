/*
 * Answers the suffix of program file names here: ".EXE".
 */
#include "platform/process/process.h"

namespace platform {
std::string ExecutableSuffix() { return ".EXE"; }
}  // namespace platform
