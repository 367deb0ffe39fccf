// The engine registry: component engines (data and order) are loaded by name
// and combined into the engines that tables are opened with. The functions the
// system calls (DbeLoad, DbeBuild, DbeSetDefault, DbeInfo) are declared in
// platform/workarea/workarea.h; this header is what the work areas ask.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/index/order_driver.h"

namespace platform::dbe {

// The index file format of an order component: its driver's.
using IndexFormat = index::IndexFormat;

struct Engine {
  std::string name;       // upper case, e.g. "FOXCDX"
  std::string data;       // data component, e.g. "FOXDBE"
  std::string order;      // order component, e.g. "CDXDBE"
  IndexFormat format{};  // the order component's, set when the engine is built
  // The order component's driver: what the engine's index files are and can do.
  const index::OrderDriver& Orders() const { return index::OrderDriverFor(format); }
  // True when opening a table also opens its structural index (same name,
  // the format's extension).
  bool StructuralIndex() const { return Orders().HasStructuralIndex(); }
  // Extension of the engine's index files, with the dot.
  std::string IndexExtension() const { return std::string(Orders().Extension()); }
};

// The registered engine of that name (any case); an empty name means the
// default engine. Nothing when there is no such engine.
std::optional<Engine> Find(std::string_view name);
std::string DefaultName();

// Test hooks: a component that is not loadable fails DbeLoad (and is unloaded
// if it was loaded); ResetForTests restores the state at process start, where
// "DBFDBE" and "NTXDBE" are loaded, "DBFNTX" is built and is the default.
void SetLoadableForTests(std::string_view component, bool loadable);
void ResetForTests();

}  // namespace platform::dbe

namespace platform {
inline void DbeSetLoadableForTests(std::string_view name, bool loadable) {
  dbe::SetLoadableForTests(name, loadable);
}
}  // namespace platform
