#include "analysis/sensitivity/case_file.h"

#include <cmath>
#include <map>
#include <new>
#include <set>
#include <string_view>

#include <simdjson.h>

#include "analysis/common/current_task.h"
#include "analysis/common/number_text.h"
#include "analysis/common/run_error.h"
#include "analysis/input/file_text.h"
#include "analysis/input/json_object_file.h"

namespace mcsq::sensitivity {

namespace {

namespace dom = simdjson::dom;

using input::in_quotes;
using input::is_json_number;
using input::json_type_name;

class reader {
 public:
  reader(std::string fn, std::string what) : fn_(std::move(fn)), what_(std::move(what)) {}

  case_file run() {
    task_scope reading("reading " + what_ + " '" + fn_ + "'");
    const input::file_text text(fn_, what_);
    dom::parser parser;
    dom::object top =
        input::read_top_object(parser, text, what_ + " " + in_quotes(fn_), "groups", "cases");
    case_file out;
    out.file = fn_;
    out.what = what_;
    dom::element member;
    if (!top.at_key("groups").get(member)) {
      out.has_groups = true;
      read_groups(member, out);
    }
    if (!top.at_key("cases").get(member)) {
      out.has_cases = true;
      read_cases(member, out);
    }
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw run_error(what_ + " " + in_quotes(fn_) + " " + what);
  }
  [[noreturn]] void fail_in(const std::string& where, const std::string& what) const {
    throw run_error(what_ + " " + in_quotes(fn_) + ", " + where + ": " + what);
  }

  void read_groups(dom::element groups, case_file& out) {
    if (groups.type() != dom::element_type::OBJECT) {
      fail("has " + std::string(json_type_name(groups.type())) +
           " for the member 'groups', not an object from group names to lists of basic events");
    }
    std::set<std::string_view> seen;
    dom::object table = groups.get_object().value_unsafe();
    for (auto [name, list] : table) {
      const std::string where = "group " + in_quotes(name);
      if (!seen.insert(name).second) fail("names the group " + in_quotes(name) + " twice");
      if (name.empty()) fail("has a group without a name");
      if (list.type() != dom::element_type::ARRAY) {
        fail_in(where, "expected an array of basic-event names, got " +
                           std::string(json_type_name(list.type())));
      }
      event_group g{std::string(name), {}};
      std::set<std::string_view> members;
      dom::array items = list.get_array().value_unsafe();
      for (dom::element item : items) {
        std::string_view member;
        if (item.get_string().get(member)) {
          fail_in(where, "expected the name of a basic event, got " +
                             std::string(json_type_name(item.type())));
        }
        if (!members.insert(member).second) fail_in(where, "lists " + in_quotes(member) + " twice");
        g.members.emplace_back(member);
      }
      if (g.members.empty()) fail_in(where, "lists no basic event");
      out.groups.push_back(std::move(g));
    }
  }

  void read_cases(dom::element cases, case_file& out) {
    if (cases.type() != dom::element_type::ARRAY) {
      fail("has " + std::string(json_type_name(cases.type())) +
           " for the member 'cases', not an array of cases");
    }
    std::set<std::string> names;
    std::size_t position = 0;
    dom::array items = cases.get_array().value_unsafe();
    for (dom::element item : items) {
      ++position;
      const std::string numbered = "case " + std::to_string(position);
      if (item.type() != dom::element_type::OBJECT) {
        fail_in(numbered, "expected an object with 'name' and 'set' or 'scale', got " +
                              std::string(json_type_name(item.type())));
      }
      dom::object obj = item.get_object().value_unsafe();
      std::set<std::string_view> seen;
      for (auto [key, value] : obj) {
        if (!seen.insert(key).second) fail_in(numbered, "gives the member " + in_quotes(key) + " twice");
        if (key != "name" && key != "set" && key != "scale") {
          fail_in(numbered,
                  "has the member " + in_quotes(key) + "; only 'name', 'set' and 'scale' are known");
        }
      }
      dom::element name_element;
      if (obj.at_key("name").get(name_element)) fail_in(numbered, "has no 'name'");
      std::string_view name;
      if (name_element.get_string().get(name)) {
        fail_in(numbered,
                "'name' must be a string, got " + std::string(json_type_name(name_element.type())));
      }
      if (name.empty()) fail_in(numbered, "'name' is empty");
      const std::string where = "case " + in_quotes(name);
      if (!names.insert(std::string(name)).second) {
        fail("names two cases " + in_quotes(name) + "; every case needs a name of its own");
      }
      what_if_case c{std::string(name), {}};
      std::map<std::string_view, const char*> targets;  // name -> the member that gives it
      for (const char* kind : {"set", "scale"}) {
        dom::element changes;
        if (obj.at_key(kind).get(changes)) continue;
        const bool scale = kind == std::string_view("scale");
        if (changes.type() != dom::element_type::OBJECT) {
          fail_in(where, "'" + std::string(kind) + "' must be an object from names to " +
                             (scale ? "factors" : "values") + ", got " +
                             json_type_name(changes.type()));
        }
        dom::object table = changes.get_object().value_unsafe();
        for (auto [target, value] : table) {
          const std::string at = "'" + std::string(kind) + "' " + in_quotes(target);
          if (auto [it, added] = targets.emplace(target, kind); !added) {
            fail_in(where, it->second == kind
                               ? "'" + std::string(kind) + "' gives " + in_quotes(target) +
                                     " twice; give each name one change"
                               : in_quotes(target) +
                                     " is in both 'set' and 'scale'; give each name one change");
          }
          if (!is_json_number(value.type())) {
            fail_in(where, at + " must be a number, got " + json_type_name(value.type()));
          }
          double x = value.get_double().value_unsafe();
          if (!std::isfinite(x)) fail_in(where, at + " is not finite");
          if (x < 0.0) fail_in(where, at + " must not be negative, got " + double_text(x));
          c.changes.push_back({std::string(target), scale, x});
        }
      }
      if (c.changes.empty()) {
        fail_in(where, "changes nothing; give 'set' or 'scale' with at least one name");
      }
      out.cases.push_back(std::move(c));
    }
  }

  std::string fn_, what_;
};

}  // namespace

case_file read_case_file(const std::string& fn, const std::string& what) {
  return reader(fn, what).run();
}

}  // namespace mcsq::sensitivity
