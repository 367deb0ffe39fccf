/*
 * Prepares the process-wide state that the rest of the run relies on: public lists first, then
 * frame strings, settings and screen. The lists must exist before any Qsys slot is written.
 * Console output is off while the settings are applied and on again before the screen is cleared.
 */
#include "repair/run_environment.h"

#include "platform/callstack/callstack.h"
#include "platform/console/console.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "repair/qsys.h"

using namespace platform::literals;

namespace repair {

void StartInit() {
  ROUTINE("STARTINIT");
  platform::Set(platform::kSetTypeAhead, 100);
  platform::Set(platform::kSetBell, "OFF");
  platform::Set(platform::kSetCentury, "ON");
  platform::Set(platform::kSetConsole, "OFF");
  platform::SetCursor(false);
  // Reads the century setting back, so it must come after that is set; with it ON the year has
  // four digits.
  platform::Set(platform::kSetDateFormat,
                platform::SetIsOn(platform::kSetCentury) ? "yyyy.mm.dd" : "yy.mm.dd");
  platform::Set(platform::kSetDecimals, 0);
  // Hides records flagged for deletion; code that must read them, as the undo does with an
  // archive, turns this off for a while.
  platform::Set(platform::kSetDeleted, "ON");
  platform::Set(platform::kSetExact, "ON");
  platform::Set(platform::kSetStartupSwitch, "OFF");
  platform::Set(platform::kSetFixed, "ON");
  platform::Set(platform::kSetIntensity, "ON");
  platform::Set(platform::kSetMessage, 24);
  platform::Set(platform::kSetMCenter, true);
  platform::Set(platform::kSetScoreboard, "OFF");
  platform::Set(platform::kSetSoftSeek, "ON");
  platform::Set(platform::kSetWrap, "ON");
  platform::Set(platform::kSetConfirm, "ON");
  platform::Set(platform::kSetPrinter, "OFF");
  platform::Set(platform::kSetExclusive, "ON");
  platform::SetCancel(false);
}

void OpenRunEnvironment() {
  // The public lists, every element empty.
  platform::PublicSet("Qdrk", platform::List(40));
  // Slots 1 to 172 are real; a write beyond them lands in the throwaway value of Qsys().
  platform::PublicSet("Qsys", platform::List(172));
  platform::PublicSet("tl", platform::List(500));
  platform::PublicSet("tlt", platform::List(500));

  // The frame strings: single line, double line, solid block.
  Qsys(54) = "┌─┐│┘─└│"_cp;
  Qsys(55) = "╔═╗║╝═╚║"_cp;
  Qsys(56) = "█▀███▄██"_cp;

  // The numbered settings.
  StartInit();

  // Colour, console output on, a blank console.
  platform::SetColor("w/n");
  platform::Set(platform::kSetConsole, "ON");
  platform::Scroll();
  platform::SetPos(0, 0);
}

}  // namespace repair
