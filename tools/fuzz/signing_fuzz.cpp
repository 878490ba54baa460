// Fuzz driver: the inputs of project signing: key texts (crypto/RSAKeyText.h
// through crypto/TRSA.h and crypto/CryptoUtils.h), the canonical form of a
// project's lines and the signing of it (engine/ProjectSigning.h),
// signature texts, Base64 and the big-number decoding (crypto/Base64.h).
//
// Input: one byte choosing the reader, then its text:
//   0  a private and a public key text;
//   1  a project file's text, canonicalised and signed with a throwaway key;
//   2  a signature text, checked against a message;
//   3  Base64: bytes encoded and decoded, and the text decoded into a buffer
//      of the size the next byte gives;
//   4  a big number in the XXencode alphabet.
//
// Must hold: a text that is not a key, a signature or Base64 fails only with
// `Exception` (never an exception of the crypto library, never a crash or a
// write beyond a buffer); the canonical form is trimmed, free of empty
// lines and comments, and sorted; a signed project's signature verifies
// over its canonical text and the signer's name; a made-up signature never
// verifies; Base64 decodes what it encoded; a big number reads as "h" and
// groups of eight upper-case hexadecimal digits. Unless the digest may see
// the "Signatures" section other than the file does (a line that begins
// with "[" after trimming but is no header as it stands, or another section
// of that name in other letter case), the canonical form also leaves that
// section out, canonicalising it again changes nothing, and the digest is
// the same before and after the signature is written into the project.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "crypto/Base64.h"
#include "crypto/CryptoUtils.h"
#include "crypto/TRSA.h"
#include "engine/ProjectSigning.h"
#include "tests/support/ThrowawayRSAKey.h"

namespace {

constexpr char kMessage[] = "[Project]Version=2Fuzz Signer";
constexpr char kSigner[] = "Fuzz Signer";

const ThrowawayRSAKey& signingKey() { return ThrowawayRSAKey::ForSigning(); }

// Runs work; anything thrown but `Exception` is a fault.
template <class Work>
void onlyException(const char* what, Work&& work) {
  try {
    work();
  } catch (const Exception&) {
  } catch (...) {
    fuzz::Fail(what);
  }
}

void keyTexts(const std::string& text) {
  onlyException("a private key text fails only with Exception", [&] {
    TRSA rsa;
    rsa.privateKey = text;
    const unsigned char digest[20] = {};
    rsa.Sign(digest, sizeof digest);
  });
  onlyException("a private key text fails only with Exception",
                [&] { CryptoUtils::VerifyPrivate(kMessage, std::string(172, 'A'), text); });
  onlyException("a public key text fails only with Exception",
                [&] { CryptoUtils::VerifyPublic2(kMessage, std::string(172, 'A'), text); });
  onlyException("a public key text fails only with Exception",
                [&] { CryptoUtils::SignPublic(kMessage, text); });
}

// Whether the digest's view of the section "Signatures" may differ from
// the file's, so that signature lines written into it would count: the
// digest takes a line for a section header when it begins with "[" after
// trimming, the file only when it is "[" name "]" as it stands; and a
// section of the same name in other letter case before it makes its header
// end that one instead of beginning its own.
bool signaturesSeenOtherwise(const TIniFile& ini) {
  for (const auto& [name, lines] : ini.GetSections()) {
    if (name != "Signatures" && CompareText(name, "Signatures") == 0) return true;
  }
  TStringList lines;
  ini.GetStrings(lines);
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string& line = lines.GetString(i);
    const bool header = line.size() >= 4 && line.front() == '[' && line.back() == ']';
    const std::string trimmed = Trim(line);
    if (!header && trimmed.size() >= 2 && trimmed[0] == '[') return true;
  }
  return false;
}

// The slot of the key name in "Signatures" after signing.
int slotOf(const TIniFile& ini, const std::string& keyName) {
  for (int slot = 1;; ++slot) {
    const std::string name =
        Trim(ini.ReadString("Signatures", "SigName-" + std::to_string(slot), ""));
    if (name.empty()) fuzz::Fail("signing writes the key name into a slot");
    if (CompareText(name, keyName) == 0) return slot;
  }
}

std::string joined(const TStringList& lines) {
  std::string text;
  for (int i = 0; i < lines.GetCount(); ++i) text += lines.GetString(i);
  return text;
}

