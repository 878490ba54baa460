// The product's identity as the interface shows it: names, edition, version
// flags, the copyright notice and the product's web addresses.
//
// Threads: constants and pure functions only.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kAppBaseName[] = "Yelo's Ovanti";
inline constexpr char kAppNameWithEdition[] = "Yelo's Ovanti Pro";
inline constexpr char kAppFullName[] = "Yelo's Ovanti Pro";
inline constexpr char kCopyrightNotice[] = "Copyright (c) Yelo. All rights reserved.";
// Addresses under the reserved .example domain: the product has no site of
// its own yet.
inline constexpr char kApplicationURL[] = "https://ovanti.yelo.example/";
inline constexpr char kContactURL[] = "https://www.yelo.example/contact";
inline constexpr char kForumURL[] = "https://forum.yelo.example/ovanti";

// The edition word: "Pro".
std::string getEditionName();
// The version flags of this edition, as the interface reads them: 16.
int32_t getVersionFlags();
