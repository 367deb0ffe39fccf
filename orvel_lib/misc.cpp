// Small library operations: number formatting, the empty operation, the
// computer's name and the key wait.
#include "orvel_lib/orvel_lib.h"
#include "platform/console/dialogs.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"

namespace orvel {

std::string SL(double number, int decimals) {
  if (decimals < 0) decimals = 0;
  return platform::AllTrim(platform::Str(number, 40, decimals));
}

void NIC() {}

std::string NERKA() { return platform::ComputerName(); }

void INKEY1() { platform::Inkey(0); }

}  // namespace orvel
