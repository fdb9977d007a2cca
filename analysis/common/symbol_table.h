#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <tsl/hopscotch_map.h>

namespace mcsq {

/// Every event name of a run is interned once; the rest of the run works with
/// these dense ids. Ids are given out from 0 in order of first appearance.
using symbol = std::uint32_t;
inline constexpr symbol no_symbol = UINT32_MAX;

/// The names of a run. A name's bytes are stored once, in blocks that never
/// move, so the views handed out stay valid for the table's lifetime.
class symbol_table {
 public:
  symbol_table() = default;
  symbol_table(const symbol_table&) = delete;
  symbol_table& operator=(const symbol_table&) = delete;
  symbol_table(symbol_table&&) = default;
  symbol_table& operator=(symbol_table&&) = default;

  /// The id of `name`, adding it when it is new.
  symbol intern(std::string_view name);
  /// The id of `name`, or `no_symbol` when it was never interned.
  symbol find(std::string_view name) const;
  std::string_view name(symbol id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }

 private:
  struct view_hash {
    std::size_t operator()(std::string_view s) const noexcept;
  };
  std::string_view store(std::string_view name);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_free_ = 0;
  char* block_next_ = nullptr;
  std::vector<std::string_view> names_;
  tsl::hopscotch_map<std::string_view, symbol, view_hash> index_;
};

}  // namespace mcsq
