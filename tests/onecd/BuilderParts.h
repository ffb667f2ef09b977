#pragma once

// The pieces Builder.cpp writes configurations with, for the other fixture writers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Builder.h"

namespace onecd_test::parts {

// GUIDs of the metadata side (a…) and of the elements (b…), by number.
std::string metaGuid(int n);
std::string elementGuid(int n);
// A name block with the synonym in Russian.
std::string nameBlock(const std::string& guid, const std::string& name, const std::string& syn);
// A property list, empty items written as 0.
std::string props(std::vector<std::string> p);
// An object file's text: {1, <p>}.
std::string objectText(const std::string& p);

struct Col {
    std::string name, type;
    int length = 0, precision = 0;
};
std::string fieldsOf(const std::vector<Col>& cols);
std::uint32_t lengthOf(const std::vector<Col>& cols);

// A file table (CONFIG, PARAMS) of these files, as the platform lays it out.
void fileTable(FileBuilder& b, const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace onecd_test::parts
