// Registering the bulletin in the BULLETIN.MNU of each node: the offer, the node count, then
// per node its NWORK directory, the minimum level and the description.
#pragma once

#include "platform.h"

namespace ql {

inline constexpr int kMaxNodes = 16383;

// Returns when the dialog is done (declined, "/Q", or every node registered); the flow then
// ends on the exit screen. A node count outside 0..16383 is error 9.
void RegisterMenus(Platform& platform);

// The line a node's menu gains: the description, ",", the level by the number rule.
std::string MenuLine(std::string_view description, int minimum_level);

}  // namespace ql
