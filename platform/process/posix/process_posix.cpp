/*
 * Answers the suffix of program file names here: an empty text.
 */
#include "platform/process/process.h"

namespace platform {
std::string ExecutableSuffix() { return ""; }
}  // namespace platform
