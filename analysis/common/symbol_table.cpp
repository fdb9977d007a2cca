#include "analysis/common/symbol_table.h"

#include <cstring>

namespace mcsq {

namespace {
constexpr std::size_t block_size = 1 << 16;
}

std::size_t symbol_table::view_hash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the bytes, then a final mix: names are short and share long
  // prefixes (TRAIN-A-PUMP-1, TRAIN-A-PUMP-2), so every byte must count.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

std::string_view symbol_table::store(std::string_view name) {
  if (name.size() > block_free_) {
    std::size_t size = name.size() > block_size ? name.size() : block_size;
    blocks_.push_back(std::make_unique<char[]>(size));
    block_next_ = blocks_.back().get();
    block_free_ = size;
  }
  if (!name.empty()) std::memcpy(block_next_, name.data(), name.size());
  std::string_view stored(block_next_, name.size());
  block_next_ += name.size();
  block_free_ -= name.size();
  return stored;
}

symbol symbol_table::intern(std::string_view name) {
  auto it = index_.find(name);
  if (it != index_.end()) return it->second;
  std::string_view stored = store(name);
  auto id = static_cast<symbol>(names_.size());
  names_.push_back(stored);
  index_.emplace(stored, id);
  return id;
}

symbol symbol_table::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? no_symbol : it->second;
}

}  // namespace mcsq
