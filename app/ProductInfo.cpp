/*
 * Answers the interface's edition queries from two constants fixed at compile time.
 */
#include "app/ProductInfo.h"

namespace {

constexpr char kEditionName[] = "Pro";
constexpr int32_t kProVersionFlags = 16;

}  // namespace

std::string getEditionName() { return kEditionName; }

int32_t getVersionFlags() { return kProVersionFlags; }
