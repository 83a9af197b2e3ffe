#pragma once
// The walk's work area `directory_list`: one text per element, read as a whole text. An element
// that holds a directory's full path keeps it as the element of the directory above (or the
// drive's root) and its own last name, so that the paths of a chain of 10,000 directories cost
// 10,000 names rather than 10,000 paths of up to 20,000 characters each. The elements' own
// texts lie in one store of characters, the last one written at its end, so that the walk's
// millions of search results, each written over the one before in the same element, take its
// place rather than adding to the store.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "run/short_copy.h"

namespace vaultless {

class DirectoryList {
 public:
  // Where a path element starts: a drive's root, or the element of the directory above.
  struct Parent {
    std::uint32_t place = 0;  // an index into the roots, or into the elements
    bool root = true;         // place is a root
  };

  // `size` elements, each an empty text until written. They are made as they are first
  // written: made at once, the 8,001 of a run were 125 KiB written before any was used.
  explicit DirectoryList(std::size_t size) : declared_size_(size) {}

  std::size_t size() const { return std::max(declared_size_, elements_.size()); }
  // The text of element `index`, the whole path where it holds one.
  std::string operator[](std::size_t index) const {
    std::string text;
    append_text(index, text);
    return text;
  }
  bool empty_at(std::size_t index) const {
    const Element& e = element(index);
    return e.kind == Kind::text && e.length == 0;
  }

  // A drive's root path, which the elements below it start from.
  Parent add_root(std::string_view path) {
    roots_.emplace_back(path);
    return Parent{static_cast<std::uint32_t>(roots_.size() - 1), true};
  }
  // Element `index` holds `text`, made to exist first. The list grows by doubling rather than
  // stopping at element 8000: only memory that cannot be had (std::bad_alloc, error 7) ends a run.
  void assign(std::size_t index, std::string_view text) {
    Element& element = at(index);
    element.kind = Kind::text;
    set_part(element, text);
  }
  // Element `index`, which holds a name, becomes the path of `parent`, "\" and that name.
  void make_path(std::size_t index, Parent parent) {
    Element& element = at(index);
    element.kind = parent.root ? Kind::below_root : Kind::below_element;
    element.parent = parent.place;
  }
  // The last name of element `index` (its whole text when it holds no path); valid until the
  // list is next changed.
  std::string_view last_name(std::size_t index) const {
    const Element& e = element(index);
    return std::string_view(store_.data() + e.offset, e.length);
  }
  // The last name of element `index` given anew, its path unchanged.
  void set_last_name(std::size_t index, std::string_view name) { set_part(at(index), name); }

 private:
  // What an element's own text follows.
  enum class Kind : std::uint8_t {
    text,           // nothing: the part is the whole text
    below_root,     // a root path and "\"
    below_element,  // another element's text and "\"
  };
  // One element: its own text store_[offset, offset + length).
  struct Element {
    std::uint32_t offset = 0;  // where its text starts in store_
    std::uint32_t length = 0;  // its length
    std::uint32_t parent = 0;  // the root or element its path starts from
    Kind kind = Kind::text;    // which of them, if any
  };

  // Element `index` to read; one not yet made is an empty text.
  const Element& element(std::size_t index) const {
    static constexpr Element unwritten{};
    return index < elements_.size() ? elements_[index] : unwritten;
  }
  Element& at(std::size_t index) {
    if (index >= elements_.size()) elements_.resize(std::max(index + 1, elements_.size() * 2));
    return elements_[index];
  }
  // A text no longer than the one it replaces is written over it; the text at the store's end is
  // cut off before the new one is added there. The store's characters in use are counted apart
  // from its size, which only grows (doubling), so that a text is copied in without a call of
  // the library's append: the walk writes every search result so.
  void set_part(Element& element, std::string_view text) {
    if (element.length != 0 && element.offset + element.length == used_) {
      used_ = element.offset;
    } else if (text.size() <= element.length) {
      copy_short(store_.data() + element.offset, text);
      element.length = static_cast<std::uint32_t>(text.size());
      return;
    }
    if (used_ + text.size() > store_.size()) {
      // A text read from the store itself is found again where the store moves to.
      const auto old = reinterpret_cast<std::uintptr_t>(store_.data());
      const auto from = reinterpret_cast<std::uintptr_t>(text.data()) - old;
      const bool inside = from < store_.size();
      store_.resize(std::max(2 * store_.size(), used_ + text.size()));
      if (inside) text = std::string_view(store_.data() + from, text.size());
    }
    copy_short(store_.data() + used_, text);
    element.offset = static_cast<std::uint32_t>(used_);
    element.length = static_cast<std::uint32_t>(text.size());
    used_ += text.size();
  }
  // Followed up the parents and then written down, without a call per level.
  void append_text(std::size_t index, std::string& text) const {
    std::vector<std::size_t> chain{index};
    while (element(chain.back()).kind == Kind::below_element)
      chain.push_back(element(chain.back()).parent);
    const Element& top = element(chain.back());
    if (top.kind == Kind::below_root) text.append(roots_[top.parent]).append(1, '\\');
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (it != chain.rbegin()) text.append(1, '\\');
      text.append(last_name(*it));
    }
  }

  std::size_t declared_size_ = 0;   // the elements there are before any is written
  std::vector<Element> elements_;   // the elements made so far, from 0
  std::string store_;               // their own texts, in its first used_ characters
  std::size_t used_ = 0;            // the characters of store_ in use
  std::vector<std::string> roots_;  // the roots of the drives walked, in the order walked
};

}  // namespace vaultless
