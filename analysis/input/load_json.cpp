#include "analysis/input/load_json.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include <simdjson.h>

#include "analysis/common/run_error.h"
#include "analysis/input/file_text.h"
#include "analysis/input/json_number.h"
#include "analysis/input/json_object_file.h"
#include "analysis/input/json_position.h"

namespace mcsq::input {

namespace {

namespace od = simdjson::ondemand;

std::string_view trim_back(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

const char* type_name(od::json_type t) {
  switch (t) {
    case od::json_type::array:
      return "array";
    case od::json_type::object:
      return "object";
    case od::json_type::number:
      return "number";
    case od::json_type::string:
      return "string";
    case od::json_type::boolean:
      return "boolean";
    case od::json_type::null:
      return "null";
  }
  return "value";
}

/// One of the three members as found: absent, or its content, or the first
/// reason why it cannot be used (reported only once the whole document has
/// been checked as JSON, in the order of the members).
template <class T>
struct member {
  bool present = false;
  std::string fault;
  T content;
};

/// Nesting beyond this is refused rather than followed down the stack.
constexpr int max_depth = 1024;

class loader {
 public:
  loader(const std::string& fn, symbol_table& names, const file_text& text)
      : fn_(fn), names_(names), begin_(text.data()), size_(text.size()) {}

  std::tuple<cutset_list, event_table, event_table> run(od::parser& parser, const file_text& text) {
    if (auto e = parser.iterate(text.view()).get(doc_)) parse_failure(e, nullptr);
    have_doc_ = true;

    od::json_type top = take(doc_.type());
    if (top != od::json_type::object) {
      check_document_scalar_or_array(top);
      finish_document();
      throw run_error("the cut-set file " + in_quotes(fn_) + " holds a JSON " + type_name(top) +
                      ", not an object with the members 'ie_data', 'be_data' and 'cutsets'");
    }

    od::object obj = take(doc_.get_object());
    for (auto f : obj) {
      od::field field = take(std::move(f));
      std::string_view key = take(field.unescaped_key());
      od::value& v = field.value();
      if (key == "ie_data") {
        bool again = ies_.present;
        ies_ = {};
        read_table(v, "ie_data", ies_);
        if (again) given_twice(ies_, "ie_data");
      } else if (key == "be_data") {
        bool again = bes_.present;
        bes_ = {};
        read_table(v, "be_data", bes_);
        if (again) given_twice(bes_, "be_data");
      } else if (key == "cutsets") {
        bool again = cutsets_.present;
        cutsets_ = {};
        read_cutsets(v);
        if (again) given_twice(cutsets_, "cutsets");
      } else {
        visit(v, 1);
      }
    }
    finish_document();

    settle(ies_, "ie_data");
    settle(bes_, "be_data");
    settle(cutsets_, "cutsets");
    return {std::move(cutsets_.content), std::move(ies_.content), std::move(bes_.content)};
  }

 private:
  /// Two copies of a member: taking either would silently drop the other.
  template <class T>
  void given_twice(member<T>& m, const char* name) {
    m.fault = "the cut-set file " + in_quotes(fn_) + " has the member '" + name +
              "' twice; which of the two counts is ambiguous";
  }

  template <class T>
  void settle(const member<T>& m, const char* name) {
    if (!m.present)
      throw run_error("the cut-set file " + in_quotes(fn_) + " has no member '" + name + "'");
    if (!m.fault.empty()) throw run_error(m.fault);
  }

  std::string in_file() const { return "in the cut-set file " + in_quotes(fn_) + ": "; }

  [[noreturn]] void parse_failure(simdjson::error_code e, const char* where) {
    // The parser's buffers did not fit: the file may be fine.
    if (e == simdjson::MEMALLOC) throw std::bad_alloc();
    std::string msg =
        "the cut-set file " + in_quotes(fn_) + " is not valid JSON: " + simdjson::error_message(e);
    const std::string_view text(begin_, size_);
    std::size_t offset = size_;
    if (e == simdjson::UTF8_ERROR) {
      offset = first_invalid_utf8(text);
    } else if (e == simdjson::UNCLOSED_STRING) {
      offset = unclosed_string(text);
    } else if (e == simdjson::UNESCAPED_CHARS) {
      offset = unescaped_control(text);
    } else if (e != simdjson::INCOMPLETE_ARRAY_OR_OBJECT && e != simdjson::EMPTY) {
      // The parser stops at the token at fault, or just past it.
      if (where == nullptr && have_doc_) {
        const char* p = nullptr;
        if (doc_.current_location().get(p) == simdjson::SUCCESS) where = p;
      }
      if (where != nullptr && where >= begin_ && where < begin_ + size_)
        offset = static_cast<std::size_t>(where - begin_);
    }
    if (offset < size_) {
      msg += " (at " + line_and_column(text, offset) + ")";
    } else if (e != simdjson::EMPTY) {
      msg += " (at the end of the file)";
    }
    throw run_error(msg);
  }

  template <class T>
  T take(simdjson::simdjson_result<T>&& r) {
    T v;
    if (auto e = std::move(r).get(v)) parse_failure(e, nullptr);
    return v;
  }

  /// Past the top-level value only the end of the file may follow.
  void finish_document() {
    const char* rest = nullptr;
    if (doc_.current_location().get(rest) == simdjson::SUCCESS)
      parse_failure(simdjson::TRAILING_CONTENT, rest);
  }

  /// Whether a scalar token that is not a string is a valid number or literal.
  static bool atom_ok(std::string_view token, od::json_type t) {
    switch (t) {
      case od::json_type::number:
        return json_number(token).has_value();
      case od::json_type::boolean:
        return token == "true" || token == "false";
      case od::json_type::null:
        return token == "null";
      default:
        return false;
    }
  }

  /// Checks a scalar token that is not a string: a number or a literal.
  void check_atom(od::value& v, od::json_type t) {
    std::string_view token = trim_back(v.raw_json_token());
    if (!atom_ok(token, t))
      parse_failure(t == od::json_type::number ? simdjson::NUMBER_ERROR : simdjson::T_ATOM_ERROR,
                    token.data());
  }

  /// Walks a value that the loader does not use, so that it is checked as JSON
  /// all the same.
  void visit(od::value& v, int depth) {
    if (depth > max_depth) parse_failure(simdjson::DEPTH_ERROR, v.raw_json_token().data());
    od::json_type t = take(v.type());
    switch (t) {
      case od::json_type::object: {
        od::object obj = take(v.get_object());
        for (auto f : obj) {
          od::field field = take(std::move(f));
          take(field.unescaped_key());
          visit(field.value(), depth + 1);
        }
        break;
      }
      case od::json_type::array: {
        od::array arr = take(v.get_array());
        for (auto e : arr) {
          od::value el = take(std::move(e));
          visit(el, depth + 1);
        }
        break;
      }
      case od::json_type::string:
        take(v.get_string());
        break;
      default:
        check_atom(v, t);
    }
  }

  void check_document_scalar_or_array(od::json_type t) {
    if (t == od::json_type::array) {
      od::array arr = take(doc_.get_array());
      for (auto e : arr) {
        od::value el = take(std::move(e));
        visit(el, 1);
      }
      return;
    }
    std::string_view token = trim_back(take(doc_.raw_json_token()));
    bool ok;
    if (t == od::json_type::string) {
      std::string_view s;
      ok = doc_.get_string().get(s) == simdjson::SUCCESS;
    } else {
      ok = atom_ok(token, t);
    }
    if (!ok) parse_failure(simdjson::T_ATOM_ERROR, token.data());
  }

  /// The name of a string value: straight from the file when it holds no
  /// escape, else unescaped by the parser (into its own buffer, which lives as
  /// long as the document).
  std::string_view string_of(od::value& v) {
    std::string_view token = trim_back(v.raw_json_token());
    if (token.size() >= 2 && token.back() == '"') {
      std::string_view inner = token.substr(1, token.size() - 2);
      bool escaped = false;
      for (char c : inner) escaped |= c == '\\';
      if (!escaped) return inner;
    }
    return take(v.get_string());
  }

  /// The names of the cut sets are looked up a few names behind the parse:
  /// the slot of each is prefetched when it is read and used `depth` names
  /// later, so that the lookups of a large list overlap their cache misses.
  /// Resolving in reading order keeps the ids in order of first appearance.
  struct lookahead {
    static constexpr std::size_t depth = 16;
    struct entry {
      std::string_view name;
      std::uint64_t hash;
      std::size_t at;
    };
    entry ring[depth];
    std::size_t first = 0, count = 0;
  };

  void resolve_oldest(lookahead& la, cutset_list& list) {
    const auto& e = la.ring[la.first];
    list.elements()[e.at] = names_.intern(e.name, e.hash);
    la.first = (la.first + 1) % lookahead::depth;
    --la.count;
  }

  void add_name(lookahead& la, cutset_list& list, std::string_view name) {
    std::uint64_t h = symbol_table::hash(name);
    names_.prefetch(h);
    if (la.count == lookahead::depth) resolve_oldest(la, list);
    list.add(no_symbol);  // filled in by resolve_oldest
    la.ring[(la.first + la.count) % lookahead::depth] = {name, h, list.elements().size() - 1};
    ++la.count;
  }

  void read_table(od::value& v, const char* table, member<event_table>& into) {
    into.present = true;
    od::json_type t = take(v.type());
    if (t != od::json_type::object) {
      visit(v, 1);
      into.fault = in_file() + "the member '" + table + "' is a JSON " + type_name(t) +
                   ", not an object of events";
      return;
    }
    od::object obj = take(v.get_object());
    for (auto f : obj) {
      od::field field = take(std::move(f));
      symbol name = names_.intern(take(field.unescaped_key()));
      od::value& value = field.value();
      od::json_type vt = take(value.type());
      event_value ev;
      switch (vt) {
        case od::json_type::number: {
          std::string_view token = trim_back(value.raw_json_token());
          auto d = json_number(token);
          if (!d) parse_failure(simdjson::NUMBER_ERROR, token.data());
          if (!std::isfinite(*d) && into.fault.empty()) {
            into.fault = in_file() + "the value " + std::string(token) + " of the event '" +
                         std::string(names_.name(name)) + "' in the member '" + table +
                         "' is beyond the range of a double";
          }
          ev = event_value::of(*d);
          break;
        }
        case od::json_type::string: {
          std::string_view text = take(value.get_string());
          // A text that holds a number is read where it is used; one whose
          // number is no finite double is refused here, as the number is.
          if (auto d = parse_decimal(text); d && !std::isfinite(*d) && into.fault.empty()) {
            into.fault = in_file() + "the value \"" + std::string(text) + "\" of the event '" +
                         std::string(names_.name(name)) + "' in the member '" + table +
                         "' is not a finite number";
          }
          ev = event_value::of_text(text);
          break;
        }
        default:
          visit(value, 2);
          ev = event_value::of_other(type_name(vt));
      }
      if (!into.content.insert(name, std::move(ev)) && into.fault.empty()) {
        into.fault = in_file() + "the event '" + std::string(names_.name(name)) +
                     "' is given twice in the member '" + table +
                     "'; which of its values counts is ambiguous";
      }
    }
  }

  void read_cutsets(od::value& v) {
    member<cutset_list>& into = cutsets_;
    into.present = true;
    od::json_type t = take(v.type());
    if (t != od::json_type::array) {
      visit(v, 1);
      into.fault = in_file() + "the member 'cutsets' is a JSON " + type_name(t) +
                   ", not an array of cut sets";
      return;
    }
    // Every name takes at least three bytes ("" and a separator), every cut set
    // at least three ([] and a separator): reserving that much address space
    // up front means the lists never move while they grow; pages that are
    // never written cost no memory.
    const char* here = v.raw_json_token().data();
    std::size_t rest = static_cast<std::size_t>(begin_ + size_ - here);
    into.content.reserve(rest / 3 + 1, rest / 3 + 1);

    od::array rows = take(v.get_array());
    lookahead la;
    std::size_t position = 0;
    for (auto r : rows) {
      ++position;
      od::value row = take(std::move(r));
      od::json_type rt = take(row.type());
      if (rt != od::json_type::array) {
        visit(row, 2);
        bad_cutset(position, "is a JSON " + std::string(type_name(rt)) + ", not an array of names");
        into.content.close_row();
        continue;
      }
      od::array elements = take(row.get_array());
      std::size_t index = 0;
      for (auto e : elements) {
        ++index;
        od::value el = take(std::move(e));
        // The first byte tells a string; anything else is checked in full.
        std::string_view token = el.raw_json_token();
        if (!token.empty() && token.front() == '"') {
          add_name(la, into.content, string_of(el));
          continue;
        }
        od::json_type et = take(el.type());
        visit(el, 3);
        bad_cutset(position, "has a JSON " + std::string(type_name(et)) + " as its element " +
                                 std::to_string(index) + ", where an event name belongs");
      }
      into.content.close_row();
    }
    while (la.count > 0) resolve_oldest(la, into.content);
  }

  void bad_cutset(std::size_t position, const std::string& what) {
    if (!cutsets_.fault.empty()) return;
    cutsets_.fault = in_file() + "cut set " + std::to_string(position) +
                     " of the member 'cutsets' (counted from 1) " + what;
  }

  const std::string& fn_;
  symbol_table& names_;
  const char* begin_;
  std::size_t size_;
  od::document doc_;
  bool have_doc_ = false;
  member<event_table> ies_;
  member<event_table> bes_;
  member<cutset_list> cutsets_;
};

}  // namespace

std::tuple<cutset_list, event_table, event_table> load_json(const std::optional<std::string>& fn,
                                                            symbol_table& names) {
  if (!fn) throw run_error("no cut-set file was given: the option --json_file names it");
  const file_text text(*fn, "the cut-set file");
  od::parser parser;
  loader l(*fn, names, text);
  return l.run(parser, text);
}

}  // namespace mcsq::input
