#include "analysis/uncertainty/uncertainty_file.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <simdjson.h>

#include "analysis/common/current_task.h"
#include "analysis/common/number_text.h"
#include "analysis/common/run_error.h"
#include "analysis/input/file_text.h"
#include "analysis/input/json_object_file.h"

namespace mcsq::uncertainty {

namespace {

namespace dom = simdjson::dom;

using input::in_quotes;
using input::is_json_number;
using input::json_type_name;

class reader {
 public:
  explicit reader(std::string fn) : fn_(std::move(fn)) {}

  uncertainty_description run() {
    const input::file_text text(fn_, "the uncertainty file");
    dom::parser parser;
    dom::object top =
        input::read_top_object(parser, text, "the uncertainty file " + in_quotes(fn_), "be", "ie");
    uncertainty_description described{fn_, {}};
    for (std::string_view section : {"be", "ie"}) {
      dom::element events;
      if (top.at_key(section).get(events)) continue;
      read_section(section, events, described);
    }
    check_chains(described);
    return described;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw run_error("the uncertainty file " + in_quotes(fn_) + " " + what);
  }
  [[noreturn]] void fail_event(std::string_view section, std::string_view event,
                               const std::string& what) const {
    throw run_error("the uncertainty file " + in_quotes(fn_) + ", " + std::string(section) +
                    " event " + in_quotes(event) + ": " + what);
  }

  void read_section(std::string_view section, dom::element events,
                    uncertainty_description& described) {
    if (events.type() != dom::element_type::OBJECT) {
      fail("has " + std::string(json_type_name(events.type())) + " for the member " +
           in_quotes(section) + ", not an object from event names to distributions");
    }
    dom::object table = events.get_object().value_unsafe();
    std::unordered_set<std::string_view> seen;
    seen.reserve(table.size());
    for (auto [name, value] : table) {
      if (!seen.insert(name).second) {
        fail("names the " + std::string(section) + " event " + in_quotes(name) + " twice");
      }
      described.events.push_back(read_event(section, name, value));
    }
  }

  uncertain_event read_event(std::string_view section, std::string_view name, dom::element value) {
    uncertain_event out;
    out.name = std::string(name);
    out.is_ie = section == "ie";
    if (value.type() != dom::element_type::OBJECT) {
      fail_event(section, name,
                 "expected an object with one distribution or 'same_as', got " +
                     std::string(json_type_name(value.type())));
    }
    dom::object obj = value.get_object().value_unsafe();
    if (obj.size() != 1) fail_event(section, name, members_fault(obj));
    auto [kind, body] = *obj.begin();
    if (kind == "same_as") {
      std::string_view source;
      if (body.get_string().get(source)) {
        fail_event(section, name,
                   "'same_as' expects the name of an event, got " +
                       std::string(json_type_name(body.type())));
      }
      out.same_as.emplace(source);
      return out;
    }
    out.dist = read_distribution(section, name, kind, body);
    return out;
  }

  /// What is wrong with an event's object of other than one member: none,
  /// a member given twice, or two different ones.
  static std::string members_fault(dom::object obj) {
    const std::string expected = "expected exactly one member (a distribution or 'same_as'), got ";
    if (obj.size() == 0) return expected + "none";
    std::set<std::string_view> seen;
    for (auto [key, ignored] : obj) {
      if (seen.insert(key).second) continue;
      if (key == "same_as") return "'same_as' is given twice";
      return "the distribution " + in_quotes(key) + " is given twice";
    }
    auto it = obj.begin();
    std::string first = in_quotes((*it).key);
    ++it;
    std::string second = in_quotes((*it).key);
    if (obj.size() == 2) return expected + first + " and " + second;
    return expected + first + ", " + second + " and " + std::to_string(obj.size() - 2) + " more";
  }

