#include "repair/register_pass.h"

#include <vector>

#include "orvel_lib/orvel_lib.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/cp852.h"
#include "platform/workarea/eval_in_area.h"
#include "platform/workarea/workarea.h"
#include "repair/qsys.h"
#include "repair/removed_list.h"
#include "repair/removal_record.h"

using namespace platform::literals;

namespace repair {

const RegisterParams& SalesRegister() {
  static const RegisterParams r{
      "v_p.dbf",
      "vp",
      "av_p.ntx",
      "str(lpp,10,0)+kor_fisk",
      orvel::USUN_VP,
      "v_p",
      {{"lpp", "lpp"}, {"dat", "mc+dtos(data)+str(lpp,10,0)"}, {"lpk", "lpp_ks"}, {"fis", "str(lpp,10,0)+kor_fisk"}},
      " (S) OK",
      " (S) usunięto rekordów-"_cp,
      " (S) usunietych rekordów ("_cp,
  };
  return r;
}

const RegisterParams& PurchaseRegister() {
  static const RegisterParams r{
      "v_z.dbf",
      "vz",
      "av_z.ntx",
      "lpp",
      orvel::USUN_VZ,
      "v_z",
      {{"lpp", "lpp"}, {"dat", "rmc+dtos(data)+str(lpp,10,0)"}, {"lpk", "lpp_ks"}},
      " (Z) OK",
      " (Z) usunięto rekordów-"_cp,
      " (Z) usunietych rekordów ("_cp,
  };
  return r;
}

std::string Marker() { return std::string(1, static_cast<char>(16)); }

std::string ArchiveFolder() { return QsysText(2) + "usun"; }

std::string ArchivePath(const RegisterParams& r, int it) {
  return ArchiveFolder() + "\\firma" + orvel::SL(it, 0) + "_" + std::string(r.tableName) + ".dbf";
}

double RegisterPass(const RegisterParams& r, RunState& s, platform::Here here) {
  // A step of main: a failure in it is reported from main, at the step's line.
  platform::StepAt step(here);
  const std::string folder = QsysText(1);
  const std::string tempIndex = QsysText(2) + std::string(r.tempIndex);

  // Open the register; it is the current work area.
  orvel::OTWORZ(folder, r.table, r.alias);
  // The pack will replace the register's archive: one the user protected
  // stops the repair before the register changes.
  platform::DbArchiveWritable(ArchivePath(r, s.it));

  // Clear old marks.
  platform::DbEval([&] { platform::FieldPut(r.alias, "z", ""); });

  // The temporary order, built anew.
  platform::FErase(tempIndex);
  platform::OrdCreate(tempIndex, "ntx", r.key);

  // Scan in key order; equal neighbours are both marked. A record whose key
  // is read from values its bytes do not really hold (asterisks, letters, a
  // day that does not exist) is never marked: its equal key proves nothing.
  // The trusted records of a group of equal keys are marked all the same,
  // xback being the number of records back to the last of them (0: none yet
  // in this group), and the untrusted records of a group of two or more are
  // named on standard error.
  platform::DbGoTop();
  double highest = platform::FieldGet(r.alias, "lpp").number();
  platform::Value xlpp = platform::EvalInArea(r.key);
  bool trusted = platform::HoldsExactValues(r.key);
  long xback = trusted ? 1 : 0;
  int group = 1;
  std::vector<std::uint32_t> untrusted;
  if (!trusted) untrusted.push_back(platform::RecNo());
  auto nameUntrusted = [&] {
    if (group < 2 || untrusted.empty()) return;
    std::string recnos;
    for (std::uint32_t n : untrusted) recnos += (recnos.empty() ? "" : ", ") + orvel::SL(n, 0);
    platform::StderrNote("Firma " + orvel::SL(s.it, 0) + ", rejestr " + std::string(r.table) + ", rekordy nr " +
                         recnos + std::string(": klucz równy innemu, ale odczytany z błędnych wartości pól - "
                                              "nie usunięto\n"_cp));
  };
  platform::DbSkip(1);
  while (!platform::Eof()) {
    const platform::Value key = platform::EvalInArea(r.key);
    trusted = platform::HoldsExactValues(r.key);
    if (key == xlpp) {
      ++group;
      if (!trusted) {
        untrusted.push_back(platform::RecNo());
        if (xback > 0) ++xback;
      } else {
        if (xback > 0) {
          platform::DbSkip(-xback);
          platform::FieldPut(r.alias, "z", Marker());
          platform::DbSkip(xback);
          platform::FieldPut(r.alias, "z", Marker());
          s.ok = false;
          s.okk = false;
        }
        xback = 1;
      }
    } else {
      nameUntrusted();
      xlpp = key;
      group = 1;
      untrusted.clear();
      if (!trusted) untrusted.push_back(platform::RecNo());
      xback = trusted ? 1 : 0;
    }
    const double lpp = platform::FieldGet(r.alias, "lpp").number();
    if (highest < lpp) highest = lpp;
    platform::DbSkip(1);
  }
  nameUntrusted();

  // Close every order, then the temporary file goes.
  platform::DbClearIndex();
  platform::FErase(tempIndex);

  // The number of entries deleted.
  int il = 0;

  // No duplicate: the register is left as it is.
  if (s.ok) {
    platform::QQOut(r.okText);
    orvel::ZAMKNIJ(r.alias);
    // What a run cut short after its pack kept unlisted is listed now.
    ListRemovedEntries(r, s);
    return highest;
  }

  // Delete every marked entry and mark its document; for an undo, the
  // documents' markers are recorded before any of them changes.
  orvel::OTWORZ(folder, "vat_ptu.dbf", "ptu", "lpg");
  orvel::OTWORZ(folder, "ks_dok.dbf", "dok", "lpp");
  // The delete needs both: one that did not open (another program holds it)
  // stops the pass here, before a document is marked for an entry that stays.
  platform::DbRequireAlias("ptu", "OTWORZ");
  platform::DbRequireAlias("dok", "OTWORZ");
  NoteDocumentsBefore(r, s.it);
  platform::DbSelectArea(r.alias);
  platform::DbGoTop();
  while (!platform::Eof()) {
    if (platform::FieldGet(r.alias, "z") == platform::Value(Marker())) {
      il = il + 1;
      platform::DbSelectArea("dok");
      if (platform::DbSeek(platform::FieldGet(r.alias, "lpp_ks"))) platform::FieldPut("dok", "z", Marker());
      platform::DbSelectArea(r.alias);
      r.deleteEntry(platform::Here());
    }
    platform::DbSkip(1);
  }
  orvel::ZAMKNIJ("dok");
  platform::DbSelectArea(r.alias);
  // Every entry the pack removes is kept first, in the company's archive of
  // the register in the temporary folder, so that a removal can be undone.
  orvel::MKDIR(ArchiveFolder());
  platform::DbPack(ArchivePath(r, s.it));
  orvel::ZAMKNIJ(r.alias);
  orvel::ZAMKNIJ("ptu");
  // The list a person reads names what the archive has just kept.
  ListRemovedEntries(r, s);

  orvel::INDEXON(folder + std::string(r.tableName), r.orders);

  platform::QQOut(std::string(r.deletedText) + orvel::SL(il, 0));
  platform::Sleep(100);

  s.st += "Firma" + orvel::SL(s.it, 0) + std::string(r.reportLabel) + orvel::SL(il, 0) + ") " + "\r\n";
  return highest;
}

}  // namespace repair
