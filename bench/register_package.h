// A generated package of one company whose sales register has a given number
// of entries (1,000 groups of duplicates) and whose purchase register is
// empty, made in a folder of its own and entered, with the console, the table
// engines and the run's environment set up as a run sets them; the areas are
// closed, the folder left and removed with the object.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "dbesys/dbesys.h"
#include "platform/console/console.h"
#include "platform/workarea/workarea.h"
#include "repair/run_environment.h"
#include "tools/builder/package_builder.h"

namespace benchrun {

class RegisterPackage {
 public:
  RegisterPackage(const std::string& name, int entries) {
    old_ = std::filesystem::current_path();
    root_ = std::filesystem::temp_directory_path() / ("wirdan-bench-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, entries, 1000, 2, 0)};
    p.companies[0].purchase.clear();
    pkgbuild::Build(root_, p);
    std::filesystem::current_path(root_);
    platform::ConsoleSelectBackend(platform::ConsoleBackend::Headless);
    dbeSys();
    repair::OpenRunEnvironment();
  }
  ~RegisterPackage() {
    platform::DbCloseAll();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(root_);
  }
  RegisterPackage(const RegisterPackage&) = delete;
  RegisterPackage& operator=(const RegisterPackage&) = delete;

  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path old_, root_;
};

}  // namespace benchrun
