#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace enterprise {

// Reads the text from its start as nlohmann's parser does, and throws the refusal of its
// first fault with the line and column that parser places it at: a key written twice, a
// number out of range, a syntax fault. Returns when it finds none.
void locateFault(std::istream& in, const std::string& name);
// Refuses the text at byte `offset`, naming the byte found there.
[[noreturn]] void refuseSyntax(std::istream& in, const std::string& name, std::uint64_t offset);
[[noreturn]] void refuseChanged(const std::string& name);

}  // namespace enterprise
