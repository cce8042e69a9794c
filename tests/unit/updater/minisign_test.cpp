/*
 * Signs a package with test keys and checks which signature and key texts the updater's verifier
 * accepts. The fixture reads its public key from the signer's own key file, so a test starts from
 * a matching pair and changes what it wants refused. Where an error text is compared, it shows
 * which check refused: the key id, the package signature or the trusted comment.
 */
#include "shell/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "updater/signing.hpp"

namespace ivra::updater {
namespace {

using test::SigningKey;

class Minisign : public ::testing::Test {
 protected:
  // Must stay above `key`: members are initialised in the order of declaration, and `key` is read
  // from this signer.
  SigningKey signer;
  PublicKey key = parse_public_key(signer.pubkey_file()).value();
  std::string package = std::string(100000, 'x') + "the new executable";
};

TEST_F(Minisign, AcceptsBothAlgorithms) {
  // In minisign, ED signs a BLAKE2b hash of the package and Ed signs the package itself.
  for (bool prehashed : {true, false}) {
    SigningKey::SigOptions o;
    o.prehashed = prehashed;
    auto ok = verify_signature(key, signer.sig_file(package, o), package);
    EXPECT_TRUE(ok) << (prehashed ? "ED: " : "Ed: ") << ok.error();
  }
}

TEST_F(Minisign, RefusesATamperedPackage) {
  for (bool prehashed : {true, false}) {
    SigningKey::SigOptions o;
    o.prehashed = prehashed;
    std::string sig = signer.sig_file(package, o);
    std::string tampered = package;
    // Flips one bit, which turns an 'x' into a 'y' and keeps the length; the longer and the empty
    // package below cover changes of length.
    tampered[500] ^= 1;
    auto bad = verify_signature(key, sig, tampered);
    ASSERT_FALSE(bad);
    EXPECT_EQ(update_error_text(bad.error()), "the package signature does not match");
    EXPECT_FALSE(verify_signature(key, sig, package + "!"));
    EXPECT_FALSE(verify_signature(key, sig, ""));
  }
}

TEST_F(Minisign, RefusesAnotherKeyId) {
  SigningKey::SigOptions o;
  // The signer stays the same, so the expected text shows that a foreign id is refused under its
  // own error.
  o.key_id = "ABCDEFGH";
  auto bad = verify_signature(key, signer.sig_file(package, o), package);
  ASSERT_FALSE(bad);
  EXPECT_EQ(update_error_text(bad.error()), "the package was signed with a different key");
}

TEST_F(Minisign, RefusesAnotherKeyWithTheSameId) {
  SigningKey other;
  // With equal ids the id check passes, and the signature itself has to expose the other key.
  other.key_id = signer.key_id;
  auto bad = verify_signature(key, other.sig_file(package), package);
  ASSERT_FALSE(bad);
  EXPECT_EQ(update_error_text(bad.error()), "the package signature does not match");
}

TEST_F(Minisign, RefusesATamperedTrustedComment) {
  SigningKey::SigOptions o;
  o.trusted_comment = "timestamp:1700000000\tfile:ivra-9.9.9";
  // The package is unchanged and its own signature still fits, so the refusal must come from the
  // comment.
  o.signed_comment = "timestamp:1700000000\tfile:ivra";
  auto bad = verify_signature(key, signer.sig_file(package, o), package);
  ASSERT_FALSE(bad);
  EXPECT_EQ(update_error_text(bad.error()), "the trusted comment signature does not match");
}

TEST_F(Minisign, ToleratesWindowsLineEnds) {
  std::string sig = signer.sig_file(package);
  std::string crlf;
  for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify_signature(key, crlf, package));
}

TEST_F(Minisign, RefusesMalformedSignatureFiles) {
  std::string sig = signer.sig_file(package);
  // A signature file has four lines: untrusted comment, signature, trusted comment and global
  // signature. The last case searches back from size() - 2 to pass over the closing newline, so it
  // finds the end of the third line and keeps three lines.
  auto first_nl = sig.find('\n');
  auto second_nl = sig.find('\n', first_nl + 1);
  const std::string cases[] = {
      "",
      "not a signature",
      sig.substr(second_nl + 1),                                           // comment line missing
      sig.substr(0, first_nl + 1) + "RUQ=\n" + sig.substr(second_nl + 1),  // short signature
      sig.substr(0, first_nl + 1) + "!!!!\n" + sig.substr(second_nl + 1),  // not base64
      sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1),  // global signature missing
  };
  for (const auto& text : cases) EXPECT_FALSE(verify_signature(key, text, package)) << text;
}

TEST(MinisignKey, ReadsTheKeyFileOrTheKeyLine) {
  SigningKey signer;
  std::string file = signer.pubkey_file();
  auto from_file = parse_public_key(file);
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(std::string(from_file->key_id.begin(), from_file->key_id.end()), signer.key_id);
  EXPECT_TRUE(std::equal(signer.pk.begin(), signer.pk.end(), from_file->key.begin()));
  auto line = file.substr(file.find('\n') + 1);
  EXPECT_TRUE(parse_public_key(line));
}

TEST(MinisignKey, RefusesWhatIsNotAnEd25519Key) {
  SigningKey signer;
  std::string pk(reinterpret_cast<const char*>(signer.pk.data()), signer.pk.size());
  // A minisign public key is 42 bytes: the tag Ed, an eight-byte id and 32 key bytes. The third
  // case changes the tag, and the fourth drops one key byte, which leaves 41.
  const std::string cases[] = {
      "",
      "untrusted comment: nothing else\n",
      "untrusted comment: x\n" + test::to_base64("Xy" + signer.key_id + pk) + "\n",
      "untrusted comment: x\n" + test::to_base64("Ed" + signer.key_id + pk.substr(1)) + "\n",
      "untrusted comment: x\nnot base64 at all\n",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_public_key(text)) << text;
}

}  // namespace
}  // namespace ivra::updater
