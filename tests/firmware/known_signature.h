// A P-256 key pair and a signature made by the openssl command line
// (genpkey, pkey -pubout, dgst -sha256 -sign over "abc"), so that both
// bindings of the board (libcrypto, CNG) are checked against keys and a
// signature they did not make themselves. r and s both have their top bit
// set, so their DER integers carry a leading zero.
#ifndef TESTS_FIRMWARE_KNOWN_SIGNATURE_H
#define TESTS_FIRMWARE_KNOWN_SIGNATURE_H

#include <stdint.h>
#include <stdio.h>

namespace known_signature {

constexpr const char SecretKeyPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgpUTUtJSP978fZcxW\n"
    "Fi70+SpaTd3uefPIeJRywEJHrg2hRANCAAQzlG07W33Qcntlw5hNn8YTL+nlhpmU\n"
    "sEER07HEXwNKMTrOmy3zmnmTHszHpMV5d8I7Eloq1wcr1gSRr+oy1aaO\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char PublicKeyPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEM5RtO1t90HJ7ZcOYTZ/GEy/p5YaZ\n"
    "lLBBEdOxxF8DSjE6zpst85p5kx7Mx6TFeXfCOxJaKtcHK9YEka/qMtWmjg==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char Message[] = "abc";
constexpr const char SignatureHex[] =
    "C695D3019254930F8097E0E439F5F1536BA9D097A857569A21B94971FCE6E38F"
    "CB3A549F3F6017FEF0F3D9E06228C5B3BD1AD38A851BE61A7392FA96A39CF080";

inline void FromHex(const char* hex, uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned value = 0;
    sscanf(hex + 2 * i, "%2x", &value);
    bytes[i] = static_cast<uint8_t>(value);
  }
}

}  // namespace known_signature

#endif  // TESTS_FIRMWARE_KNOWN_SIGNATURE_H
