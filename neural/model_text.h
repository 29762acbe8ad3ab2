#pragma once
// The characters of a model file for the JSON parser, read in chunks from an open stream, so
// the text never sits in memory whole. Loader or control thread.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <iterator>
#include <string>
#include <vector>

namespace neural {

class ModelText {
 public:
  // Rewinds `text` and reads at most its first `byteCount` bytes: a file that grows while it
  // is read is not followed. Throws "Cannot read model file <name>." when it cannot rewind.
  ModelText(std::istream& text, std::uintmax_t byteCount, const std::string& name);

  // An input iterator over the characters; the parser compares it against end(). Reading a
  // NUL byte throws the JSON library's parse error at its position: the parser would take
  // one for the end of the text and accept what came before it.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    explicit Iterator(ModelText* text) : text_(text) {}
    char operator*() const { return text_->Current(); }
    Iterator& operator++() {
      ++text_->position_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.IsAtEnd() == b.IsAtEnd();
    }

   private:
    bool IsAtEnd() const { return !text_ || text_->IsAtEnd(); }
    ModelText* text_;  // null for the end
  };

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(nullptr); }

 private:
  bool IsAtEnd() { return position_ == chunk_.size() && !Refill(); }
  char Current() const {
    const char c = chunk_[position_];
    if (c == '\0') RefuseNul();
    return c;
  }
  bool Refill();
  [[noreturn]] void RefuseNul() const;

  std::istream& text_;
  std::uintmax_t remaining_;
  const std::string& name_;
  std::vector<char> chunk_;
  size_t position_ = 0;
  std::uintmax_t chunkStart_ = 0;  // offset in the text of the chunk's first character
};

}  // namespace neural
