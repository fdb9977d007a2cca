#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/common/run_error.h"

namespace mcsq::engine {

/// The printable forms of a diagram that both engines share, written once
/// over the node API (`is_constant`, `is_true`, `high`, `low`, `var_index`,
/// `id`) and the manager's `var_count` and `var_name(index)`.

/// `text` as a JSON string literal, quotes included. Bytes from 0x80 up pass
/// through: names come from a JSON document, so they are UTF-8 already.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += hex[u >> 4];
          out += hex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

/// The ite(VAR, HIGH, LOW) text of a node, "TRUE" and "FALSE" for the
/// constants. Shared subdiagrams are written out at every use, so the text
/// grows with the number of paths: meant for small diagrams and diagnostics.
template <class Manager, class Node>
std::string ite_text(const Manager& bdd, const Node& n) {
  if (n.is_constant()) return n.is_true() ? "TRUE" : "FALSE";
  std::string text = "ite(";
  text += bdd.var_name(n.var_index());
  text += ", ";
  text += ite_text(bdd, n.high());
  text += ", ";
  text += ite_text(bdd, n.low());
  text += ')';
  return text;
}

/// Writes the diagram below `roots` to `path` as one JSON object:
///
///   {"engine": "...", "variables": [names in declaration order],
///    "false": 0, "true": 1,
///    "nodes": [{"id": 2, "var": "NAME", "high": 1, "low": 0}, ...],
///    "roots": [ids, in the order given]}
///
/// A record stands for a function, not for a stored node: with complement
/// edges a node and its negation are two records, their children the true
/// cofactors. Ids are dense and given out children first, so a record only
/// refers to ids above it in the file; the constants are always 0 and 1.
/// The file is the same for every engine up to the order of its records.
template <class Manager, class Node>
void write_dump_json(const std::string& path, std::string_view engine, const Manager& bdd,
                     std::span<const Node> roots) {
  struct closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, closer> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    throw run_error("cannot open the BDD dump file '" + path + "' for writing: " +
                    std::strerror(errno));
  }

  std::string out;
  out.reserve(1 << 16);
  bool failed = false;
  auto flush = [&](bool force) {
    if (!force && out.size() < (1u << 16)) return;
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), file.get()) != out.size()) failed = true;
    out.clear();
  };

  out += "{\n  \"engine\": ";
  append_json_string(out, engine);
  out += ",\n  \"variables\": [";
  for (std::size_t v = 0; v < bdd.var_count(); ++v) {
    if (v > 0) out += ", ";
    append_json_string(out, bdd.var_name(static_cast<std::uint32_t>(v)));
    flush(false);
  }
  out += "],\n  \"false\": 0,\n  \"true\": 1,\n  \"nodes\": [";

  // Depth-first, children before parents, with an explicit stack: a path may
  // pass every declared variable, far deeper than the call stack allows.
  tsl::hopscotch_map<std::uint64_t, std::uint64_t> number;
  std::uint64_t next = 2;
  auto number_of = [&](const Node& n) -> std::uint64_t {
    if (n.is_constant()) return n.is_true() ? 1 : 0;
    return number.at(n.id());
  };
  struct frame {
    Node n;
    bool expanded;
  };
  std::vector<frame> stack;
  bool first_record = true;
  for (const Node& root : roots) {
    if (root.is_constant() || number.contains(root.id())) continue;
    stack.push_back({root, false});
    while (!stack.empty()) {
      if (!stack.back().expanded) {
        if (number.contains(stack.back().n.id())) {
          stack.pop_back();
          continue;
        }
        stack.back().expanded = true;
        Node high = stack.back().n.high();
        Node low = stack.back().n.low();
        // Low is pushed first so that the high branch is numbered first.
        for (Node* child : {&low, &high}) {
          if (!child->is_constant() && !number.contains(child->id())) {
            stack.push_back({std::move(*child), false});
          }
        }
        continue;
      }
      Node n = std::move(stack.back().n);
      stack.pop_back();
      std::uint64_t id = next++;
      number.emplace(n.id(), id);
      out += first_record ? "\n    " : ",\n    ";
      first_record = false;
      out += "{\"id\": " + std::to_string(id) + ", \"var\": ";
      append_json_string(out, bdd.var_name(n.var_index()));
      out += ", \"high\": " + std::to_string(number_of(n.high()));
      out += ", \"low\": " + std::to_string(number_of(n.low())) + "}";
      flush(false);
    }
  }
  out += first_record ? "],\n  \"roots\": [" : "\n  ],\n  \"roots\": [";
  for (std::size_t r = 0; r < roots.size(); ++r) {
    if (r > 0) out += ", ";
    out += std::to_string(number_of(roots[r]));
  }
  out += "]\n}\n";
  flush(true);
  if (std::fclose(file.release()) != 0) failed = true;
  if (failed) throw run_error("cannot write the BDD dump file '" + path + "'");
}

}  // namespace mcsq::engine
