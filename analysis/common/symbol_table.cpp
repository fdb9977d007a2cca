/*
 * Turns names into dense ids through an open-addressing index with linear probing. Interning
 * hashes the name and probes for its slot; on a miss it copies the bytes into a block, appends the
 * view to `names_` and fills the free slot. Growing rebuilds only the index, from `names_`, so ids
 * and views survive it. No name is ever removed, so a probe can stop at the first free slot.
 */
#include "analysis/common/symbol_table.h"

#include <cstring>

namespace mcsq {

namespace {

constexpr std::size_t block_size = 1 << 16;

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// Two words that together hold every byte of a name of up to 16 bytes
/// (overlapping loads from both ends, never past either end). Equal names
/// give equal words; for such names, equal words mean equal names.
struct head_tail {
  std::uint64_t a, b;
};
head_tail words(const char* p, std::size_t n) {
  if (n >= 8) return {load64(p), load64(p + n - 8)};
  if (n >= 4) return {load32(p), load32(p + n - 4)};
  if (n == 0) return {0, 0};
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
  };
  // A single byte is taken three times and the second of two bytes twice, so "a" and "aa" give
  // equal words; the size that `locate` compares along with them tells the two apart.
  return {byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, 0};
}

__extension__ typedef unsigned __int128 u128;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  u128 m = static_cast<u128>(a ^ 0xa0761d6478bd642full) * (b ^ 0xe7037ed1a0b428dbull);
  return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
}

}  // namespace

std::uint64_t symbol_table::hash(std::string_view s) noexcept {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = 0x8bb84b93962eacc9ull ^ n;
  // Longer names: 16 bytes at a time, then the last 16 (which may overlap).
  while (n > 16) {
    h = mix(load64(p) ^ h, load64(p + 8) ^ 0x4b33a62ed433d4a3ull);
    p += 16;
    n -= 16;
  }
  if (s.size() > 16) {
    const char* end = s.data() + s.size();
    // For 20 bytes the loop has mixed bytes 0 to 15, and this takes bytes 4 to 19.
    return mix(load64(end - 16) ^ h, load64(end - 8) ^ 0x1d8e4e27c47d124full);
  }
  head_tail w = words(p, n);
  return mix(w.a ^ h, w.b ^ 0x1d8e4e27c47d124full);
}

symbol_table::slot symbol_table::key_of(std::string_view s) noexcept {
  // A name longer than 16 bytes is told apart by its head and tail words
  // first, and by its bytes only when those agree.
  head_tail w = s.size() <= 16 ? words(s.data(), s.size())
                               : head_tail{load64(s.data()), load64(s.data() + s.size() - 8)};
  return {w.a, w.b, static_cast<std::uint32_t>(s.size()), no_symbol};
}

std::size_t symbol_table::locate(std::string_view name, std::uint64_t h) const noexcept {
  const std::size_t mask = index_.size() - 1;
  const slot key = key_of(name);
  // Ends because at least half the slots are free; the index must not be empty, or the mask would
  // wrap.
  for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
    const slot& s = index_[i];
    if (s.id == no_symbol) return i;
    if (((s.head ^ key.head) | (s.tail ^ key.tail) | (s.size ^ key.size)) == 0 &&
        (name.size() <= 16 || std::memcmp(names_[s.id].data(), name.data(), name.size()) == 0))
      return i;
  }
}

void symbol_table::grow() {
  std::vector<slot> old;
  old.swap(index_);
  index_.assign(old.empty() ? 1024 : old.size() * 2, slot{});
  const std::size_t mask = index_.size() - 1;
  for (const slot& s : old) {
    if (s.id == no_symbol) continue;
    // A slot keeps no hash, so it is computed again from the stored name. The names are distinct,
    // so the first free slot is the right one without a comparison.
    std::uint64_t h = hash(names_[s.id]);
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (index_[i].id != no_symbol) i = (i + 1) & mask;
    index_[i] = s;
  }
}

std::string_view symbol_table::store(std::string_view name) {
  // The rest of the current block is given up; a name larger than a block gets one of exactly its
  // size.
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
  return intern(name, hash(name));
}

symbol symbol_table::intern(std::string_view name, std::uint64_t h) {
  // Must come before `locate`, since growing moves the slots. With 1024 slots the 512th name still
  // fits; the next call doubles the index.
  if (2 * (names_.size() + 1) > index_.size()) grow();
  const std::size_t i = locate(name, h);
  if (index_[i].id != no_symbol) return index_[i].id;
  auto id = static_cast<symbol>(names_.size());
  names_.push_back(store(name));
  index_[i] = key_of(name);
  index_[i].id = id;
  return id;
}

symbol symbol_table::find(std::string_view name) const {
  if (index_.empty()) return no_symbol;
  // On a miss this is the free slot's id, which is `no_symbol`.
  return index_[locate(name, hash(name))].id;
}

}  // namespace mcsq
