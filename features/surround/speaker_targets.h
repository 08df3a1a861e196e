#pragma once

#include <string>
#include <vector>

namespace CorvaneEQ {

// The 24 speaker targets in index order: the entries of every surround
// parameter and the "targets" the page is offered. Index i selects what
// speakerBitForTarget and the lane plan give target i.
const std::vector<std::string>& speakerTargetList();

}  // namespace CorvaneEQ