  distribution read_distribution(std::string_view section, std::string_view name,
                                 std::string_view kind, dom::element body) {
    using f = distribution::family;
    struct shape {
      const char* name;
      f family;
      std::vector<std::vector<const char*>> groups;  // one member of each group
    };
    static const shape shapes[] = {
        {"lognormal", f::lognormal, {{"mean", "median"}, {"error_factor"}}},
        {"gamma", f::gamma, {{"shape"}, {"rate", "scale"}}},
        {"beta", f::beta, {{"alpha"}, {"beta"}}},
        {"uniform", f::uniform, {{"low"}, {"high"}}},
        {"loguniform", f::loguniform, {{"low"}, {"high"}}},
        {"normal", f::normal, {{"mean"}, {"sd"}}},
        {"point", f::point, {{"value"}}},
    };
    const shape* s = nullptr;
    for (const shape& candidate : shapes) {
      if (kind == candidate.name) s = &candidate;
    }
    const std::string where = std::string(kind);
    if (s == nullptr) {
      fail_event(section, name,
                 "unknown distribution " + in_quotes(kind) +
                     "; expected lognormal, gamma, beta, uniform, loguniform, normal, point "
                     "or same_as");
    }
    if (body.type() != dom::element_type::OBJECT) {
      fail_event(section, name,
                 where + ": expected an object of parameters, got " + json_type_name(body.type()));
    }
    std::map<std::string_view, double> given;
    dom::object parameters = body.get_object().value_unsafe();
    for (auto [key, v] : parameters) {
      bool known = false;
      for (const auto& group : s->groups) {
        for (const char* member : group) known = known || key == member;
      }
      if (!known) fail_event(section, name, where + ": unknown parameter " + in_quotes(key));
      if (given.count(key) != 0) {
        fail_event(section, name, where + ": the parameter " + in_quotes(key) + " is given twice");
      }
      if (!is_json_number(v.type())) {
        fail_event(section, name,
                   where + ": the parameter " + in_quotes(key) + " must be a number, got " +
                       json_type_name(v.type()));
      }
      double x = v.get_double().value_unsafe();
      if (!std::isfinite(x)) {
        fail_event(section, name, where + ": the parameter " + in_quotes(key) + " is not finite");
      }
      given[key] = x;
    }
    std::vector<std::string_view> chosen;
    for (const auto& group : s->groups) {
      const char* found = nullptr;
      for (const char* member : group) {
        if (given.count(member) == 0) continue;
        if (found != nullptr) {
          fail_event(
              section, name,
              where + ": give " + in_quotes(found) + " or " + in_quotes(member) + ", not both");
        }
        found = member;
      }
      if (found == nullptr) {
        std::string options = in_quotes(group[0]);
        for (std::size_t i = 1; i < group.size(); ++i) options += " or " + in_quotes(group[i]);
        fail_event(section, name, where + ": the parameter " + options + " is missing");
      }
      chosen.push_back(found);
    }
    auto value = [&](std::size_t i) { return given[chosen[i]]; };
    auto need = [&](bool ok, std::size_t i, const char* rule) {
      if (!ok) {
        fail_event(section, name,
                   where + ": the parameter " + in_quotes(chosen[i]) + " must be " + rule +
                       ", got " + double_text(value(i)));
      }
    };
    distribution d;
    d.kind = s->family;
    switch (s->family) {
      case f::lognormal: {
        need(value(0) > 0.0, 0, "greater than 0");
        need(value(1) > 1.0, 1, "greater than 1");
        double sigma = std::log(value(1)) / normal_95th;
        double mu = chosen[0] == std::string_view("median")
                        ? std::log(value(0))
                        : std::log(value(0)) - sigma * sigma / 2;
        d.a = mu;
        d.b = sigma;
        break;
      }
      case f::gamma:
        need(value(0) > 0.0, 0, "greater than 0");
        need(value(1) > 0.0, 1, "greater than 0");
        d.a = value(0);
        d.b = chosen[1] == std::string_view("rate") ? 1.0 / value(1) : value(1);
        need(std::isfinite(d.b) && d.b > 0.0, 1, "a rate whose inverse is a finite scale");
        break;
      case f::beta:
        need(value(0) > 0.0, 0, "greater than 0");
        need(value(1) > 0.0, 1, "greater than 0");
        d.a = value(0);
        d.b = value(1);
        break;
      case f::uniform:
        need(value(1) > value(0), 1, "greater than 'low'");
        d.a = value(0);
        d.b = value(1);
        break;
      case f::loguniform:
        need(value(0) > 0.0, 0, "greater than 0");
        need(value(1) > value(0), 1, "greater than 'low'");
        d.a = std::log(value(0));
        d.b = std::log(value(1));
        break;
      case f::normal:
        need(value(1) > 0.0, 1, "greater than 0");
        d.a = value(0);
        d.b = value(1);
        break;
      case f::point:
        d.a = value(0);
        break;
    }
    return d;
  }

  /// A `same_as` chain inside the file must end at an event with a
  /// distribution or at one the file does not name. Each event is walked
  /// once: a walk stops at an event whose chain is already known to end.
  void check_chains(const uncertainty_description& described) const {
    const std::size_t n = described.events.size();
    enum : std::uint8_t { unseen, on_walk, ends };
    std::vector<std::uint8_t> state(n, unseen);
    std::vector<std::size_t> next(n, n);  // the event the link names, n for none in the file
    for (bool ie : {false, true}) {
      std::unordered_map<std::string_view, std::size_t> by_name;
      by_name.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        if (described.events[i].is_ie == ie) by_name.emplace(described.events[i].name, i);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const uncertain_event& e = described.events[i];
        if (e.is_ie != ie || !e.same_as) continue;
        auto it = by_name.find(*e.same_as);
        if (it != by_name.end()) next[i] = it->second;
      }
    }
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < n; ++start) {
      walk.clear();
      std::size_t at = start;
      while (at != n && state[at] == unseen) {
        state[at] = on_walk;
        walk.push_back(at);
        at = described.events[at].same_as ? next[at] : n;
      }
      if (at != n && state[at] == on_walk) report_loop(described, next, at);
      for (std::size_t i : walk) state[i] = ends;
    }
  }

  /// The loop through event `first`: all its links when it is short, else
  /// its first few and its length.
  [[noreturn]] void report_loop(const uncertainty_description& described,
                                const std::vector<std::size_t>& next, std::size_t first) const {
    constexpr std::size_t shown = 4;  // links named of a long loop
    std::size_t length = 0;
    for (std::size_t at = first; length == 0 || at != first; at = next[at]) ++length;
    const uncertain_event& e = described.events[first];
    std::string path = in_quotes(e.name);
    std::size_t at = first;
    const std::size_t named = length <= shown + 2 ? length : shown;
    for (std::size_t i = 0; i < named; ++i) {
      at = next[at];
      path += " -> " + in_quotes(described.events[at].name);
    }
    const char* section = e.is_ie ? "ie" : "be";
    if (named == length) fail_event(section, e.name, "the 'same_as' chain " + path + " is a loop");
    fail_event(section, e.name,
               "the 'same_as' chain " + path + " -> ... -> " + in_quotes(e.name) +
                   " is a loop of " + std::to_string(length) + " events");
  }

  std::string fn_;
};

}  // namespace

uncertainty_description read_uncertainty_file(const std::string& fn) {
  task_scope reading("reading the uncertainty file '" + fn + "'");
  return reader(fn).run();
}

}  // namespace mcsq::uncertainty
