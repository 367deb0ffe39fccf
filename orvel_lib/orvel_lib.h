// The maker's shared library: the operations the system calls, implemented on
// the platform layer. Names and argument order are the library's.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/callstack/callstack.h"
#include "platform/value/value.h"

namespace orvel {

using platform::Here;

// Opens folder + file under the alias, exclusively when setting 8 is on, in
// the default engine, as the current work area; a given order takes control.
// Answers false only when the open failed and the error handler answered false.
bool OTWORZ(std::string_view folder, std::string_view file, std::string_view alias, Here here = {});
bool OTWORZ(std::string_view folder, std::string_view file, std::string_view alias,
            std::string_view order, Here here = {});
// Closes the table open under the alias.
void ZAMKNIJ(std::string_view alias, Here here = {});
// Flag the current entry of the selected sales / purchase register for
// deletion; the record pointer stays on it. They need `ptu` and `dok` open:
// without either, nothing is deleted and the failure goes to the handler.
void USUN_VP(Here here = {});
void USUN_VZ(Here here = {});
// Rebuilds the structural index of the (closed) table: exactly these orders.
void INDEXON(std::string_view tableWithoutExt,
             const std::vector<std::pair<std::string, std::string>>& orders, Here here = {});
// The number in decimal with the given decimals, no blanks around it.
std::string SL(double number, int decimals);
// The file then holds exactly these bytes (replaced crash-safely).
bool WRITEFILE(std::string_view file, const std::string& text, Here here = {});
// Waits for a key.
void INKEY1();
// The folder exists afterwards.
bool MKDIR(std::string_view folder);
// The computer's name.
std::string NERKA();
void NIC();
// Shows the message in a box with one button, then returns.
void SYGNAL(int a, int b, std::string_view message, std::string_view style, int time);
// Shows two lines and two buttons; answers the chosen button, 1 for the first.
// A box closed without a choice (also one that can get no answer) answers 2:
// the first button is only ever a person's choice.
int SYGNAL1(int a, int b, std::string_view line1, std::string_view line2,
            std::string_view button1, std::string_view button2);

// Mail: a session opened from the settings file ".\setings\mail.cfg".
// `err` receives an error text when something fails.
bool EMAIL_OPEN(std::string& err);
bool EMAIL_SEND(std::string& err, std::string_view to, std::string_view subject, std::string& body);
bool EMAIL_CLOSE(std::string& err);

// The maker's support address (a build setting).
std::string SupportAddress();

}  // namespace orvel
