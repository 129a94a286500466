// The data block that a text makes, as the exchange's own store lays it out,
// for tests that compare blocks.
#pragma once

#include <string>
#include <vector>

#include "desktop/clip_protocol_internal.h"

inline std::vector<char> block_of(const std::string &text) {
  std::vector<char> block(clip_protocol::block_size(text.size()));
  clip_protocol::store(block.data(), text.data(), text.size());
  return block;
}
