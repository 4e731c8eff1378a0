// The commands on capsules and keys, none of which programs the board:
// mkcapsule, sign, verify, inspect (what a capsule carries, without the
// board) and keygen.
#include <stdio.h>

#include "tools/capsule/capsule_builder.h"
#include "tools/common/files.h"
#include "tools/romflash/board_link.h"
#include "tools/romflash/commands.h"

namespace romflash {
namespace {

namespace crypto = boardsim::crypto;

std::string Hex16(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

// A signed capsule of a 16 MiB image: the 4 KiB header (image offset
// 0x1000) and the signature the board's secure-flash firmware verifies.
int MakeCapsule(const Invocation& run) {
  const std::string imagePath = run.Value("IMAGE"), out = run.Value("OUT"), keyPath = run.Value("--key");
  std::string error;
  // Refused before the 16 MiB are read; WriteFiles refuses it again should
  // one appear meanwhile.
  if (tools::PathExists(out)) return Fail(run, out + ": exists; not overwritten");
  crypto::SecretKey secret;
  if (!capsule_tool::ReadSecretKey(keyPath, &secret, &error)) return Fail(run, error);
  std::vector<uint8_t> capsule;
  if (!capsule_tool::ReadImageAsCapsule(imagePath, &capsule, &error)) return Fail(run, error);
  if (!capsule_tool::Sign(capsule, secret)) return Fail(run, "signing failed");
  if (!tools::WriteFiles({{out, capsule.data(), capsule.size(), false, false}}, &error)) return Fail(run, error);
  if (run.json) {
    PrintJson(json{{"capsule", out},
                   {"image", imagePath},
                   {"sizeBytes", capsule.size()},
                   {"signed", true},
                   {"key", capsule_tool::KeyFingerprint(secret.key)}});
  } else {
    printf("%s: %zu bytes, signed with %s (key %s)\n", out.c_str(), capsule.size(), keyPath.c_str(),
           capsule_tool::KeyFingerprint(secret.key).c_str());
  }
  return 0;
}

int SignCapsule(const Invocation& run) {
  const std::string path = run.Value("CAPSULE"), keyPath = run.Value("--key");
  std::string error;
  crypto::SecretKey secret;
  if (!capsule_tool::ReadSecretKey(keyPath, &secret, &error)) return Fail(run, error);
  std::vector<uint8_t> capsule;
  tools::FileRule rule = capsule_tool::CapsuleFile;
  rule.standardInput = false;  // signed in place
  if (!tools::ReadCheckedFile(path, rule, &capsule, &error)) return Fail(run, error);
  if (!capsule_tool::Sign(capsule, secret)) return Fail(run, path + ": too short for a capsule header");
  if (!tools::WriteFiles({{path, capsule.data(), capsule.size(), false, true}}, &error)) return Fail(run, error);
  if (run.json) {
    PrintJson(json{{"capsule", path}, {"signed", true}, {"key", capsule_tool::KeyFingerprint(secret.key)}});
  } else {
    printf("%s: signed with %s (key %s)\n", path.c_str(), keyPath.c_str(),
           capsule_tool::KeyFingerprint(secret.key).c_str());
  }
  return 0;
}

int VerifyCapsule(const Invocation& run) {
  const std::string path = run.Value("CAPSULE");
  std::string error, keyPath = run.Value("--public");
  if (keyPath.empty()) {
    if (!OpenBoard(run.board, &error)) return Fail(run, error);
    if (BoardStateDirectory().empty()) return Fail(run, "the board has no state directory; name a key with --public");
    keyPath = capsule_tool::TrustedKeyPath(BoardStateDirectory());
  }
  crypto::PublicKey key, signer;
  if (!capsule_tool::ReadPublicKey(keyPath, &key, &error)) return Fail(run, error);
  std::vector<uint8_t> capsule;
  if (!tools::ReadCheckedFile(path, capsule_tool::CapsuleFile, &capsule, &error)) return Fail(run, error);
  const bool valid = capsule_tool::SignatureValid(capsule, key);
  const bool named = capsule_tool::NamedSigner(capsule.data(), capsule.size(), &signer);
  const std::string signerText = named ? "key " + capsule_tool::KeyFingerprint(signer) : "a key its header does not name";
  if (run.json) {
    json result = {{"capsule", path},
                   {"key", keyPath},
                   {"keyFingerprint", capsule_tool::KeyFingerprint(key)},
                   {"signer", named ? json(capsule_tool::KeyFingerprint(signer)) : json(nullptr)},
                   {"signatureValid", valid}};
    if (!valid) result["nextStep"] = "sign it with the private half of " + keyPath + ": romflash sign " + QuotedArgument(path) + " --key PRIVATE.pem";
    PrintJson(result);
  } else if (valid) {
    printf("%s: signature valid (%s, key %s)\n", path.c_str(), keyPath.c_str(), capsule_tool::KeyFingerprint(key).c_str());
  } else {
    fprintf(stderr, "romflash: %s: the signature does not match %s (key %s); the capsule is signed by %s\n",
            path.c_str(), keyPath.c_str(), capsule_tool::KeyFingerprint(key).c_str(), signerText.c_str());
    PrintNextStep("sign it with the private half of " + keyPath + ": romflash sign " + QuotedArgument(path) + " --key PRIVATE.pem");
  }
  return valid ? 0 : ExitFailed;
}

// What a capsule carries, read from the file alone: the board is not
// opened (the key it trusts is a file of its state directory).
int Inspect(const Invocation& run) {
  const std::string path = run.Value("CAPSULE");
  std::string error;
  tools::PageBuffer capsule;
  if (!tools::ReadCheckedFile(path, capsule_tool::CapsuleFile, &capsule, &error)) return Fail(run, error);
  capsule_tool::HeaderFields header;
  capsule_tool::ReadHeader(capsule.data(), capsule.size(), &header);
  const uint8_t* image = capsule_tool::FlashImageOf(capsule.data(), capsule.size());
  const FirmwareIdentity identity = image != nullptr ? ReadIdentity(image, FlashSize) : FirmwareIdentity();

  // The signature against --public, else the board's trusted key if there is one.
  std::string keyPath = run.Value("--public");
  const bool named = !keyPath.empty();
  if (!named) keyPath = capsule_tool::TrustedKeyPath(StateDirectoryOf(run.board));
  crypto::PublicKey key, signer;
  std::string unchecked;
  if (!named && !tools::PathExists(keyPath)) {
    unchecked = "no key at " + keyPath + " (--public names one)";
  } else if (!capsule_tool::ReadPublicKey(keyPath, &key, &error)) {
    if (named) return Fail(run, error);
    unchecked = error;
  }
  const bool valid = unchecked.empty() && capsule_tool::SignatureValid(capsule.data(), capsule.size(), key);
  const bool signerNamed = capsule_tool::NamedSigner(capsule.data(), capsule.size(), &signer);
  const std::string keyRole = named ? "the key" : "the key the board trusts";

  if (run.json) {
    json result = {{"capsule", path},
                   {"sizeBytes", capsule.size()},
                   {"header",
                    {{"capsuleGuid", header.guid},
                     {"headerSize", header.headerSize},
                     {"imageSize", header.imageSize},
                     {"imageOffset", header.imageOffset},
                     {"imageTaken", image != nullptr}}},
                   {"image", IdentityObject(identity)}};
    json signature = {{"key", keyPath},
                      {"keyFingerprint", unchecked.empty() ? json(capsule_tool::KeyFingerprint(key)) : json(nullptr)},
                      {"checked", unchecked.empty()},
                      {"valid", unchecked.empty() ? json(valid) : json(nullptr)},
                      {"signer", signerNamed ? json(capsule_tool::KeyFingerprint(signer)) : json(nullptr)}};
    if (!unchecked.empty()) signature["reason"] = unchecked;
    result["signature"] = signature;
    PrintJson(result);
    return 0;
  }
  printf("capsule:    %s, %zu bytes\n", path.c_str(), capsule.size());
  printf("header:     %s, header size %s, image size %s, image offset %s%s\n",
         header.guid ? "capsule GUID" : "not the capsule GUID", Hex16(header.headerSize).c_str(),
         Hex16(header.imageSize).c_str(), Hex16(header.imageOffset).c_str(),
         image != nullptr ? "" : " (the update library does not take this header)");
  if (identity.found) {
    printf("board:      %s, customer %s, project %s\n", Printable(identity.model).c_str(),
           Printable(identity.customer).c_str(), Printable(identity.project).c_str());
    printf("release:    %s of %s\n", Printable(identity.release).c_str(), Printable(identity.date).c_str());
  } else {
    printf("board:      %s\n", image != nullptr ? "the image holds no identity block" : "unknown (no image)");
  }
  const std::string signerText =
      signerNamed ? "key " + capsule_tool::KeyFingerprint(signer) : "a key its header does not name";
  if (!unchecked.empty()) {
    printf("signature:  not checked: %s; signed by %s\n", unchecked.c_str(), signerText.c_str());
  } else if (valid) {
    printf("signature:  valid: signed by %s, %s (%s)\n", keyRole.c_str(), capsule_tool::KeyFingerprint(key).c_str(),
           keyPath.c_str());
  } else {
    printf("signature:  not valid for %s, %s (%s); signed by %s\n", keyRole.c_str(),
           capsule_tool::KeyFingerprint(key).c_str(), keyPath.c_str(), signerText.c_str());
  }
  return 0;
}

// A development key pair: the private half into a new file (readable by its
// owner only), the public half as the trusted key of the board's state
// directory and optionally into a new file of its own. All of them or none.
int KeyGen(const Invocation& run) {
  const std::string secretPath = run.Value("PRIVATE"), publicPath = run.Value("--public");
  std::string error;
  if (tools::PathExists(secretPath)) return Fail(run, secretPath + ": exists; not overwritten");
  if (!publicPath.empty() && tools::PathExists(publicPath))
    return Fail(run, publicPath + ": exists; not overwritten");
  if (!OpenBoard(run.board, &error)) return Fail(run, error);
  const std::string state = BoardStateDirectory();
  if (state.empty()) return Fail(run, "the board has no state directory to trust the key");
  crypto::SecretKey secret;
  crypto::PublicKey key;
  if (!capsule_tool::GenerateKeyPair(&secret, &key)) return Fail(run, "the cryptographic library made no key");
  const std::string secretPem = crypto::SecretKeyPem(secret);
  const std::string pem = crypto::PublicKeyPem(key);
  const std::string trusted = capsule_tool::TrustedKeyPath(state);
  auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
  std::vector<tools::OutputFile> files = {{secretPath, bytes(secretPem), secretPem.size(), true, false},
                                          {trusted, bytes(pem), pem.size(), false, true}};
  if (!publicPath.empty()) files.push_back({publicPath, bytes(pem), pem.size(), false, false});
  if (!tools::WriteFiles(files, &error)) return Fail(run, error + "; no key was written");
  if (run.json) {
    PrintJson(json{{"privateKey", secretPath},
                   {"publicKey", publicPath},
                   {"trustedKey", trusted},
                   {"keyFingerprint", capsule_tool::KeyFingerprint(key)}});
  } else {
    printf("private key: %s\n", secretPath.c_str());
    if (!publicPath.empty()) printf("public key: %s\n", publicPath.c_str());
    printf("trusted by the board: %s (key %s)\n", trusted.c_str(), capsule_tool::KeyFingerprint(key).c_str());
  }
  return 0;
}

}  // namespace romflash
