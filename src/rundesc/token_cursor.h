// Walks a token array by index, as both keyword parsers do. Where the
// grammar needs a further token, advance() ends the run with the parser's
// own "unexpected end" message when there is none; where a statement may be
// the last thing in the file, step() moves on without that test.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "rundesc/tokenizer.h"

namespace turvek {

class token_cursor {
 public:
  // end_message: the whole message for a missing token.
  token_cursor(std::vector<token> tokens, const char* end_message)
      : tokens_(std::move(tokens)), end_message_(end_message) {}

  bool at_end() const { return i_ >= tokens_.size(); }
  const token& current() const { return tokens_[i_]; }
  int kind() const { return tokens_[i_].kind; }

  void advance();
  void step() { ++i_; }

 private:
  std::vector<token> tokens_;
  const char* end_message_;
  std::size_t i_ = 0;
};

}  // namespace turvek
