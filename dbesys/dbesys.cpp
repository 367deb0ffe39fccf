#include "dbesys/dbesys.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/callstack/callstack.h"
#include "platform/collation/collation.h"
#include "platform/console/dialogs.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"

using namespace platform::literals;

namespace {

// The Polish alphabet: the 35 capital letters in alphabetical order, then the
// 35 small ones in the same order.
constexpr std::string_view kAlphabet =
    "AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻaąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż"_cp;

constexpr int kPolishCollation = 16;

struct EngineStep {
  bool build;                 // combine (true) or load (false)
  std::string_view name;
  std::string_view data;      // for a combination
  std::string_view order;
  std::string_view message;   // shown when the step fails
};

constexpr EngineStep kEngineSteps[] = {
    {false, "DBFDBE", {}, {}, "Nie mogę załadować DBF-DBE"_cp},
    {false, "NTXDBE", {}, {}, "Nie mogę załadować NTX-DBE"_cp},
    {true, "DBFNTX", "DBFDBE", "NTXDBE", "Nie mogę utworzyć DBF-NTX (engine)"_cp},
    {false, "FOXDBE", {}, {}, "Nie mogę załadować FOX-DBE"_cp},
    {false, "CDXDBE", {}, {}, "Nie mogę załadować CDX-DBE"_cp},
    {true, "FOXCDX", "FOXDBE", "CDXDBE", "Nie mogę utworzyć FOX-CDX (engine)"_cp},
};

}  // namespace

namespace dbesys {

platform::List PolishCollation() {
  std::vector<int> weight(256, 0);
  int l = 0;
  for (int c = 65; c <= 254; ++c) {
    auto p = kAlphabet.find(static_cast<char>(c));
    if (p != std::string_view::npos) {
      weight[c] = 64 + static_cast<int>(p) + 1;
      l = std::max(l, weight[c]);
    }
  }
  int k = 0;
  for (int c = 0; c <= 255; ++c) {
    if (weight[c] > 0) continue;
    weight[c] = k;
    k = k + 1;
    if (k == 65) k = l + 1;
  }
  platform::List table;
  table.reserve(256);
  for (int w : weight) table.emplace_back(w);
  return table;
}

}  // namespace dbesys

void dbeSys() {
  ROUTINE("DBESYS");

  // Numbered settings.
  platform::Set(platform::kSetEngineSetupFirst, 1);
  platform::Set(platform::kSetDateFormat,
                platform::SetIsOn(platform::kSetCentury) ? "yyyy.mm.dd" : "yy.mm.dd");
  platform::Set(platform::kSetEngineSetupLast, 0);

  // The Polish collation, registered and selected as collation 16.
  platform::SetCollationTable(kPolishCollation, dbesys::PolishCollation());
  platform::SetCollation(kPolishCollation);

  // The engines; a step that fails is reported and the set-up goes on.
  for (const auto& step : kEngineSteps) {
    bool done = step.build ? platform::DbeBuild(step.name, step.data, step.order)
                           : platform::DbeLoad(step.name, true);
    if (!done) platform::Alert(step.message, {"OK"});
  }

  // The default engine, whatever the steps above achieved.
  platform::DbeSetDefault("FOXCDX");

  // Settings of the default engine's data and order components.
  platform::DbeInfo(platform::kDbeData, platform::kDbeDataSetupSwitch, true);
  platform::DbeInfo(platform::kDbeOrder, platform::kDbeOrderSetupFirst, 2);
  platform::DbeInfo(platform::kDbeOrder, platform::kDbeOrderSetupSecond, 2);
}
