#include "orvel_lib/orvel_lib.h"
#include "platform/callstack/callstack.h"
#include "platform/console/dialogs.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/cp852.h"
#include "platform/thread/thread.h"
#include "errorsys/errorsys.h"

namespace errorhandling {

using namespace platform::literals;

namespace {

const std::string kSeparator(78, '-');

// A slot of the public list Qsys as text. A slot without a value gives
// nothing, so that its report line shows the label alone.
std::string QsysSlot(std::size_t n) {
  platform::Value qsys = platform::PublicGet("Qsys");
  if (!qsys.IsList() || n < 1 || n > qsys.list().size()) return {};
  const platform::Value& slot = qsys.list()[n - 1];
  if (slot.IsNil()) return {};
  return platform::Var2Char(slot);
}

bool QsysSlotHoldsValue(std::size_t n) {
  platform::Value qsys = platform::PublicGet("Qsys");
  return qsys.IsList() && n >= 1 && n <= qsys.list().size() && !qsys.list()[n - 1].IsNil();
}

std::string ArgumentsText(const platform::Value& args) {
  if (!args.IsList()) return " NIL";
  std::string st;
  int n = 0;
  for (const platform::Value& arg : args.list()) {
    ++n;
    st += ";(" + platform::Str(n, 2, 0) + ") typ=";
    st += arg.ValType();
    st += ": ";
    if (arg.ValType() == 'O')
      st += arg.object() ? arg.object()->ClassName() : platform::Var2Char(arg);
    else
      st += platform::Var2Char(arg);
  }
  return st;
}

std::string MembersText(const platform::ErrorObject& e) {
  const struct {
    const char* label;
    const platform::Value& member;
  } lines[] = {
      {";canDefault        : ", e.canDefault}, {";canRetry          : ", e.canRetry},
      {";canSubstitute     : ", e.canSubstitute}, {";cargo             : ", e.cargo},
      {";description       : ", e.description}, {";filename          : ", e.fileName},
      {";cargo             : ", e.cargo},      {";genCode           : ", e.genCode},
      {";operation         : ", e.operation},  {";osCode            : ", e.osCode},
      {";severity          : ", e.severity},   {";subCode           : ", e.subCode},
      {";subSystem         : ", e.subSystem},  {";thread            : ", e.thread},
      {";tries             : ", e.tries},
  };
  std::string st;
  for (const auto& line : lines) {
    st += line.label;
    st += platform::Var2Char(line.member);
  }
  return st;
}

std::string CallStackText(int nStackStart) {
  std::string st;
  int level = nStackStart;
  for (;;) {
    ++level;
    std::string name = platform::ProcName(level);
    if (name.empty()) break;
    st += "; - call from [" + platform::Str(platform::ProcLine(level), 5, 0) + "] -> " +
          platform::RTrim(name) + "()";
  }
  return st;
}

std::string CrLfLines(const std::string& st) {
  std::string out;
  out.reserve(st.size() + st.size() / 20);
  for (char c : st) {
    if (c == ';')
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

void ErrorLog(const platform::ErrorPtr& oError, int nStackStart) {
  ROUTINE("ERRORLOG");
  bool czy_wyslac = false;

  // The library is called first of all; what it does there is its own.
  orvel::NIC();

  // The send question.
  if (platform::SetAppWindow()) {
    czy_wyslac = orvel::SYGNAL1(18, 0, " Wystąpił poważny błąd systemu. Dalsza praca jest niemożliwa!"_cp,
                                "Czy wysłać komunikat o błędzie do Dravona?"_cp,
                                "    WYSŁAĆ   "_cp, " NIE WYSYŁAĆ "_cp) == 1;
  }

  // The report text.
  std::string st;
  st += "Raport z wystąpienia błędu systemowego w programie Orvel;"_cp;
  st += kSeparator + ";";
  st += "Data, czas        : " + platform::DToC(platform::Date::Today()) + " [" + platform::Time() + "]";
  st += ";Wersja programu   : " + QsysSlot(154);
  st += ";Wersja bazy danych: " + QsysSlot(155);
  st += ";Wersja pliku      : 3.8.15.57";
  st += ";Użytkownik        : "_cp;
  st += QsysSlot(38);
  st += ";Nip użytkownika   : "_cp;
  st += QsysSlot(36);
  st += ";Opcje w programie : " + QsysSlot(5) + QsysSlot(8);
  st += ";Dane z roku       : " + QsysSlot(24);
  st += ";Wersja Talbrix    : " + platform::Version() + "." + platform::Version(3);
  st += ";Wersja Windows    : " + platform::OS();
  st += ";Nazwa komputera   : " + orvel::NERKA();
  if (QsysSlotHoldsValue(1)) st += ";Katalog firmy     : " + QsysSlot(1);
  st += ";Rok podatkowy     : " + QsysSlot(24);
  st += ";" + kSeparator;
  st += ";Argumenty         : ";
  st += ArgumentsText(oError->Args);
  st += MembersText(*oError);
  st += ";" + kSeparator;
  st += ";CallStack:";
  st += platform::CurrentThreadId() == platform::UIThreadId() ? "(EVM Event Dispatcher);" : "No Event;";
  st += CallStackText(nStackStart);
  st += ";";

  // Every ";" becomes a line end.
  st = CrLfLines(st);

  // The log, in the temporary folder. A log that cannot be written must not
  // become a failure of its own, which would end the process before the mail:
  // it is said on standard error with the system's reason, and the report
  // goes on.
  orvel::MKDIR(".\\temp");
  {
    platform::FailuresOnStderr unwritten("the error log cannot be written");
    orvel::WRITEFILE(".\\temp\\error.log", st);
  }

  // The mail, when the user agreed.
  if (czy_wyslac) {
    std::string err;
    if (orvel::EMAIL_OPEN(err)) {
      std::string subject("Orvel - błąd w programie (wersja:"_cp);
      subject += QsysSlot(154) + ")";
      orvel::EMAIL_SEND(err, orvel::SupportAddress(), subject, st);
      orvel::EMAIL_CLOSE(err);
    }
  }
}

}  // namespace errorhandling
