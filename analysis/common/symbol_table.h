#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace mcsq {

/// Every event name of a run is interned once; the rest of the run works with
/// these dense ids. Ids are given out from 0 in order of first appearance.
using symbol = std::uint32_t;
inline constexpr symbol no_symbol = UINT32_MAX;

/// The names of a run. A name's bytes are stored once, in blocks that never
/// move, so the views handed out stay valid for the table's lifetime.
///
/// Loading a large model interns every name of every cut set, millions of
/// times over thousands of distinct names, so the lookup is built for that:
/// an open-addressing index whose slot holds a name's length and its first
/// and last eight bytes, so that a name of up to 16 bytes is found and
/// compared in one cache line, with no trip to the stored bytes.
class symbol_table {
 public:
  symbol_table() = default;
  symbol_table(const symbol_table&) = delete;
  symbol_table& operator=(const symbol_table&) = delete;
  symbol_table(symbol_table&&) = default;
  symbol_table& operator=(symbol_table&&) = default;

  /// The id of `name`, adding it when it is new.
  symbol intern(std::string_view name);
  /// The same in two steps, for a caller that looks many names up in a row:
  /// `hash` a name and `prefetch` its slot early, `intern` it with that hash
  /// some names later, when its slot is likely in the cache.
  static std::uint64_t hash(std::string_view s) noexcept;
  void prefetch(std::uint64_t h) const noexcept {
    if (!index_.empty()) __builtin_prefetch(&index_[h & (index_.size() - 1)]);
  }
  symbol intern(std::string_view name, std::uint64_t h);
  /// The id of `name`, or `no_symbol` when it was never interned.
  symbol find(std::string_view name) const;
  std::string_view name(symbol id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }

 private:
  struct slot {
    std::uint64_t head = 0, tail = 0;  // see `words` in the .cpp
    std::uint32_t size = 0;
    symbol id = no_symbol;  // no_symbol: the slot is free
  };
  static slot key_of(std::string_view s) noexcept;
  /// The slot that holds `name`, or the free slot where it belongs.
  std::size_t locate(std::string_view name, std::uint64_t h) const noexcept;
  std::string_view store(std::string_view name);
  void grow();

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_free_ = 0;
  char* block_next_ = nullptr;
  std::vector<std::string_view> names_;
  std::vector<slot> index_;  // a power of two in size, at most half full
};

}  // namespace mcsq
