/*
 * Keeps numbered settings and named public variables in one process-wide state. Reading a setting
 * looks in the map first and then falls back on built-in defaults, which are not stored. The
 * on/off answers for numbers from 0 to 63 are also kept in isOn, outside that state, so whatever
 * changes a setting must clear its entry there; the next question fills it again from the map or
 * the default.
 */
#include "platform/settings/settings.h"

#include <map>
#include <string>

namespace platform {

namespace {
struct State {
  std::map<int, Value> settings;
  std::map<std::string, Value> publics;
  bool cursor = true;
  bool cancel = true;
};
State& S() {
  static State s;
  return s;
}
std::string Key(std::string_view name) { return Upper(name); }

// Decides two things: which settings take text as on or off, and which default to false when Set
// lists no other default.
bool IsLogicalSetting(int n) {
  switch (n) {
    case kSetExact: case kSetFixed: case kSetExclusive: case kSetSoftSeek: case kSetDeleted:
    case kSetConsole: case kSetPrinter: case kSetBell: case kSetConfirm: case kSetIntensity:
    case kSetScoreboard: case kSetWrap: case kSetMCenter: case kSetStartupSwitch: case kSetCentury:
      return true;
    default:
      return false;
  }
}
bool SetIsOnInMap(int number);
}  // namespace

namespace settings_detail {
// Zero before any dynamic initialisation runs, so that an early question finds "not known" and
// goes to the map.
constinit unsigned char isOn[kKnownFlags] = {};
}  // namespace settings_detail

Value Set(int number) {
  auto it = S().settings.find(number);
  if (it != S().settings.end()) return it->second;
  switch (number) {
    case kSetConsole: case kSetWrap: case kSetConfirm: case kSetIntensity: case kSetScoreboard:
      return true;
    case kSetDecimals: return 2;
    case kSetDateFormat: return "mm/dd/yy";
    default:
      return IsLogicalSetting(number) ? Value(false) : Value();
  }
}

Value Set(int number, const Value& value) {
  // Read before the store and with defaults applied: the first change of kSetDecimals answers 2.
  Value old = Set(number);
  Value v = value;
  // " on " is stored as true; any other text, not just "OFF", is stored as false. Values that are
  // not text are kept as given.
  if (IsLogicalSetting(number) && v.IsText()) v = Upper(AllTrim(v.text())) == "ON";
  S().settings[number] = v;
  if (number >= 0 && number < settings_detail::kKnownFlags) settings_detail::isOn[number] = 0;
  return old;
}

namespace settings_detail {
bool SetIsOnAsked(int number) {
  const bool on = SetIsOnInMap(number);
  if (number >= 0 && number < kKnownFlags) isOn[number] = on ? 2 : 1;
  return on;
}
}  // namespace settings_detail

namespace {
bool SetIsOnInMap(int number) {
  auto it = S().settings.find(number);
  if (it == S().settings.end()) {
    // Nothing stored, so the default decides; one that is not logical, such as the 2 of
    // kSetDecimals, counts as off.
    Value v = Set(number);
    return v.IsLogical() && v.logical();
  }
  return it->second.IsLogical() && it->second.logical();
}
}  // namespace

void SetCursor(bool visible) { S().cursor = visible; }
bool CursorVisible() { return S().cursor; }
void SetCancel(bool enabled) { S().cancel = enabled; }
bool CancelEnabled() { return S().cancel; }

bool PublicExists(std::string_view name) { return S().publics.count(Key(name)) != 0; }
Value& PublicDeclare(std::string_view name, Value init) {
  // An existing public is left untouched and init is dropped. The reference stays valid while
  // other publics are added, since map elements do not move.
  auto [it, inserted] = S().publics.try_emplace(Key(name), std::move(init));
  return it->second;
}
Value PublicGet(std::string_view name) {
  // Looked up with find, so that reading an absent public does not create it.
  auto it = S().publics.find(Key(name));
  return it == S().publics.end() ? Value() : it->second;
}
void PublicSet(std::string_view name, Value v) { S().publics[Key(name)] = std::move(v); }

void ResetSettingsForTests() {
  S() = State{};
  // The kept answers are not part of State and would otherwise outlive the settings they came
  // from.
  for (unsigned char& known : settings_detail::isOn) known = 0;
}

}  // namespace platform
