// Signing of a saved project file for the separate player program: an SHA-1
// digest over the canonical form of the file's INI content followed by the
// signer's name, signed with RSASSA-PKCS1-v1_5 over SHA-1 (crypto/TRSA.h), the
// Base64 signature stored in section "Signatures", and a warning comment put
// at the top of the file.
//
// Section "Signatures", one slot N = 1, 2, ... per key name:
//   SigName-N    the key name, trimmed; slots are matched by it without
//                regard to case, and a new name takes the first N whose
//                SigName-N is missing or empty;
//   Signature-N  the Base64 signature (172 characters, no line breaks);
//   SignedBy-N   the signer name as given.
//
// The private key (Base64 of the PKCS #8 DER of a 1024-bit RSA key, exactly
// 844 characters) comes from the caller for each call; nothing here keeps,
// logs or writes it, and no error text holds it. `LoadSigningKeyFile` reads
// it from a file that only its owner can reach.
//
// Errors: every operation that can fail throws `Exception`; the crypto
// library's own exceptions never leave (crypto/TRSA.h turns them into
// `Exception`). Every check is made before anything is written, and the
// signed file replaces the old one in one step (base/AtomicFile.h), so a
// failed signing leaves the saved file as it was. A signed save of a
// project signs in memory (`SignIniText`, TPresetHandler::SaveSigned).
//
// Stateless; any thread, one file at a time per caller.
#pragma once

#include <string>

#include "crypto/TSHA.h"

class TIniFile;
class TMemIniFile;
class TStringList;

// The length of a private key text that `SignIni` accepts.
inline constexpr int SigningKeyTextLength = 844;

// The first line of a signed file, with its own line breaks.
inline constexpr char SignedProjectWarningHeader[] =
    "; ------- Signed Project File: DO NOT MODIFY!\r\n"
    "; ------- Any modification in this file will invalidate the signature,\r\n"
    "; ------- so that it cannot be opened in RU Zoveru anymore.\r\n"
    ";";

// Turns the lines of an INI file (`TIniFile::GetStrings`) into the sorted
// set of lines the digest covers: each line trimmed; the "Signatures"
// section from its header up to the next header, empty lines, and lines
// whose second character is "#" or ";" left out.
void Canonicalize(TStringList& lines);

// SHA-1 over the canonical lines joined without separators, followed by the
// signer name as given: the 20 bytes into digest, and the 40-digit
// upper-case text as the result.
std::string GetHash(const TIniFile& ini, const std::string& signerName,
                    unsigned char digest[TSHA::kDigestSize]);

// The Base64 RSASSA-PKCS1-v1_5/SHA-1 signature of the 20-byte digest under
// the 1024-bit private key. Throws `Exception` when the key is not such a key.
std::string GetSignature(const TIniFile& ini, const unsigned char digest[TSHA::kDigestSize],
                         const std::string& privateKey);

// Throws "Internal Error: Private key is not valid." (localised) unless the
// key text has exactly `SigningKeyTextLength` characters.
void RequireValidKeyfile(const std::string& key);

// Signs the INI content in memory and writes the slot of the key name into
// "Signatures"; returns the digest text. Throws `Exception`, with the INI
// content unchanged, for a key of the wrong length, a key name or signer
// name of 4 characters or less after trimming, a name holding a control
// character where it is written (it would break the line it stands on), or
// a key the crypto library refuses.
std::string SignIni(TMemIniFile& ini, const std::string& privateKey, const std::string& keyName,
                    const std::string& signerName);

// Reads the saved file, signs it (`SignIni`) and replaces it by the signed
// content under the warning header, with CR LF line ends; returns the
// digest text. Throws "Error: cannot load file: <name>" or "Error: cannot
// save file: <name>", or what `SignIni` throws; the file is left as it was
// in every case of failure.
std::string SignIniFile(const std::string& fileName, const std::string& privateKey,
                        const std::string& keyName, const std::string& signerName);

// The signing of `SignIniFile` made in memory: fileText is what the saved
// file would hold, signedText receives what `SignIniFile` would make of
// that file. Returns the digest text; throws what `SignIni` throws, with
// signedText unchanged. A save that writes signedText replaces its file
// once, never with an unsigned copy first.
std::string SignIniText(const std::string& fileText, const std::string& privateKey,
                        const std::string& keyName, const std::string& signerName,
                        std::string& signedText);

// The signing key kept in a file: its text without leading and trailing
// bytes 0x00-0x20. Throws `Exception`, naming the path but never the
// content, when the file cannot be read, is not a regular file, is not
// owned by the effective user, can be reached by its group or others (any
// bit of mode 077), or is larger than 64 KiB.
std::string LoadSigningKeyFile(const std::string& path);
