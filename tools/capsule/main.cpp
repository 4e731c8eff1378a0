// capsule: makes key pairs and signed capsules for the board's secure-flash
// firmware, and checks a capsule's signature. See Usage().
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/firmware/secure_flash.h"
#include "tools/capsule/capsule_builder.h"

namespace {

namespace crypto = boardsim::crypto;
namespace fs = std::filesystem;

const char Usage[] =
    "usage:\n"
    "  capsule keygen PRIVATE.pem [--public PUBLIC.pem] [--state DIR]\n"
    "      Makes an ECDSA P-256 key pair: the private key into PRIVATE.pem (readable\n"
    "      by you only; an existing file is never overwritten), the public key into\n"
    "      PUBLIC.pem and/or DIR/trusted-key.pem, the key the board in state\n"
    "      directory DIR then trusts.\n"
    "  capsule make IMAGE.bin CAPSULE.cap --key PRIVATE.pem\n"
    "      Wraps a 16 MiB flash image (a copy of a state directory's flash.bin,\n"
    "      say) into a capsule signed with PRIVATE.pem.\n"
    "  capsule sign CAPSULE.cap --key PRIVATE.pem\n"
    "      Signs a capsule again in place (after it was edited).\n"
    "  capsule verify CAPSULE.cap (--public PUBLIC.pem | --state DIR)\n"
    "      Checks the capsule's signature against the key, as the board does.\n";

int Fail(const std::string& message) {
  fprintf(stderr, "capsule: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) {
  fprintf(stderr, "capsule: %s\n%s", message.c_str(), Usage);
  return 2;
}

// Positional arguments and the values of --NAME VALUE options.
struct Arguments {
  // Kept in the order given; each command checks how many it needs and reads them by index.
  std::vector<std::string> positional;
  // An empty string means the option was not given, so an explicit empty value counts as absent
  // too.
  std::string key, publicKey, state;
};

// Starts at 2 because argv[1] is the command. All three options are accepted here for every
// command, and an option given twice keeps its last value. For "make a.bin b.cap --key k.pem" the
// result is two positional arguments and key "k.pem".
bool Parse(int argc, char** argv, Arguments* arguments, std::string* error) {
  for (int index = 2; index < argc; ++index) {
    const std::string argument = argv[index];
    std::string* value = argument == "--key"      ? &arguments->key
                         : argument == "--public" ? &arguments->publicKey
                         : argument == "--state"  ? &arguments->state
                                                  : nullptr;
    if (value == nullptr) {
      // A lone "-" is one character long, so it passes as a positional argument and is not
      // reported as an unknown option.
      if (argument.size() > 1 && argument[0] == '-') {
        *error = "unknown option " + argument;
        return false;
      }
      arguments->positional.push_back(argument);
      continue;
    }
    // Checked before the index moves on, so argv is not read past its last argument. The value is
    // taken as it stands, even when it starts with a dash.
    if (index + 1 >= argc) {
      *error = argument + " needs a value";
      return false;
    }
    *value = argv[++index];
  }
  return true;
}

std::string TrustedKeyPath(const std::string& state) {
  return (fs::path(state) / boardsim::secure_flash::TrustedKeyFile).string();
}

// A directory counts as a board's state only if it holds an entry named "format". With the
// error_code form, a path that cannot be examined gives false and throws nothing.
bool IsStateDirectory(const std::string& state) {
  std::error_code failure;
  return fs::exists(fs::path(state) / "format", failure);
}

// All checks on the arguments and paths come before the key is made, so a refused call writes no
// file. --key is rejected because the private key's path is the positional argument.
int KeyGen(const Arguments& arguments) {
  if (arguments.positional.size() != 1 || !arguments.key.empty())
    return UsageError("keygen takes PRIVATE.pem and optionally --public and --state");
  const std::string& secretPath = arguments.positional[0];
  std::error_code failure;
  if (fs::exists(secretPath, failure)) return Fail(secretPath + ": exists; not overwritten");
  if (!arguments.state.empty() && !IsStateDirectory(arguments.state))
    return Fail(arguments.state + ": not a board state directory (no format file)");
  crypto::SecretKey secret;
  crypto::PublicKey key;
  if (!capsule_tool::GenerateKeyPair(&secret, &key)) return Fail("the cryptographic library made no key");
  std::string error;
  // The private key is written first: if that fails, no public key is handed out whose private
  // half was not saved.
  if (!capsule_tool::WriteFile(secretPath, crypto::SecretKeyPem(secret), true, &error)) return Fail(error);
  // One PEM text serves both destinations, so PUBLIC.pem and the board's key file hold the same
  // key.
  const std::string pem = crypto::PublicKeyPem(key);
  if (!arguments.publicKey.empty() && !capsule_tool::WriteFile(arguments.publicKey, pem, false, &error))
    return Fail(error);
  if (!arguments.state.empty() &&
      !capsule_tool::WriteFile(TrustedKeyPath(arguments.state), pem, false, &error))
    return Fail(error);
  printf("private key: %s\n", secretPath.c_str());
  if (!arguments.publicKey.empty()) printf("public key: %s\n", arguments.publicKey.c_str());
  if (!arguments.state.empty()) printf("trusted by the board: %s\n", TrustedKeyPath(arguments.state).c_str());
  return 0;
}

// The key is read before the image, so a bad key file is reported without reading 16 MiB first.
// The capsule is written only once it has been signed.
int Make(const Arguments& arguments) {
  if (arguments.positional.size() != 2 || arguments.key.empty())
    return UsageError("make takes IMAGE.bin CAPSULE.cap --key PRIVATE.pem");
  std::string error;
  crypto::SecretKey secret;
  if (!capsule_tool::ReadSecretKey(arguments.key, &secret, &error)) return Fail(error);
  std::vector<uint8_t> image;
  if (!capsule_tool::ReadFile(arguments.positional[0], &image, &error)) return Fail(error);
  std::vector<uint8_t> capsule = capsule_tool::MakeCapsule(image);
  // MakeCapsule returns an empty vector for an image of the wrong size, so emptiness is the error
  // signal here and the message gives the size that was read.
  if (capsule.empty())
    return Fail(arguments.positional[0] + ": " + std::to_string(image.size()) +
                " bytes; a flash image has 16777216");
  if (!capsule_tool::Sign(capsule, secret)) return Fail("signing failed");
  if (!capsule_tool::WriteFile(arguments.positional[1], std::string(capsule.begin(), capsule.end()), false,
                               &error))
    return Fail(error);
  printf("%s: %zu bytes, signed\n", arguments.positional[1].c_str(), capsule.size());
  return 0;
}

// The same path is input and output. It is written back only after signing succeeded, so a bad key
// or a refused capsule leaves the file as it was.
int SignAgain(const Arguments& arguments) {
  if (arguments.positional.size() != 1 || arguments.key.empty())
    return UsageError("sign takes CAPSULE.cap --key PRIVATE.pem");
  std::string error;
  crypto::SecretKey secret;
  if (!capsule_tool::ReadSecretKey(arguments.key, &secret, &error)) return Fail(error);
  std::vector<uint8_t> capsule;
  if (!capsule_tool::ReadFile(arguments.positional[0], &capsule, &error)) return Fail(error);
  if (!capsule_tool::Sign(capsule, secret))
    return Fail(arguments.positional[0] + ": too short for a capsule header");
  if (!capsule_tool::WriteFile(arguments.positional[0], std::string(capsule.begin(), capsule.end()), false,
                               &error))
    return Fail(error);
  printf("%s: signed\n", arguments.positional[0].c_str());
  return 0;
}

int Verify(const Arguments& arguments) {
  // Comparing the two empty() results demands exactly one key source. With both given it is false
  // == false and with neither true == true, and both end in the usage error; with one given the
  // results differ and the check goes on.
  if (arguments.positional.size() != 1 || arguments.publicKey.empty() == arguments.state.empty())
    return UsageError("verify takes CAPSULE.cap and one of --public PUBLIC.pem, --state DIR");
  std::string error;
  crypto::PublicKey key;
  // With --state the key comes from the path that keygen --state writes, so the answer is for the
  // key that board holds.
  const std::string keyPath = arguments.state.empty() ? arguments.publicKey : TrustedKeyPath(arguments.state);
  if (!capsule_tool::ReadPublicKey(keyPath, &key, &error)) return Fail(error);
  std::vector<uint8_t> capsule;
  if (!capsule_tool::ReadFile(arguments.positional[0], &capsule, &error)) return Fail(error);
  // A mismatch exits with 1, as an unreadable file does; only the message on stderr tells them
  // apart.
  if (!capsule_tool::SignatureValid(capsule, key))
    return Fail(arguments.positional[0] + ": the signature does not match " + keyPath);
  printf("%s: signature valid (%s)\n", arguments.positional[0].c_str(), keyPath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first because argv[1] is a null pointer when no command is given. Help that was
  // asked for goes to stdout with status 0; a missing command prints the same text to stderr with
  // status 2.
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    fputs(Usage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  Arguments arguments;
  std::string error;
  // Options are parsed before the command name is looked at, so a call with both an unknown option
  // and an unknown command reports the option.
  if (!Parse(argc, argv, &arguments, &error)) return UsageError(error);
  const std::string command = argv[1];
  if (command == "keygen") return KeyGen(arguments);
  if (command == "make") return Make(arguments);
  if (command == "sign") return SignAgain(arguments);
  if (command == "verify") return Verify(arguments);
  return UsageError("unknown command " + command);
}
