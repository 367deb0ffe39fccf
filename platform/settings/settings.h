// Numbered settings of the platform and the process-wide public variables.
#pragma once

#include <string_view>

#include "platform/value/value.h"

namespace platform {

// Numbers of the settings the system uses.
inline constexpr int kSetExact = 1;
inline constexpr int kSetFixed = 2;
inline constexpr int kSetDecimals = 3;
inline constexpr int kSetDateFormat = 4;
inline constexpr int kSetExclusive = 8;
inline constexpr int kSetSoftSeek = 9;
inline constexpr int kSetDeleted = 11;
inline constexpr int kSetTypeAhead = 14;
inline constexpr int kSetConsole = 17;
inline constexpr int kSetPrinter = 23;
inline constexpr int kSetBell = 26;
inline constexpr int kSetConfirm = 27;
inline constexpr int kSetIntensity = 31;
inline constexpr int kSetScoreboard = 32;
inline constexpr int kSetWrap = 35;
inline constexpr int kSetMessage = 36;
inline constexpr int kSetMCenter = 37;
inline constexpr int kSetCentury = 40;
// Three settings that the package's start-up fixes and that this platform keeps
// and answers without acting on them: a switch that StartInit turns off, and
// the two numbers that dbeSys sets around the date format, first to 1, last
// to 0.
inline constexpr int kSetStartupSwitch = 39;
inline constexpr int kSetEngineSetupFirst = 43;
inline constexpr int kSetEngineSetupLast = 41;

// How many threads may build the keys of one index order: a number from 1
// (everything on the calling thread, one step after another) up; no value, or
// anything else, means as many as the cores the process may run on, at most
// four. The files written are the same whatever the number.
inline constexpr int kSetOrderThreads = 101;

// Set(n): the current value of setting n (no value when never set).
Value Set(int number);
// Set(n, v): sets it and answers the previous value. Logical settings also take
// the texts "ON" and "OFF" (any case), stored as true and false.
Value Set(int number, const Value& value);
namespace settings_detail {
// What SetIsOn answers for the low setting numbers, once asked: navigation
// asks it on every step, and a plain array of the answers needs neither the
// settings' map nor a guard of a static. 0: not known yet, 1: off, 2: on.
// Set forgets the answer of the number it sets.
inline constexpr int kKnownFlags = 64;
extern unsigned char isOn[kKnownFlags];
// Looks the setting up, and keeps the answer of a low number.
bool SetIsOnAsked(int number);
}  // namespace settings_detail

// True when a logical setting is on.
inline bool SetIsOn(int number) {
  if (number >= 0 && number < settings_detail::kKnownFlags && settings_detail::isOn[number] != 0)
    return settings_detail::isOn[number] == 2;
  return settings_detail::SetIsOnAsked(number);
}

// Cursor and cancel-key switches.
void SetCursor(bool visible);
bool CursorVisible();
void SetCancel(bool enabled);
bool CancelEnabled();

// Process-wide public variables, reached by name (names are not case-sensitive).
bool PublicExists(std::string_view name);
// Declares the public: creates it holding init when absent; an existing one keeps its value.
Value& PublicDeclare(std::string_view name, Value init = {});
// The public's value; no value when it does not exist.
Value PublicGet(std::string_view name);
void PublicSet(std::string_view name, Value v);

// Restores every setting and public to its state at process start (tests).
void ResetSettingsForTests();

}  // namespace platform
