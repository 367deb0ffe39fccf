// The engine registry: which components are loaded, which combined engines are
// built from them, the default engine and the components' own settings.
#include "platform/dbe/dbe.h"

#include <map>
#include <set>
#include <vector>

#include "platform/value/value.h"
#include "platform/workarea/workarea.h"

namespace platform::dbe {
namespace {

enum class Kind { Data, Order };

struct Component {
  std::string_view name;
  Kind kind;
  const index::OrderDriver* driver;  // order components only
  // The settings the component knows, with their values at load.
  std::vector<std::pair<int, Value>> settings;
};

// The components this platform offers. Their numbered settings are kept and
// answered but change nothing in these engines.
const std::vector<Component>& Components() {
  static const std::vector<Component> components = {
      {"DBFDBE", Kind::Data, nullptr, {{kDbeDataSetupSwitch, false}}},
      {"FOXDBE", Kind::Data, nullptr, {{kDbeDataSetupSwitch, false}}},
      {"NTXDBE", Kind::Order, &index::NtxDriver(), {{kDbeOrderSetupFirst, 1}, {kDbeOrderSetupSecond, 1}}},
      {"CDXDBE", Kind::Order, &index::CdxDriver(), {{kDbeOrderSetupFirst, 1}, {kDbeOrderSetupSecond, 1}}},
  };
  return components;
}

const Component* FindComponent(std::string_view name) {
  std::string upper = Upper(name);
  for (const auto& c : Components())
    if (c.name == upper) return &c;
  return nullptr;
}

struct Registry {
  std::set<std::string> loaded;
  std::set<std::string> unloadable;
  std::map<std::string, Engine> engines;
  std::map<std::string, std::map<int, Value>> settings;  // by component
  std::string defaultEngine;
};

void LoadComponent(Registry& r, const Component& c) {
  if (!r.loaded.insert(std::string(c.name)).second) return;
  auto& s = r.settings[std::string(c.name)];
  s.clear();
  for (const auto& [number, value] : c.settings) s[number] = value;
}

bool BuildEngine(Registry& r, std::string_view name, std::string_view data, std::string_view order) {
  const Component* d = FindComponent(data);
  const Component* o = FindComponent(order);
  if (name.empty() || !d || !o || d->kind != Kind::Data || o->kind != Kind::Order) return false;
  if (!r.loaded.count(std::string(d->name)) || !r.loaded.count(std::string(o->name))) return false;
  Engine e;
  e.name = Upper(name);
  e.data = std::string(d->name);
  e.order = std::string(o->name);
  e.format = o->driver->Format();
  r.engines[e.name] = e;
  return true;
}

void StartState(Registry& r) {
  r = Registry{};
  LoadComponent(r, *FindComponent("DBFDBE"));
  LoadComponent(r, *FindComponent("NTXDBE"));
  BuildEngine(r, "DBFNTX", "DBFDBE", "NTXDBE");
  r.defaultEngine = "DBFNTX";
}

Registry& State() {
  static Registry r = [] {
    Registry s;
    StartState(s);
    return s;
  }();
  return r;
}

}  // namespace

std::optional<Engine> Find(std::string_view name) {
  auto& r = State();
  std::string key = name.empty() ? r.defaultEngine : Upper(name);
  auto it = r.engines.find(key);
  if (it == r.engines.end()) return std::nullopt;
  // An engine whose components were unloaded since it was built is gone.
  if (!r.loaded.count(it->second.data) || !r.loaded.count(it->second.order)) return std::nullopt;
  return it->second;
}

std::string DefaultName() { return State().defaultEngine; }

void SetLoadableForTests(std::string_view component, bool loadable) {
  auto& r = State();
  std::string upper = Upper(component);
  if (loadable) {
    r.unloadable.erase(upper);
  } else {
    r.unloadable.insert(upper);
    r.loaded.erase(upper);
  }
}

void ResetForTests() { StartState(State()); }

}  // namespace platform::dbe

namespace platform {

bool DbeLoad(std::string_view name, bool /*hidden*/) {
  auto& r = dbe::State();
  const dbe::Component* c = dbe::FindComponent(name);
  if (!c || r.unloadable.count(std::string(c->name))) return false;
  dbe::LoadComponent(r, *c);
  return true;
}

bool DbeBuild(std::string_view name, std::string_view dataEngine, std::string_view orderEngine) {
  return dbe::BuildEngine(dbe::State(), name, dataEngine, orderEngine);
}

// An engine that is not registered leaves the default as it is; the answer is
// then empty.
std::string DbeSetDefault(std::string_view name) {
  auto& r = dbe::State();
  if (!dbe::Find(name)) return {};
  std::string previous = r.defaultEngine;
  r.defaultEngine = Upper(name);
  return previous;
}

std::string DbeSetDefault() { return dbe::State().defaultEngine; }

Value DbeInfo(int component, int setting, const Value& value) {
  auto& r = dbe::State();
  auto engine = dbe::Find({});
  if (!engine || (component != kDbeData && component != kDbeOrder)) return {};
  auto& settings = r.settings[component == kDbeData ? engine->data : engine->order];
  auto it = settings.find(setting);
  if (it == settings.end()) return {};
  Value old = it->second;
  if (!value.IsNil()) it->second = value;
  return old;
}

}  // namespace platform
