// TQVSigningSettings: who signs saved projects and with which key. Two keys
// of the settings file's section "Current" name them: "SignerName", the
// signer name the signature carries, and "SigningKeyFile", the path of a
// file that holds the signing key (the Base64 text of the DER-encoded
// PKCS #8 RSA private key) and that only its owner can read. The key never
// stands in the settings file and is never kept here: each signing reads it
// from its file (ReadKey) and wipes it when done. Both keys are only read;
// saving the settings keeps whatever the file holds for them.
//
// Threads: any. The two texts have a lock of their own, since the settings
// may be imported on one interface thread while another saves a project.
//
// Errors: ReadKey throws Exception, naming the path but never the content,
// when the key file cannot be read, is not the user's own, or can be
// reached by others (LoadSigningKeyFile, engine/ProjectSigning.h).
#pragma once

#include <string>
#include <utility>

#include "primitives/YMutex.h"

class TIniFile;

class TQVSigningSettings {
 public:
  // A key absent from the section keeps the value held now.
  void LoadFromIni(const TIniFile& ini);
  std::string GetSignerName() const;
  std::string GetSigningKeyFile() const;
  // The key text from the key file; empty when no key file is set.
  std::string ReadKey() const;

 private:
  mutable YMutex lock_;
  std::string signerName_ Y_GUARDED_BY(lock_);
  std::string signingKeyFile_ Y_GUARDED_BY(lock_);
};

// Holds a secret text and overwrites its bytes when it goes.
class TWipedText {
 public:
  explicit TWipedText(std::string text) : text_(std::move(text)) {}
  TWipedText(const TWipedText&) = delete;
  TWipedText& operator=(const TWipedText&) = delete;
  ~TWipedText();

  const std::string& Get() const { return text_; }

 private:
  std::string text_;
};