void canonicalFormAndSigning(const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  TMemIniFile ini;
  ini.ParseStrings(lines);

  const bool seenOtherwise = signaturesSeenOtherwise(ini);
  TStringList canonical;
  ini.GetStrings(canonical);
  Canonicalize(canonical);
  for (int i = 0; i < canonical.GetCount(); ++i) {
    const std::string& line = canonical.GetString(i);
    fuzz::Check(!line.empty(), "the canonical form has no empty line");
    fuzz::CheckEqual(Trim(line), line, "the canonical form is trimmed");
    fuzz::Check(line.size() < 2 || (line[1] != '#' && line[1] != ';'),
                "the canonical form has no comment");
    fuzz::Check(seenOtherwise || CompareText(line, "[Signatures]") != 0,
                "the canonical form leaves out the signatures");
  }
  TStringList sorted(canonical);
  sorted.Sort();
  fuzz::CheckEqual(joined(sorted), joined(canonical), "the canonical form is sorted");
  if (!seenOtherwise) {
    TStringList again(canonical);
    Canonicalize(again);
    fuzz::CheckEqual(joined(again), joined(canonical), "canonicalising again changes nothing");
  }

  unsigned char digest[TSHA::kDigestSize];
  const std::string before = GetHash(ini, kSigner, digest);
  std::string signedDigest;
  try {
    signedDigest = SignIni(ini, signingKey().privateText, "Fuzz Key", kSigner);
  } catch (const Exception& e) {
    fuzz::Fail("a project signs with a valid key and names", text, e.what());
  }
  fuzz::CheckEqual(before, signedDigest, "signing gives the digest of the content");
  if (!seenOtherwise) {
    fuzz::CheckEqual(before, GetHash(ini, kSigner, digest),
                     "the signature is no part of the digest");
  }
  const std::string signature =
      ini.ReadString("Signatures", "Signature-" + std::to_string(slotOf(ini, "Fuzz Key")), "");
  fuzz::Check(CryptoUtils::VerifyPublic(joined(canonical) + kSigner, signature,
                                        signingKey().publicText) == 1,
              "the signature verifies over the canonical text and the signer");
}

void checkSignatures(const std::string& text) {
  const ThrowawayRSAKey& key = signingKey();
  onlyException("a signature text fails only with Exception", [&] {
    fuzz::Check(CryptoUtils::VerifyPublic(kMessage, text, key.publicText) == 0,
                "a made-up signature never verifies");
  });
  onlyException("a signature text fails only with Exception", [&] {
    fuzz::Check(CryptoUtils::VerifyPublic2(kMessage, text, key.publicText) == 1,
                "a made-up signature never verifies");
  });
  onlyException("a signature text fails only with Exception", [&] {
    fuzz::Check(CryptoUtils::VerifyPrivate(kMessage, text, key.privateText) != 0,
                "a made-up signature never verifies");
  });
}

void base64(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::string encoded = Base64EncodeBuffer(bytes, static_cast<int>(text.size()));
  fuzz::Check(encoded.size() ==
                  static_cast<size_t>(Base64GetEncodedStringSize(static_cast<int>(text.size()))),
              "the encoded length is as computed");
  std::vector<unsigned char> decoded(text.size() + 1, 0xAA);
  Base64DecodeBuffer(encoded, decoded.data(), static_cast<int>(text.size()));
  fuzz::CheckEqual(text, std::string(decoded.begin(), decoded.end() - 1),
                   "Base64 decodes what it encoded");
  fuzz::Check(decoded.back() == 0xAA, "decoding stays inside its buffer");

  if (text.empty()) return;
  const size_t size = static_cast<uint8_t>(text[0]);
  std::vector<unsigned char> buffer(size > 0 ? size : 1);
  onlyException("Base64 text fails only with Exception",
                [&] { Base64DecodeBuffer(text.substr(1), buffer.data(), static_cast<int>(size)); });
}

void bigNumber(const std::string& text) {
  std::string number;
  onlyException("a big number fails only with Exception",
                [&] { number = _decodeBigNum(text.data(), static_cast<int>(text.size())); });
  if (number.empty()) return;
  fuzz::Check(number[0] == 'h' && (number.size() - 1) % 8 == 0,
              "a big number is h and groups of eight");
  for (size_t i = 1; i < number.size(); ++i) {
    const char c = number[i];
    fuzz::Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'),
                "a big number has upper-case hexadecimal digits");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text = fuzz::Text(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: keyTexts(text); break;
    case 1: canonicalFormAndSigning(text); break;
    case 2: checkSignatures(text); break;
    case 3: base64(text); break;
    default: bigNumber(text); break;
  }
  return 0;
}
